// The desktop web-view shell as the program's core sees it: windows with
// labels, a web view per window showing a page of the stored interface,
// calls from pages (ipc.h), events to one window or to all, native file
// dialogs, printing a window's page, the user's folders and ending the
// application. The product implements it on GTK and WebKitGTK (GtkPlatform,
// gtk_platform.h); tests implement it with FakePlatform (fake_platform.h).
// Nothing in this header needs GTK.
//
// Threads. The window thread runs the event loop and owns every window. Every
// method here may be called from any thread: on the window thread it acts at
// once; from another thread it posts its work to the window thread's FIFO
// queue and, when it answers something, waits for it there. So a worker must
// not hold a lock that the window thread may take while it calls a method
// that answers (sizes, monitors, creating windows...). emit(), post(), exit()
// and the Resolver and Channel sends never wait.
//
// Units. Sizes given to the platform are logical pixels; sizes and positions
// it reports are physical pixels (logical times the window's scale factor),
// as are positions given to set_position().
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "platform/ipc.h"

namespace platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;  // the output's name, when the system gives one
  PhysicalPosition position;        // the whole monitor
  PhysicalSize size;
  PhysicalPosition work_position;  // the part not covered by panels
  PhysicalSize work_size;
  double scale = 1.0;
  bool operator==(const Monitor&) const = default;
};

// How a window is built.
struct WindowOptions {
  std::string label;                // unique among the open windows
  std::string page = "index.html";  // path of a stored file, optionally with "?query"
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;  // false: built hidden, shown later with show()
  bool focused = true;  // takes the focus when shown
  bool resizable = true;
  bool decorations = true;  // title bar and frame
  // What the window shows before its page can ask the program anything: a
  // script run in each of its pages at document start, before the page's
  // own, and the colour ("#rrggbb") behind the page until it first paints.
  // Empty: none, the web view's own colour.
  std::string start_script;
  std::string background;
};

// What happens to a window, as delivered to the WindowEventHandler.
namespace window_event {
struct Resized {
  PhysicalSize size;
};  // new inner size
struct Moved {
  PhysicalPosition position;
};                         // new outer position
struct CloseRequested {};  // the close button, the window manager, request_close()
struct Destroyed {};
struct Focused {
  bool focused;
};
struct ScaleFactorChanged {
  double scale;
  PhysicalSize size;
};
struct ThemeChanged {
  bool dark;
};
// The page's web process ended (it crashed, was killed or ran out of
// memory): the window stays, showing nothing, and its page can no longer
// call or hear anything.
struct PageStopped {};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Resized, window_event::Moved,
                                 window_event::CloseRequested, window_event::Destroyed,
                                 window_event::Focused, window_event::ScaleFactorChanged,
                                 window_event::ThemeChanged, window_event::PageStopped>;

// Called on the window thread for every event of every window.
using WindowEventHandler =
    std::function<void(const std::string& label, const WindowEvent& event)>;

// The shell's own event commands, which pages call to listen for events,
// stop listening and send events; which windows may use them is the
// permission list.
enum class ShellCommand { Emit, Listen, Unlisten };

// One row of the permission list: `command` is allowed in the windows whose
// label equals one of `windows`, or, for an entry ending in "*", begins with
// the rest of the entry.
struct Permission {
  ShellCommand command;
  std::vector<std::string> windows;
};
using Permissions = std::vector<Permission>;

bool allowed(const Permissions& permissions, ShellCommand command,
             std::string_view label);

enum class FileDialogKind {
  OpenFiles,  // one or more existing files
  OpenFile,   // one existing file
  Save,    // one file to write; the dialog confirms before an existing file is replaced
  Folder,  // one folder
};

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "Study document"
  std::vector<std::string> extensions;  // without the dot, e.g. {"json"}
};

