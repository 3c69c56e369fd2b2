// tavrell-orvane: the desktop Bible study program. Opens the main window with
// the interface stored inside the program and runs until it closes.
#include <cstdio>

#include "context/context.h"
#include "context/interface_files.h"
#include "platform/gtk_platform.h"

namespace {

// The platform the program's windows live in: the stored interface files
// under the program's policy, web storage in the user's data folder.
Result<std::unique_ptr<platform::GtkPlatform>> make_platform() {
  platform::GtkOptions options;
  options.files = [](std::string_view path) { return context::get(path); };
  options.content_type = context::content_type;
  options.content_security_policy = context::content_security_policy();
  options.permissions = context::permissions();
  options.bridge_script = std::string(context::bridge_script());
  options.storage_name = std::string(context::identifier);
  auto platform = TRY(platform::GtkPlatform::create(std::move(options)));
  return platform;
}

}  // namespace

int main() {
  auto made = make_platform();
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
