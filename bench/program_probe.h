// The desktop program started inside a benchmark probe, as tavrell-orvane
// starts it (the window platform over GTK, the application, its set-up once
// the event loop runs), so that a probe can measure it from within. A probe
// may change the application's options first, e.g. to point the program's
// outside services at a stand-in server on this machine.
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/window_options.h"
#include "http/endpoints.h"
#include "platform/gtk_platform.h"
#include "shell/application.h"

namespace probe {

// Whether the probe checks the note editor's spelling: PROBE_SPELLING=off
// leaves it unchecked (run_program reads the same setting).
inline bool spelling_checked() {
  const char* spelling = std::getenv("PROBE_SPELLING");
  return !(spelling && std::string_view(spelling) == "off");
}

// Starts the program with its resources in `resources` and the start time
// `started`; once the main window's page has loaded, calls `measure` once
// with the platform and the status the probe will answer (it ends the loop
// with platform.exit when done). Answers that status; 1 when the platform
// or the set-up fails, the latter said on standard error after `name`.
// `configure`, when given, changes the application's options first (the
// outside services' endpoints, the update key).
inline int run_program(
    const std::filesystem::path& resources, state::Clock::time_point started,
    const char* name,
    const std::function<void(platform::GtkPlatform&, int& status)>& measure,
    const std::function<void(shell::Application::Options&)>& configure = {}) {
  shell::raise_open_file_limit();
  auto gtk = context::gtk_options();
  // PROBE_COMPOSITING=on (or off) overrides the program's own choice of
  // compositing, so that a benchmark can measure both ways.
  if (const char* forced = std::getenv("PROBE_COMPOSITING"); forced && *forced) {
    gtk.compositing = std::string_view(forced) == "on";
  }
  // PROBE_SPELLING=off leaves spelling unchecked, in the note editor and
  // in the page's other fields.
  const bool spelling = spelling_checked();
  gtk.spell_checking = spelling;
  auto made = platform::GtkPlatform::create(std::move(gtk));
  if (!made) return 1;
  platform::GtkPlatform& platform = **made;
  shell::Application::Options options;
  options.started = started;
  options.resource_folder = resources;
  options.spell_checking = spelling;
  if (configure) configure(options);
  shell::Application app(platform, std::move(options));
  int status = 1;
  bool measuring = false;
  platform.on_page_loaded([&](const std::string& label) {
    if (label != "main" || measuring) return;
    measuring = true;
    measure(platform, status);
  });
  platform.post([&] {
    if (const auto ready = app.setup(); !ready) {
      std::fprintf(stderr, "%s: %s\n", name, ready.error().text().c_str());
      platform.exit(1);
    }
  });
  platform.run();
  return status;
}

// The languages whose spelling the note editor checks, as a JSON array, as
// once_spelling_ready found them (empty before, or when not checked).
inline Json& spelling_languages() {
  static Json languages = Json::array();
  return languages;
}

// Calls `then` at once when spelling is not checked; otherwise once the
// program has loaded the note editor's dictionaries (the main page asks
// for its languages, which are answered once they are loaded; at least one
// must be). A failure is said on standard error and ends the loop with 1.
inline void once_spelling_ready(platform::GtkPlatform& platform,
                                std::function<void()> then) {
  if (!spelling_checked()) return then();
  platform.run_script(
      "main", "return await window.__ORVANE_BRIDGE__.invoke('spelling_languages', {});",
      [&platform, then = std::move(then)](Result<Json> answer) {
        if (!answer || !answer->is_array() || answer->empty()) {
          std::fprintf(stderr, "no dictionary to check spelling with: %s\n",
                       answer ? answer->dump().c_str() : answer.error().text().c_str());
          return platform.exit(1);
        }
        spelling_languages() = *answer;
        then();
      });
}

// Starts xdotool typing `text` (no single quotes or backslashes) into the
// program's main window as a user would, `delay_ms` from one key to the
// next, after `pause` (a shell word such as "4" or "${PROBE_PAUSE:-4}"
// seconds; empty: at once); returns at once. False, said on standard
// error after `name`, when xdotool could not be started.
inline bool type_in_main_window(const char* name, const std::string& text, int delay_ms,
                                const std::string& pause = "") {
  const std::string command =
      "sh -c \"" + (pause.empty() ? std::string() : "sleep " + pause + "; ") +
      "xdotool search --sync --onlyvisible --name '^Tavrell Orvane$' windowactivate "
      "--sync; xdotool type --delay " +
      std::to_string(delay_ms) + " '" + text + "'\"";
  if (g_spawn_command_line_async(command.c_str(), nullptr)) return true;
  std::fprintf(stderr, "%s: xdotool could not be started\n", name);
  return false;
}

// Writes a screenshot of the whole screen (ImageMagick's import) to `path`
// once the screen has been still for two seconds, and says so on standard
// output; false when it could not.
inline bool screenshot(const std::string& path) {
  const std::string still =
      "previous=; same=0; for i in $(seq 1 60); do sleep 0.5; import -window root -strip "
      "'" +
      path + "'; current=$(md5sum < '" + path +
      "'); if [ \"$current\" = \"$previous\" ]; then same=$((same+1)); [ $same -ge 4 ] "
      "&& "
      "break; else same=0; fi; previous=$current; done";
  if (std::system(still.c_str()) != 0) return false;
  std::printf("screenshot: %s\n", path.c_str());
  return true;
}

// One step of a window program: the async function body `script`, run in
// the main page, which must answer "ok"; then, when `screenshot` names a
// file, a screenshot of the still screen written there.
struct Step {
  std::string script;
  std::string screenshot;
};

// run_program with a measure that runs `steps` in order and answers 0 once
// all have passed; the first failure is said on standard error after
// `name` and answers 1.
inline int run_steps(const std::filesystem::path& resources,
                     state::Clock::time_point started, const char* name,
                     std::vector<Step> steps,
                     const std::optional<http::Endpoints>& endpoints = std::nullopt) {
  return run_program(
      resources, started, name,
      [&steps, name](platform::GtkPlatform& platform, int& status) {
        auto run = std::make_shared<std::function<void(std::size_t)>>();
        *run = [&platform, &status, &steps, name, run](std::size_t index) {
          if (index == steps.size()) {
            status = 0;
            return platform.exit(0);
          }
          platform.run_script("main", steps[index].script,
                              [&platform, &steps, name, run, index](Result<Json> answer) {
                                if (!answer || *answer != Json("ok")) {
                                  std::fprintf(stderr, "%s: %s\n", name,
                                               answer ? answer->dump().c_str()
                                                      : answer.error().text().c_str());
                                  return platform.exit(1);
                                }
                                const std::string& path = steps[index].screenshot;
                                if (!path.empty() && !screenshot(path))
                                  return platform.exit(1);
                                (*run)(index + 1);
                              });
        };
        (*run)(0);
      },
      [&endpoints](shell::Application::Options& options) {
        if (endpoints) options.endpoints = *endpoints;
      });
}

// run_program with a measure that runs the async function body `body` in the
// main page and prints its answer (a text as it is, anything else as JSON).
inline int print_page_answer(const std::filesystem::path& resources,
                             state::Clock::time_point started, const char* name,
                             const std::string& body) {
  return run_program(
      resources, started, name, [&](platform::GtkPlatform& platform, int& status) {
        platform.run_script(
            "main", body, [&platform, &status, name](Result<Json> answer) {
              if (answer) {
                std::printf("%s\n", answer->is_string()
                                        ? answer->get<std::string>().c_str()
                                        : answer->dump().c_str());
                status = 0;
              } else {
                std::fprintf(stderr, "%s: %s\n", name, answer.error().text().c_str());
              }
              platform.exit(status);
            });
      });
}

}  // namespace probe
