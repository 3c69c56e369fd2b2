// The Platform on GTK 3 and WebKitGTK (WebKit2GTK 4.1): one GtkWindow with
// one WebKitWebView per window, all views in one web context whose data
// (local storage) lives in a persistent folder, so storage lasts across runs
// and storage events reach every window.
//
// Pages are served from the custom scheme "orvane" (orvane://localhost/...),
// registered as secure and CORS-enabled so module scripts and lazily loaded
// chunks load; each file comes from GtkOptions::files, matched without the
// query, with a content type from its extension; HTML pages carry the content
// security policy as a response header. Navigation away from the scheme, new
// windows and permission requests (camera, location, notifications...) are
// refused.
//
// The bridge is a user script injected at document start into every page
// (GtkOptions::bridge_script). It posts bridge messages (page_messages.h)
// to the script message handler "orvane"; the platform answers by calling
// window.__ORVANE_BRIDGE__.receive(message) in the page.
//
// Threads: see platform.h. The thread that calls create() becomes the window
// thread and must be the one that calls run().
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct GtkOptions {
  // The stored file at a path beginning with "/", or nothing.
  std::function<std::optional<std::string>(std::string_view path)> files;
  // The content type for a path.
  std::function<std::string_view(std::string_view path)> content_type;
  std::string content_security_policy;  // sent with every HTML page
  Permissions permissions;
  std::string bridge_script;  // the bridge's JavaScript source
  // Where the web views keep local storage and caches: the two folders when
  // given; else folders named `storage_name` in the user's data and cache
  // folders; with neither, nothing is kept beyond the run.
  std::filesystem::path web_data_folder;
  std::filesystem::path web_cache_folder;
  std::string storage_name;
  bool console_to_stdout = false;  // copy the pages' console messages to standard output
  // Whether WebKit composites pages on the GPU. Unset: it does, unless the
  // display's OpenGL is drawn by the processor (a virtual display, a machine
  // without a GPU driver), where compositing costs seconds before the first
  // frames; set: as given (the benchmarks measure both ways).
  std::optional<bool> compositing;
  // Whether the note editor's spelling is checked (when a dictionary is
  // installed); off only for the benchmarks' comparison.
  bool spell_checking = true;
};

// Whether the web context checks spelling, and the languages whose
// dictionaries it loaded.
struct SpellChecking {
  bool enabled = false;
  std::vector<std::string> languages;
};

class GtkPlatform final : public Platform {
 public:
  // Opens the display and prepares the web context. Fails with one sentence
  // when no display can be opened.
  [[nodiscard]] static Result<std::unique_ptr<GtkPlatform>> create(GtkOptions options);
  ~GtkPlatform() override;

  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // Runs the event loop until exit() (answers its status) or until the last
  // window is destroyed (answers 0). Window thread.
  int run();

  // Whether pages are composited on the GPU (decided when the first window
  // is built). Window thread.
  bool compositing() const;

  // What the web context's spell checking does. For tests. Window thread.
  SpellChecking spell_checking() const;

  // Runs the event loop until `done` answers true (checked after each
  // iteration) or `timeout` passes; answers whether `done` became true. For
  // tests. Window thread.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The status given to exit(), once it was called.
  std::optional<int> exit_status() const;

  // Calls `loaded` on the window thread each time a window's page has
  // finished loading (after its load event). For tests and the start-up
  // measurement.
  void on_page_loaded(std::function<void(const std::string& label)> loaded);

  // Runs `body`, the body of an async JavaScript function, in the page of
  // window `label`, and calls `done` on the window thread with its result as
  // JSON (undefined gives null) or the script's error. For tests.
  void run_script(std::string_view label, std::string body,
                  std::function<void(Result<Json>)> done);

  // Platform
  void set_ipc_handler(IpcHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  Result<void> create_window(const WindowOptions& options) override;
  std::vector<std::string> windows() const override;
  bool has_window(std::string_view label) const override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> request_close(std::string_view label) override;
  Result<void> destroy(std::string_view label) override;
  Result<PhysicalSize> inner_size(std::string_view label) const override;
  Result<PhysicalPosition> outer_position(std::string_view label) const override;
  Result<double> scale_factor(std::string_view label) const override;
  Result<bool> is_maximized(std::string_view label) const override;
  Result<bool> is_minimized(std::string_view label) const override;
  Result<void> set_inner_size(std::string_view label, LogicalSize size) override;
  Result<void> set_min_inner_size(std::string_view label,
                                  std::optional<LogicalSize> size) override;
  Result<void> set_position(std::string_view label, PhysicalPosition position) override;
  Result<void> center(std::string_view label) override;
  Result<void> maximize(std::string_view label) override;
  Result<std::optional<Monitor>> current_monitor(std::string_view label) const override;
  Result<std::vector<Monitor>> monitors() const override;
  Result<void> emit(std::optional<std::string_view> label, std::string_view event,
                    const Json& payload) override;
  void show_file_dialog(FileDialog dialog, DialogDone done) override;
  Result<void> print(std::string_view label) override;
  Result<std::filesystem::path> folder(Folder which) const override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  bool on_window_thread() const override;

  struct Core;  // the state shared with GTK's callbacks; gtk_platform.cpp

 private:
  explicit GtkPlatform(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
};

// The folder of files installed with the program, found from the program's
// own path: <prefix>/lib/tavrell-orvane when the program lies in a folder
// named "bin", else the program's folder (a build tree).
[[nodiscard]] Result<std::filesystem::path> resource_folder();

}  // namespace platform
