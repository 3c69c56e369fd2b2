// The fake desktop of the test host: the Platform the program runs on when
// its interface is tested in a browser. Windows are records; the page of a
// window is whatever browser page connected a WebSocket for its label (the
// test opens one when a window appears); dialogs answer from a queue the
// test fills; printing, the application's exit and every window event are
// recorded; the monitors are the test's to set. Calls from pages go through
// the same PageRouter as in the desktop program.
//
// Like a window manager, the desktop answers the program's size, position,
// focus and maximise requests with the matching window events (resized,
// moved, focused), delivered after the call returns.
//
// Threads: the thread that makes the platform is its window thread and must
// run run(); it runs the default GLib main context, which also carries the
// host's server. Platform methods are safe from any thread, as the Platform
// contract says; the page and control methods below are for the window
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_log.h"
#include "platform/platform.h"

namespace test_host {

// The WebSocket of one page, as the platform uses it. Window thread only.
class PageSocket {
 public:
  virtual ~PageSocket() = default;
  virtual void send_text(const std::string& text) = 0;
  // Closes the connection with a WebSocket close code and reason.
  virtual void close(std::uint16_t code, const std::string& reason) = 0;
};

struct HostOptions {
  platform::Permissions permissions;
  std::map<platform::Folder, std::filesystem::path> folders;
  std::vector<platform::Monitor> monitors;
};

// One answer for the next file dialog: the chosen paths (none: cancelled),
// or the failure the dialog reports.
using DialogAnswer = Result<std::vector<std::filesystem::path>>;

class HostPlatform final : public platform::Platform {
 public:
  explicit HostPlatform(HostOptions options);
  ~HostPlatform() override;

  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // Runs the window thread's main loop until quit(). Window thread.
  void run();
  // Ends run() once the current callback returns. Any thread.
  void quit();

  // Platform
  void set_ipc_handler(platform::IpcHandler handler) override;
  void set_window_event_handler(platform::WindowEventHandler handler) override;
  Result<void> create_window(const platform::WindowOptions& options) override;
  std::vector<std::string> windows() const override;
  bool has_window(std::string_view label) const override;
  Result<void> show(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> request_close(std::string_view label) override;
  Result<void> destroy(std::string_view label) override;
  Result<platform::PhysicalSize> inner_size(std::string_view label) const override;
  Result<platform::PhysicalPosition> outer_position(
      std::string_view label) const override;
  Result<double> scale_factor(std::string_view label) const override;
  Result<bool> is_maximized(std::string_view label) const override;
  Result<bool> is_minimized(std::string_view label) const override;
  Result<void> set_inner_size(std::string_view label,
                              platform::LogicalSize size) override;
  Result<void> set_min_inner_size(std::string_view label,
                                  std::optional<platform::LogicalSize> size) override;
  Result<void> set_position(std::string_view label,
                            platform::PhysicalPosition position) override;
  Result<void> center(std::string_view label) override;
  Result<void> maximize(std::string_view label) override;
  Result<std::optional<platform::Monitor>> current_monitor(
      std::string_view label) const override;
  Result<std::vector<platform::Monitor>> monitors() const override;
  Result<void> emit(std::optional<std::string_view> label, std::string_view event,
                    const Json& payload) override;
  void show_file_dialog(platform::FileDialog dialog, platform::DialogDone done) override;
  Result<void> print(std::string_view label) override;
  Result<std::filesystem::path> folder(platform::Folder which) const override;
  void exit(int status) override;
  void post(std::function<void()> task) override;
  bool on_window_thread() const override;

  // Pages (window thread).

  // A page connected for the window `label`: it becomes that window's page
  // (a page the window showed before is closed, as a reload would end it).
  // Fails with the platform's "Window {} not found" when no such window is
  // open, and with "The program has exited" after exit().
  [[nodiscard]] Result<std::shared_ptr<platform::PageLink>> connect(
      std::string_view label, std::shared_ptr<PageSocket> socket);
  // A message from a connected page.
  void receive(const std::shared_ptr<platform::PageLink>& page, std::string_view text);
  // The page's connection closed; what is sent to it from now on is dropped.
  void disconnect(const std::shared_ptr<platform::PageLink>& page);

  // Test controls (window thread).

  // Delivers `event` for window `label` as the desktop would: the window's
  // record takes the new size, position, focus or scale, then the program's
  // window-event handler gets it. Without a handler, a close request
  // destroys the window. Fails for a label with no window.
  [[nodiscard]] Result<void> fire(std::string_view label,
                                  const platform::WindowEvent& event);
  void queue_dialog_answer(DialogAnswer answer);
  void set_monitors(std::vector<platform::Monitor> monitors);
  // Called once, on the window thread, when the application exits.
  void on_exit(std::function<void(int status)> exited);
  // Called on the window thread when a window is opened (true) or
  // destroyed (false).
  void on_window(std::function<void(const std::string& label, bool opened)> changed);

  // The open windows: label, page, title, visible, focused, maximized,
  // minimized, inner_size, position, min_inner_size, scale, connected.
  Json windows_json() const;
  // The desktop's records: monitors, dialogs shown and answers left,
  // printed windows, destroyed windows, exit status (null while running).
  Json desktop_json() const;
  std::optional<int> exit_status() const;
  CallLog& log();

  struct Core;  // host_platform.cpp

 private:
  std::shared_ptr<Core> core_;
};

// JSON forms of the desktop's records, as the control interface shows and
// reads them. A monitor: {name, position: {x, y}, size: {width, height},
// work_position, work_size, scale}; missing members keep their defaults,
// and a missing work area is the whole monitor.
Json to_json(const platform::Monitor& monitor);
[[nodiscard]] Result<platform::Monitor> monitor_from_json(const Json& value);
Json to_json(const platform::FileDialog& dialog);
Json to_json(const platform::WindowEvent& event);
// {"kind": "resized", "width", "height"} | {"kind": "moved", "x", "y"} |
// {"kind": "close-requested"} | {"kind": "focused", "focused"} |
// {"kind": "scale-factor-changed", "scale", "width", "height"} |
// {"kind": "theme-changed", "dark"} | {"kind": "page-stopped"} (the page's
// web process ended); sizes and positions in physical pixels.
[[nodiscard]] Result<platform::WindowEvent> window_event_from_json(const Json& value);

}  // namespace test_host
