// tavrell-orvane: the desktop Bible study program. Runs the documents
// library's command-line modes when asked (the indexer, and the reader
// child, which is this program started again); otherwise builds the window
// platform and the application, runs the set-up once the event loop is
// ready and the loop until the application exits, then saves the settings a
// last time.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "context/window_options.h"
#include "document_reader/dispatch.h"
#include "error/report.h"
#include "http/client.h"
#include "platform/gtk_platform.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  // Returns only when neither mode is asked for.
  document_reader::dispatch(argc, argv);
  const auto started = state::Clock::now();
  shell::raise_open_file_limit();
  // A peer or pipe that closes its end must be an error of the write, not
  // the end of the program. The programs it starts get the default back.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread: the HTTPS client's library, once for the process.
  http::initialize();

  auto made = platform::GtkPlatform::create(context::gtk_options());
  if (!made) {
    report_failure("Could not start Tavrell Orvane: {}", made.error().text());
    return 1;
  }
  platform::GtkPlatform& platform = **made;
  shell::Application::Options options;
  options.started = started;
  // Alive until the process ends, as its threads are.
  auto* app = new shell::Application(platform, std::move(options));

  platform.post([&platform, app] {
    if (const auto ready = app->setup(); !ready) {
      report_failure("Failed to setup app: {}", ready.error().text());
      platform.exit(1);
    }
  });
  const int status = platform.run();
  app->save_at_exit();
  // The shell's threads and any open dialog's task are never joined: end
  // here, with everything written.
  std::fflush(nullptr);
  std::_Exit(status);
}
