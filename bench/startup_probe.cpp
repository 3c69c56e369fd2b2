// Start-up probe: does what tavrell-orvane does to show its main window and
// prints, when the page's load has finished, the milliseconds since the
// instant given as its argument (nanoseconds of CLOCK_REALTIME, taken by the
// caller just before it started this process). bench/startup.sh runs it.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "context/context.h"
#include "context/window_options.h"
#include "platform/gtk_platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long long launched = std::atoll(argv[1]);
  auto made = platform::GtkPlatform::create(context::gtk_options());
  if (!made) return 1;
  platform::GtkPlatform& shell = **made;
  shell.on_page_loaded([&](const std::string&) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long elapsed = now.tv_sec * 1000000000LL + now.tv_nsec - launched;
    std::printf("%.1f\n", elapsed / 1e6);
    std::fflush(stdout);
    shell.exit(0);
  });
  auto opened = shell.create_window(context::main_window());
  if (opened) opened = shell.center("main");
  if (opened) opened = shell.show("main");
  if (!opened) return 1;
  return shell.run();
}
