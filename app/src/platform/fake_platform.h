// A desktop without a screen, for tests of everything that talks to the
// Platform: windows are records, pages are message logs, dialogs answer
// from a script, and the window thread is the thread that made the fake.
//
// Calls from pages go through the same PageRouter as in the real program,
// so a test sees the replies, events and channel messages exactly as a page
// would receive them, in order:
//
//   FakePlatform fake;
//   fake.set_ipc_handler(dispatcher);
//   ASSERT_TRUE(fake.create_window({.label = "main"}));
//   auto call = fake.invoke("main", "read_chapter", Json{{"key", "..."}});
//   Reply reply = fake.wait(call);   // runs the window queue until answered
//
// Thread safety: as the Platform contract; the test controls below (invoke,
// wait, fire, the logs) are for the window thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/main_queue.h"
#include "platform/page_router.h"
#include "platform/platform.h"

namespace platform {

class FakePlatform final : public Platform {
 public:
  // A window as the fake keeps it.
  struct Window {
    WindowOptions options;
    PhysicalSize inner_size;  // physical pixels
    PhysicalPosition position;
    std::optional<LogicalSize> min_inner_size;
    double scale = 1.0;
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool centered = false;
    std::optional<std::size_t> monitor;  // index into monitors(), none: on no monitor
    std::vector<Json> page;              // every message delivered to its page, in order
  };

  // A call made with invoke(): the window and the page's number for it.
  struct PendingCall {
    std::string window;
    std::uint64_t id = 0;
  };

  // `folders` answers folder(); `root` (when given) fills every folder that
  // is not set with a subfolder of it named after the folder.
  explicit FakePlatform(Permissions permissions = {}, std::filesystem::path root = {});
  ~FakePlatform() override;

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
  bool on_window_thread() const override { return queue_.on_window_thread(); }

  // Test controls (window thread).

  // The page of `label` calls `command` with `payload`.
  PendingCall invoke(std::string_view label, std::string_view command,
                     Payload payload = Json::object());
  // The page of `label` sends a raw bridge message (listen, emit...).
  void send_from_page(std::string_view label, const Json& message);
  // The same as text, as it crosses: for messages no JSON value can make.
  void send_text_from_page(std::string_view label, std::string_view text);
  // Runs the window queue until the call is answered or `timeout` passes;
  // a call left unanswered gives the failure "no answer in time".
  Reply wait(const PendingCall& call,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Runs the window queue until it is empty.
  bool run_pending() { return queue_.run_pending(); }
  // Reloads the page of `label`: what was sent to the old page is dropped.
  void reload(std::string_view label);
  // Delivers `event` to the window-event handler, as the desktop would, and
  // applies what it says to the window's record (size, position, focus).
  void fire(std::string_view label, const WindowEvent& event);

  // The record of window `label`, or null. Valid until the window is destroyed.
  Window* window(std::string_view label);
  void set_monitors(std::vector<Monitor> monitors);
  void set_monitors_failure(std::optional<std::string> sentence);
  void set_folder(Folder which, std::filesystem::path path);

  // Answers the next dialogs, in order; a dialog with no answer left is
  // cancelled (empty list).
  std::deque<Result<std::vector<std::filesystem::path>>> dialog_answers;
  std::vector<FileDialog> dialogs_shown;
  std::vector<std::string> printed;    // labels whose page was printed
  std::optional<int> exit_status;      // set by exit()
  std::vector<std::string> destroyed;  // labels, in order

 private:
  class Page;

  Result<Window*> find(std::string_view label);
  Result<const Window*> find(std::string_view label) const;
  void deliver(const std::string& label, std::uint64_t generation, Json message);

  // Declared before the queue, whose wake-up uses them.
  std::shared_ptr<std::mutex> wake_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> woken_ =
      std::make_shared<std::condition_variable>();
  mutable MainQueue queue_;
  PageRouter router_;
  WindowEventHandler event_handler_;
  std::map<std::string, Window, std::less<>> windows_;
  std::map<std::string, std::uint64_t, std::less<>> generations_;
  std::map<std::string, std::shared_ptr<Page>, std::less<>> pages_;
  std::vector<Monitor> monitors_;
  std::optional<std::string> monitors_failure_;
  std::map<Folder, std::filesystem::path> folders_;
  std::filesystem::path root_;
  std::uint64_t next_id_ = 1;
};

// Shows a Reply in test failures.
inline void PrintTo(const Reply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.value.dump();
}

}  // namespace platform
