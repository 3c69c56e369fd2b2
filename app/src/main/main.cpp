// tavrell-orvane: the desktop Bible study program. Opens the main window with
// the interface stored inside the program and runs until it closes.
#include <cstdio>

#include "context/context.h"
#include "context/window_options.h"
#include "platform/gtk_platform.h"

int main() {
  auto made = platform::GtkPlatform::create(context::gtk_options());
  if (!made) {
    std::fprintf(stderr, "Could not start Tavrell Orvane: %s\n", made.error().text().c_str());
    return 1;
  }
  platform::GtkPlatform& platform = **made;
  auto opened = platform.create_window(context::main_window());
  if (opened) opened = platform.center("main");
  if (opened) opened = platform.show("main");
  if (!opened) {
    std::fprintf(stderr, "Could not start Tavrell Orvane: %s\n", opened.error().text().c_str());
    return 1;
  }
  return platform.run();
}