struct FileDialog {
  FileDialogKind kind = FileDialogKind::OpenFiles;
  std::string title;  // empty: the desktop's default
  std::optional<std::filesystem::path>
      folder;                       // where it opens; none: the desktop's default
  std::string file_name;            // Save: the proposed name
  std::vector<FileFilter> filters;  // none: every file
};

// The chosen paths in the dialog's order; empty when the user cancelled.
using DialogDone = std::function<void(Result<std::vector<std::filesystem::path>>)>;

enum class Folder {
  Resource,  // files installed with the program
  Home,
  Config,     // the user's configuration folder (XDG config home)
  Data,       // the user's data folder (XDG data home)
  Cache,      // the user's cache folder (XDG cache home)
  Downloads,  // the desktop's downloads folder
  Temp,
};

// Texts of the platform's own failures, shared by every implementation.
std::string window_not_found(std::string_view label);  // "Window {} not found"
std::string window_exists(
    std::string_view label);  // "A window labelled {} already exists"

class Platform {
 public:
  virtual ~Platform() = default;

  // Registration; call before the first window is built.
  virtual void set_ipc_handler(IpcHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Windows. A close request never closes a window by itself: it is
  // delivered as CloseRequested and the window stays until destroy(). Only
  // without a window-event handler does a close request destroy the window.
  // When the last window is destroyed the event loop ends with status 0.
  [[nodiscard]] virtual Result<void> create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> windows() const = 0;
  virtual bool has_window(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<void> show(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> focus(std::string_view label) = 0;
  // The same request as the window's close button.
  [[nodiscard]] virtual Result<void> request_close(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> destroy(std::string_view label) = 0;

  [[nodiscard]] virtual Result<PhysicalSize> inner_size(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position(
      std::string_view label) const = 0;
  [[nodiscard]] virtual Result<double> scale_factor(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_maximized(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<bool> is_minimized(std::string_view label) const = 0;
  [[nodiscard]] virtual Result<void> set_inner_size(std::string_view label,
                                                    LogicalSize size) = 0;
  // None: no minimum.
  [[nodiscard]] virtual Result<void> set_min_inner_size(
      std::string_view label, std::optional<LogicalSize> size) = 0;
  [[nodiscard]] virtual Result<void> set_position(std::string_view label,
                                                  PhysicalPosition position) = 0;
  [[nodiscard]] virtual Result<void> center(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> maximize(std::string_view label) = 0;

  // The monitor that holds the window; none when it is on no monitor.
  [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor(
      std::string_view label) const = 0;
  [[nodiscard]] virtual Result<std::vector<Monitor>> monitors() const = 0;

  // Sends the event to the page of the window `label`, or, with no label, to
  // the page of every window. Fails only for a label with no window. Never
  // waits; delivered in order with replies and channel messages.
  [[nodiscard]] virtual Result<void> emit(std::optional<std::string_view> label,
                                          std::string_view event,
                                          const Json& payload) = 0;

  // Shows the dialog without blocking the window thread and calls `done`
  // once, on the window thread, when the user has answered. A dialog has no
  // parent window. See also wait_for_file_dialog().
  virtual void show_file_dialog(FileDialog dialog, DialogDone done) = 0;

  // Opens the print dialog for the page of the window `label` and answers at
  // once: the dialog runs after the answer, without a nested event loop.
  [[nodiscard]] virtual Result<void> print(std::string_view label) = 0;

  [[nodiscard]] virtual Result<std::filesystem::path> folder(Folder which) const = 0;

  // Ends the event loop with `status` once the tasks queued before it ran.
  virtual void exit(int status) = 0;

  // Runs `task` on the window thread, after everything posted before it.
  virtual void post(std::function<void()> task) = 0;

  virtual bool on_window_thread() const = 0;
};

// Shows `dialog` and waits for the user's answer: for a worker thread (a
// command on the blocking pool). Fails at once, showing nothing, when called
// on the window thread, which would wait for itself.
[[nodiscard]] Result<std::vector<std::filesystem::path>> wait_for_file_dialog(
    Platform& platform, FileDialog dialog);

}  // namespace platform
