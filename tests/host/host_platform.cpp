/*
 * Plays the desktop for a program under test: windows are records in a map, their pages are
 * WebSocket connections, and monitors and dialog answers are data handed in from outside. Calls
 * from the program that look up or change a window run on the window thread through a MainQueue,
 * which a GLib source drains inside the main loop. A page's message passes through receive() to
 * the log and then the router; replies and events go back through the same queue, which keeps them
 * in order. A call that changes a window updates its record at once and posts the resulting event
 * for later. What happened can be read back from the log and the JSON reports.
 */
#include "host_platform.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

#include "json/reading.h"
#include "platform/main_queue.h"
#include "platform/page_messages.h"
#include "platform/page_router.h"

namespace test_host {

using platform::LogicalSize;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::WindowEvent;
namespace window_event = platform::window_event;

namespace {

// WebSocket close codes. The first is sent when a page's window is destroyed, the second when the
// page is replaced or the program or host stops.
constexpr std::uint16_t close_normal = 1000;
constexpr std::uint16_t close_going_away = 1001;

// Rounds to the nearest pixel and clamps to what 32 bits hold: 800.5 at scale 1.5 is 1200.75,
// which gives 1201.
std::uint32_t to_physical_size(double logical, double scale) {
  const double value = std::round(logical * scale);
  // The negated test also catches NaN, which compares false with everything, along with zero and
  // negative sizes.
  if (!(value > 0)) return 0;
  // Converting a double that does not fit the integer type is undefined in C++, so large values
  // and infinity are cut off before the cast.
  if (!(value < std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// The area two rectangles share, in square pixels.
double overlap(PhysicalPosition a_at, PhysicalSize a_size, PhysicalPosition b_at,
               PhysicalSize b_size) {
  const double left = std::max<double>(a_at.x, b_at.x);
  const double top = std::max<double>(a_at.y, b_at.y);
  // The sums are made in double because adding a signed position to an unsigned width would wrap:
  // x -800 with width 100 must end at -700, not at 4294966596.
  const double right =
      std::min<double>(double(a_at.x) + a_size.width, double(b_at.x) + b_size.width);
  const double bottom =
      std::min<double>(double(a_at.y) + a_size.height, double(b_at.y) + b_size.height);
  // Rectangles that merely touch share nothing: one ending at 800 and one starting there give
  // right equal to left.
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// Square of the distance from a point to a rectangle.
double distance(double x, double y, PhysicalPosition at, PhysicalSize size) {
  // On each axis this is how far the point lies outside the rectangle, or 0 between its edges. For
  // a rectangle from 0 to 1920 and x = 2000 the choices are -2000, 0 and 80, so dx is 80. The
  // square is enough, as results are only compared with one another.
  const double dx = std::max({double(at.x) - x, 0.0, x - (double(at.x) + size.width)});
  const double dy = std::max({double(at.y) - y, 0.0, y - (double(at.y) + size.height)});
  return dx * dx + dy * dy;
}

}  // namespace

// One window of the fake desktop. Window thread only.
struct HostWindow {
  platform::WindowOptions options;
  PhysicalSize inner_size;
  PhysicalPosition position;
  std::optional<LogicalSize> min_inner_size;
  double scale = 1.0;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  std::uint64_t connection = 0;  // the connection of the page it shows; 0: none
  std::shared_ptr<PageSocket> socket;
};

// GLib allocates this whole struct from the size given to g_source_new() and knows just the part
// at its start. `source` must therefore stay the first member, or the casts between the two
// pointer types would break.
struct QueueSource {
  GSource source;
  HostPlatform::Core* core;
};

// The state behind HostPlatform, held by shared_ptr so that queued tasks can outlive the platform
// object. Many tasks hold it weakly and do nothing once it is gone.
struct HostPlatform::Core : std::enable_shared_from_this<HostPlatform::Core> {
  explicit Core(HostOptions given);

  void wake();
  void shut_down();
  Result<HostWindow*> find(std::string_view label);
  Result<const HostWindow*> find(std::string_view label) const;
  void deliver(const std::string& label, std::uint64_t connection, const Json& message);
  // Posts the event for a later turn of the queue, where handle() logs it and calls the program.
  // handle() itself does both on the spot.
  void notify(const std::string& label, WindowEvent event);
  void handle(const std::string& label, const WindowEvent& event);
  void focus_only(const std::string& label);
  void remove(const std::string& label);
  void end(int status);
  std::optional<Monitor> monitor_of(const HostWindow& window) const;

  // Must be declared before `router` and `monitors`, which the constructor fills from it; members
  // are initialised in order of declaration.
  HostOptions options;
  HostPlatform* owner = nullptr;
  platform::MainQueue queue;
  platform::PageRouter router;
  platform::WindowEventHandler event_handler;
  CallLog log;

  std::mutex source_mutex;  // guards `source` against wake() racing shut_down()
  GSource* source = nullptr;
  GMainLoop* loop = nullptr;

  // Window thread only.
  std::map<std::string, HostWindow, std::less<>> windows;
  std::vector<Monitor> monitors;
  // Answers for dialogs still to come, taken from the front, one for each dialog shown.
  std::deque<DialogAnswer> dialog_answers;
  std::vector<Json> dialogs_shown;
  std::vector<Json> printed;
  std::vector<std::string> destroyed;
  // Empty while the program runs. Once set it does not change, and connect() refuses new pages.
  std::optional<int> exit_status;
  std::function<void(int)> exited;
  std::function<void(const std::string&, bool)> window_changed;
  // Starts at 1 because 0 stands for no page. Numbers are not used again, so a message for an old
  // page cannot match a newer one.
  std::uint64_t next_connection = 1;

  // The labels of the open windows, readable from any thread (emit checks a
  // label without waiting for the window thread).
  mutable std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;
};

namespace {

// The page of one WebSocket connection. What is sent goes through the
// window thread's queue and is dropped once the window shows another page
// or is gone. Replies are logged when the program gives them, whether or
// not the page is still there to receive them.
class SocketPage final : public platform::PageLink {
 public:
  SocketPage(std::weak_ptr<HostPlatform::Core> core, std::string label,
             std::uint64_t connection)
      : core_(std::move(core)), label_(std::move(label)), connection_(connection) {}

  const std::string& label() const override { return label_; }
  std::uint64_t connection() const { return connection_; }

  void send(Json message) override {
    const auto core = core_.lock();
    if (!core) return;
    if (message.value("kind", "") == "reply") core->log.reply(connection_, message);
    // Captures copies, not `this`, since the page object may be gone when the task runs. The weak
    // pointer keeps a queued message from holding the platform's state alive.
    core->queue.post([weak = core_, label = label_, connection = connection_,
                      message = std::move(message)] {
      if (const auto core = weak.lock()) core->deliver(label, connection, message);
    });
  }

 private:
  std::weak_ptr<HostPlatform::Core> core_;
  std::string label_;
  std::uint64_t connection_;
};

gboolean dispatch_queue(GSource* source, GSourceFunc, gpointer) {
  // Disarmed before the queue is drained. If a task is posted meanwhile, wake() sets the time to 0
  // again and brings another dispatch; disarming afterwards could wipe out that wake-up and leave
  // the task lying.
  g_source_set_ready_time(source, -1);
  reinterpret_cast<QueueSource*>(source)->core->queue.run_pending();
  return G_SOURCE_CONTINUE;
}

// There are no prepare or check functions, so the ready time alone decides when GLib dispatches
// the source.
GSourceFuncs queue_source_funcs = {nullptr, nullptr, dispatch_queue,
                                   nullptr, nullptr, nullptr};

}  // namespace

HostPlatform::Core::Core(HostOptions given)
    : options(std::move(given)),
      queue([this] { wake(); }),
      router(options.permissions),
      monitors(options.monitors) {
  source = g_source_new(&queue_source_funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->core = this;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // A ready time of -1 means not ready at all: the source sleeps until wake() sets it to 0.
  g_source_set_ready_time(source, -1);
  // The null context is GLib's default one, the same that the loop made below runs on. With
  // different contexts the queue would not be drained by run().
  g_source_attach(source, nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
}

// Called by the queue when it needs the window thread, possibly from another thread. Time 0 is
// already past, so the source is dispatched on the loop's next round. The null check covers calls
// that come after shut_down().
void HostPlatform::Core::wake() {
  std::scoped_lock lock(source_mutex);
  if (source) g_source_set_ready_time(source, 0);
}

// The order matters. The handler goes first, so that tasks still queued deliver no more window
// events to the program; then the windows go, so that queued messages find no page; then the
// remaining tasks run while the source and loop still exist.
void HostPlatform::Core::shut_down() {
  event_handler = nullptr;
  for (auto& [label, window] : windows) {
    if (window.socket) window.socket->close(close_going_away, "The test host stopped");
  }
  windows.clear();
  queue.run_pending();
  {
    // Under the lock, a wake() on another thread either finishes before the source is destroyed or
    // finds it null.
    std::scoped_lock lock(source_mutex);
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
  g_main_loop_unref(loop);
  // Null tells a quit() task that runs later that there is no loop left to stop.
  loop = nullptr;
}

// The pointer leads into the map. It stays good while other windows come and go, but not past the
// removal of this one.
Result<HostWindow*> HostPlatform::Core::find(std::string_view label) {
  const auto found = windows.find(label);
  if (found == windows.end()) return fail(platform::window_not_found(label));
  return &found->second;
}

Result<const HostWindow*> HostPlatform::Core::find(std::string_view label) const {
  const auto found = windows.find(label);
  if (found == windows.end()) return fail(platform::window_not_found(label));
  return &found->second;
}

void HostPlatform::Core::deliver(const std::string& label, std::uint64_t connection,
                                 const Json& message) {
  const auto found = windows.find(label);
  // A message is for one page, not for whatever the window shows now: if the window went from
  // connection 3 to 4, text queued for 3 is dropped. `connection` and `socket` are set and cleared
  // together, so the socket is used without a check of its own.
  if (found == windows.end() || found->second.connection != connection) return;
  found->second.socket->send_text(platform::message_text(message));
}

void HostPlatform::Core::handle(const std::string& label, const WindowEvent& event) {
  // Logged before the handler runs, so the event stands ahead of any others the handler causes,
  // and is recorded even without a handler.
  log.window_event(label, to_json(event));
  if (event_handler) event_handler(label, event);
}

void HostPlatform::Core::notify(const std::string& label, WindowEvent event) {
  // Delivered later, as a window manager answers a request: never inside
  // the platform call that caused it.
  queue.post([weak = weak_from_this(), label, event = std::move(event)] {
    const auto core = weak.lock();
    // The window may have been destroyed since the event was posted; the event is then dropped and
    // not logged either.
    if (core && core->windows.contains(label)) core->handle(label, event);
  });
}

// Moves the focus to `label`, which must be an open window, as the lookup below is not checked.
// Windows losing the focus are told before the one gaining it, and a window already in the right
// state gets no event.
void HostPlatform::Core::focus_only(const std::string& label) {
  for (auto& [other_label, other] : windows) {
    if (other_label != label && other.focused) {
      other.focused = false;
      notify(other_label, window_event::Focused{false});
    }
  }
  HostWindow& window = windows.find(label)->second;
  if (!window.focused) {
    window.focused = true;
    notify(label, window_event::Focused{true});
  }
}

// The window must exist, and `label` must not refer to the map's own key, because it is still used
// after the erase. The window leaves both the map and the label set before anyone is told, so a
// handler that looks for it finds it gone.
void HostPlatform::Core::remove(const std::string& label) {
  const auto found = windows.find(label);
  if (found->second.socket)
    found->second.socket->close(close_normal, "The window was destroyed");
  windows.erase(found);
  {
    std::scoped_lock lock(labels_mutex);
    labels.erase(label);
  }
  destroyed.push_back(label);
  if (window_changed) window_changed(label, false);
  // Handled directly, since notify() would drop an event for a window that is no longer in the
  // map.
  handle(label, window_event::Destroyed{});
  // The desktop program's event loop ends when its last window goes.
  if (windows.empty()) end(0);
}

void HostPlatform::Core::end(int status) {
  // The first status stands. After exit(3), destroying the last window calls end(0), which stops
  // here and leaves 3 in place.
  if (exit_status) return;
  exit_status = status;
  // Pages are cut off but the windows stay in the map, so windows_json() can still report how they
  // were left.
  for (auto& [label, window] : windows) {
    if (window.socket) window.socket->close(close_going_away, "The program exited");
    window.socket.reset();
    window.connection = 0;
  }
  if (exited) exited(status);
}

std::optional<Monitor> HostPlatform::Core::monitor_of(const HostWindow& window) const {
  if (monitors.empty()) return std::nullopt;
  // The monitor that shows most of the window; when none shows any of it,
  // the nearest, as the desktop's own lookup answers.
  const Monitor* best = nullptr;
  // Starting at 0 with a strict comparison leaves out monitors that show nothing of the window and
  // lets the earlier one win a tie. A window 1000 wide at x 1500, over two monitors 1920 wide side
  // by side, shows 420 on the first and 580 on the second, so the second is chosen.
  double best_area = 0;
  for (const Monitor& monitor : monitors) {
    const double area =
        overlap(window.position, window.inner_size, monitor.position, monitor.size);
    if (area > best_area) {
      best_area = area;
      best = &monitor;
    }
  }
  if (best) return *best;
  // The window's centre stands for the window when no monitor shows any of it.
  const double x = window.position.x + window.inner_size.width / 2.0;
  const double y = window.position.y + window.inner_size.height / 2.0;
  best = &monitors.front();
  for (const Monitor& monitor : monitors) {
    if (distance(x, y, monitor.position, monitor.size) <
        distance(x, y, best->position, best->size)) {
      best = &monitor;
    }
  }
  return *best;
}

HostPlatform::HostPlatform(HostOptions options)
    : core_(std::make_shared<Core>(std::move(options))) {
  core_->owner = this;
}

// Shuts down explicitly, because queued tasks may hold the shared state and keep it alive past
// this object.
HostPlatform::~HostPlatform() {
  core_->shut_down();
  core_->owner = nullptr;
}

// Runs what was posted before the loop started, then blocks until quit() stops the loop.
void HostPlatform::run() {
  core_->queue.run_pending();
  g_main_loop_run(core_->loop);
}

// Posted, so that work already in the queue is done before the loop is told to stop.
void HostPlatform::quit() {
  post([core = core_] {
    if (core->loop) g_main_loop_quit(core->loop);
  });
}

void HostPlatform::set_ipc_handler(platform::IpcHandler handler) {
  core_->router.set_ipc_handler(std::move(handler));
}

void HostPlatform::set_window_event_handler(platform::WindowEventHandler handler) {
  // Set on the window thread, where handle() reads it, so a change cannot fall in the middle of a
  // delivery.
  core_->queue.call([&] { core_->event_handler = std::move(handler); });
}

Result<void> HostPlatform::create_window(const platform::WindowOptions& options) {
  // The lambda's result is what this method returns, so it has run by then and may capture the
  // arguments by reference. The other methods built on call() work the same way.
  return core_->queue.call([&]() -> Result<void> {
    Core& core = *core_;
    if (core.windows.contains(options.label))
      return fail(platform::window_exists(options.label));
    HostWindow window;
    window.options = options;
    window.min_inner_size = options.min_inner_size;
    window.visible = options.visible;
    // A new window opens at the origin of the first monitor, at its scale.
    if (!core.monitors.empty()) {
      window.position = core.monitors.front().work_position;
      window.scale = core.monitors.front().scale;
    }
    // Needs the scale chosen just above: 800 by 600 logical at scale 1.5 becomes 1200 by 900
    // pixels. Without monitors the scale stays 1.0 and the position keeps its default.
    window.inner_size = {to_physical_size(options.inner_size.width, window.scale),
                         to_physical_size(options.inner_size.height, window.scale)};
    core.windows.emplace(options.label, std::move(window));
    {
      // `labels` repeats the keys of `windows` under its own lock and has to follow each insertion
      // and removal.
      std::scoped_lock lock(core.labels_mutex);
      core.labels.insert(options.label);
    }
    // Done after the insertion, because focus_only() looks the window up. A hidden window, or one
    // that asks not to be focused, leaves the focus where it was.
    if (options.visible && options.focused) core.focus_only(options.label);
    if (core.window_changed) core.window_changed(options.label, true);
    return {};
  });
}

std::vector<std::string> HostPlatform::windows() const {
  // Answers from the label set without going through the queue, which lets any thread call this.
  // The set keeps the labels sorted.
  std::scoped_lock lock(core_->labels_mutex);
  return {core_->labels.begin(), core_->labels.end()};
}

bool HostPlatform::has_window(std::string_view label) const {
  std::scoped_lock lock(core_->labels_mutex);
  return core_->labels.contains(label);
}

Result<void> HostPlatform::show(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    HostWindow* window = TRY(core_->find(label));
    window->visible = true;
    window->minimized = false;
    // A window created with focus turned off also appears without taking it; focus() still gives
    // it the focus.
    if (window->options.focused) core_->focus_only(std::string(label));
    return {};
  });
}

Result<void> HostPlatform::focus(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    TRY(core_->find(label));
    core_->focus_only(std::string(label));
    return {};
  });
}

// With an event handler set, the program decides whether the window closes; without one, fire()
// destroys it straight away.
Result<void> HostPlatform::request_close(std::string_view label) {
  return core_->queue.call(
      [&]() -> Result<void> { return fire(label, window_event::CloseRequested{}); });
}

Result<void> HostPlatform::destroy(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    TRY(core_->find(label));
    core_->remove(std::string(label));
    return {};
  });
}

Result<PhysicalSize> HostPlatform::inner_size(std::string_view label) const {
  return core_->queue.call([&]() -> Result<PhysicalSize> {
    // as_const picks the const find(), and TRY returns its failure to the caller when the window
    // does not exist. The getters below do the same.
    return TRY(std::as_const(*core_).find(label))->inner_size;
  });
}

Result<PhysicalPosition> HostPlatform::outer_position(std::string_view label) const {
  return core_->queue.call([&]() -> Result<PhysicalPosition> {
    return TRY(std::as_const(*core_).find(label))->position;
  });
}

Result<double> HostPlatform::scale_factor(std::string_view label) const {
  return core_->queue.call(
      [&]() -> Result<double> { return TRY(std::as_const(*core_).find(label))->scale; });
}

Result<bool> HostPlatform::is_maximized(std::string_view label) const {
  return core_->queue.call([&]() -> Result<bool> {
    return TRY(std::as_const(*core_).find(label))->maximized;
  });
}

Result<bool> HostPlatform::is_minimized(std::string_view label) const {
  return core_->queue.call([&]() -> Result<bool> {
    return TRY(std::as_const(*core_).find(label))->minimized;
  });
}

Result<void> HostPlatform::set_inner_size(std::string_view label, LogicalSize size) {
  return core_->queue.call([&]() -> Result<void> {
    HostWindow* window = TRY(core_->find(label));
    // Limits are applied in logical units, before scaling. With a minimum of 400 by 300 and scale
    // 2, a request for 200 by 500 becomes 400 by 500 and then 800 by 1000 pixels.
    double width = std::max(1.0, size.width);
    double height = std::max(1.0, size.height);
    if (window->min_inner_size) {
      width = std::max(width, window->min_inner_size->width);
      height = std::max(height, window->min_inner_size->height);
    }
    const PhysicalSize physical{to_physical_size(width, window->scale),
                                to_physical_size(height, window->scale)};
    // An unchanged size causes no event.
    if (physical != window->inner_size) {
      window->inner_size = physical;
      core_->notify(std::string(label), window_event::Resized{physical});
    }
    return {};
  });
}

Result<void> HostPlatform::set_min_inner_size(std::string_view label,
                                              std::optional<LogicalSize> size) {
  return core_->queue.call([&]() -> Result<void> {
    // Takes effect with the next set_inner_size(); the present size stays as it is. An empty value
    // lifts the limit.
    TRY(core_->find(label))->min_inner_size = size;
    return {};
  });
}

Result<void> HostPlatform::set_position(std::string_view label,
                                        PhysicalPosition position) {
  return core_->queue.call([&]() -> Result<void> {
    HostWindow* window = TRY(core_->find(label));
    if (position != window->position) {
      window->position = position;
      core_->notify(std::string(label), window_event::Moved{position});
    }
    return {};
  });
}

Result<void> HostPlatform::center(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    HostWindow* window = TRY(core_->find(label));
    const std::optional<Monitor> monitor = core_->monitor_of(*window);
    if (!monitor) return {};
    // Centres within the work area, not the whole monitor. A window 800 wide in an area 1920 wide
    // at x 0 lands at 560, and one 2000 wide at -40; the double keeps that difference from
    // wrapping as an unsigned number would. The cast drops any half pixel.
    const PhysicalPosition position{
        static_cast<std::int32_t>(
            monitor->work_position.x +
            (double(monitor->work_size.width) - window->inner_size.width) / 2),
        static_cast<std::int32_t>(
            monitor->work_position.y +
            (double(monitor->work_size.height) - window->inner_size.height) / 2)};
    if (position != window->position) {
      window->position = position;
      core_->notify(std::string(label), window_event::Moved{position});
    }
    return {};
  });
}

Result<void> HostPlatform::maximize(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    HostWindow* window = TRY(core_->find(label));
    // Set even when there are no monitors, in which case size and position stay as they were.
    window->maximized = true;
    // A maximised window fills the work area of its monitor.
    if (const std::optional<Monitor> monitor = core_->monitor_of(*window)) {
      // The monitor was picked by the window's old place, before anything here changes it. A
      // Resized event is posted ahead of Moved, and neither is posted for a value that stays the
      // same.
      if (monitor->work_size != window->inner_size) {
        window->inner_size = monitor->work_size;
        core_->notify(std::string(label), window_event::Resized{monitor->work_size});
      }
      if (monitor->work_position != window->position) {
        window->position = monitor->work_position;
        core_->notify(std::string(label), window_event::Moved{monitor->work_position});
      }
    }
    return {};
  });
}

Result<std::optional<Monitor>> HostPlatform::current_monitor(
    std::string_view label) const {
  return core_->queue.call([&]() -> Result<std::optional<Monitor>> {
    const HostWindow* window = TRY(std::as_const(*core_).find(label));
    return core_->monitor_of(*window);
  });
}

Result<std::vector<Monitor>> HostPlatform::monitors() const {
  return core_->queue.call(
      [&]() -> Result<std::vector<Monitor>> { return core_->monitors; });
}

Result<void> HostPlatform::emit(std::optional<std::string_view> label,
                                std::string_view event, const Json& payload) {
  // Checked on the caller's own thread, so an unknown label fails at once. A window that goes away
  // before the task below runs is simply not reached, and the caller still gets success.
  if (label && !has_window(*label)) return fail(platform::window_not_found(*label));
  const std::optional<std::string> target =
      label ? std::optional<std::string>(std::string(*label)) : std::nullopt;
  // Through the queue, in order with every reply and channel message sent
  // before it.
  post([weak = std::weak_ptr<Core>(core_), target, event = std::string(event), payload] {
    const auto core = weak.lock();
    if (!core) return;
    // Turned into text once and shared by all the pages it goes to.
    const std::string text =
        platform::message_text(platform::event_message(event, target, payload));
    std::vector<std::string> reached;
    for (auto& [window_label, window] : core->windows) {
      if (target && *target != window_label) continue;
      if (!window.socket) continue;
      window.socket->send_text(text);
      reached.push_back(window_label);
    }
    // Logged even when no page was connected; `reached` is then empty.
    core->log.event(event, target, payload, reached);
  });
  return {};
}

void HostPlatform::show_file_dialog(platform::FileDialog dialog,
                                    platform::DialogDone done) {
  post([core = core_, dialog = std::move(dialog), done = std::move(done)]() mutable {
    Json shown = to_json(dialog);
    shown["at_ms"] = core->log.now_ms();
    // With nothing queued, the dialog is answered with an empty list of paths.
    DialogAnswer answer = std::vector<std::filesystem::path>{};
    if (!core->dialog_answers.empty()) {
      answer = std::move(core->dialog_answers.front());
      core->dialog_answers.pop_front();
    }
    // A queued answer may also be an error, which is recorded here and passed on to the caller
    // like any other.
    if (answer) {
      Json paths = Json::array();
      for (const auto& path : *answer) paths.push_back(path.string());
      shown["answer"] = std::move(paths);
    } else {
      shown["answer"] = Json{{"error", answer.error().text()}};
    }
    // Recorded before done() is called, because done() takes the answer away and runs the
    // program's code.
    core->dialogs_shown.push_back(std::move(shown));
    done(std::move(answer));
  });
}

Result<void> HostPlatform::print(std::string_view label) {
  return core_->queue.call([&]() -> Result<void> {
    TRY(core_->find(label));
    // Nothing is printed; the request is noted with its time for desktop_json() to report.
    core_->printed.push_back({{"window", label}, {"at_ms", core_->log.now_ms()}});
    return {};
  });
}

Result<std::filesystem::path> HostPlatform::folder(platform::Folder which) const {
  const auto found = core_->options.folders.find(which);
  if (found == core_->options.folders.end()) return fail("The folder is not known");
  return found->second;
}

void HostPlatform::exit(int status) {
  // Goes through the queue, so messages sent before the exit are passed on before end() closes the
  // sockets.
  post([weak = std::weak_ptr<Core>(core_), status] {
    if (const auto core = weak.lock()) core->end(status);
  });
}

void HostPlatform::post(std::function<void()> task) {
  core_->queue.post(std::move(task));
}

bool HostPlatform::on_window_thread() const { return core_->queue.on_window_thread(); }

// Works on the windows directly and not through the queue, so it has to be called on the window
// thread. The same holds for receive(), disconnect(), fire() and the setters and reports after
// them.
Result<std::shared_ptr<platform::PageLink>> HostPlatform::connect(
    std::string_view label, std::shared_ptr<PageSocket> socket) {
  Core& core = *core_;
  if (core.exit_status) return fail("The program has exited");
  HostWindow* window = TRY(core.find(label));
  if (window->socket)
    window->socket->close(close_going_away, "The window loaded another page");
  // The new number cuts the old page off: messages still queued for it no longer match in
  // deliver(), and its late disconnect() is ignored.
  window->connection = core.next_connection++;
  window->socket = std::move(socket);
  return std::make_shared<SocketPage>(core_, std::string(label), window->connection);
}

void HostPlatform::receive(const std::shared_ptr<platform::PageLink>& page,
                           std::string_view text) {
  // The cast is unchecked, so `page` must be one that connect() returned.
  const auto* socket_page = static_cast<const SocketPage*>(page.get());
  // Logged before the router sees the message. A reply given while the router handles it would
  // otherwise find no waiting entry and be missing from the log.
  core_->log.request(socket_page->connection(), page->label(),
                     platform::read_page_request(text));
  core_->router.receive(page, text, *this);
}

void HostPlatform::disconnect(const std::shared_ptr<platform::PageLink>& page) {
  const auto* socket_page = static_cast<const SocketPage*>(page.get());
  const auto found = core_->windows.find(page->label());
  // A socket may report its end after the window has moved on. If connection 3 closes while the
  // window shows 4, the new page must keep its socket.
  if (found == core_->windows.end() ||
      found->second.connection != socket_page->connection()) {
    return;
  }
  found->second.connection = 0;
  found->second.socket.reset();
}

// Makes an event happen as if the desktop had caused it: the window's record is updated first, so
// a handler that asks for the size or position sees the new one, and then the event is delivered
// at once, not posted as notify() does.
Result<void> HostPlatform::fire(std::string_view label, const WindowEvent& event) {
  HostWindow* window = TRY(core_->find(label));
  if (const auto* resized = std::get_if<window_event::Resized>(&event)) {
    window->inner_size = resized->size;
  } else if (const auto* moved = std::get_if<window_event::Moved>(&event)) {
    window->position = moved->position;
  } else if (const auto* focused = std::get_if<window_event::Focused>(&event)) {
    window->focused = focused->focused;
  } else if (const auto* scale = std::get_if<window_event::ScaleFactorChanged>(&event)) {
    window->scale = scale->scale;
    window->inner_size = scale->size;
  }
  // An own copy, since `label` may view the text of the map's key, which is gone once the window
  // is removed.
  const std::string key(label);
  // With nobody to decide about closing, the window goes right away. The request is logged by hand
  // here, so the log shows it followed by the destruction.
  if (std::holds_alternative<window_event::CloseRequested>(event) &&
      !core_->event_handler) {
    core_->log.window_event(key, to_json(event));
    core_->remove(key);
    return {};
  }
  // The handler may destroy the window, so the pointer found above must not be used after this.
  core_->handle(key, event);
  return {};
}

void HostPlatform::queue_dialog_answer(DialogAnswer answer) {
  core_->dialog_answers.push_back(std::move(answer));
}

void HostPlatform::set_monitors(std::vector<Monitor> monitors) {
  // Replaces the list and nothing else: open windows keep their position, size and scale, and no
  // events are sent.
  core_->monitors = std::move(monitors);
}

void HostPlatform::on_exit(std::function<void(int)> exited) {
  core_->exited = std::move(exited);
}

void HostPlatform::on_window(std::function<void(const std::string&, bool)> changed) {
  core_->window_changed = std::move(changed);
}

std::optional<int> HostPlatform::exit_status() const { return core_->exit_status; }

CallLog& HostPlatform::log() { return core_->log; }

Json HostPlatform::windows_json() const {
  Json list = Json::array();
  for (const auto& [label, window] : core_->windows) {
    Json entry = {
        {"label", label},
        {"page", window.options.page},
        {"title", window.options.title},
        {"visible", window.visible},
        {"focused", window.focused},
        {"maximized", window.maximized},
        {"minimized", window.minimized},
        {"inner_size",
         {{"width", window.inner_size.width}, {"height", window.inner_size.height}}},
        {"position", {{"x", window.position.x}, {"y", window.position.y}}},
        {"scale", window.scale},
        {"connected", window.socket != nullptr},
    };
    entry["min_inner_size"] = window.min_inner_size
                                  ? Json{{"width", window.min_inner_size->width},
                                         {"height", window.min_inner_size->height}}
                                  : Json(nullptr);
    list.push_back(std::move(entry));
  }
  return list;
}

// Reports the desktop apart from its windows. "queued" counts dialog answers not yet used, and
// "exit" is null while the program runs.
Json HostPlatform::desktop_json() const {
  Json monitors = Json::array();
  for (const Monitor& monitor : core_->monitors) monitors.push_back(to_json(monitor));
  return {
      {"monitors", std::move(monitors)},
      {"dialogs",
       {{"shown", core_->dialogs_shown}, {"queued", core_->dialog_answers.size()}}},
      {"printed", core_->printed},
      {"destroyed", core_->destroyed},
      {"exit", core_->exit_status ? Json(*core_->exit_status) : Json(nullptr)},
  };
}

// JSON forms.

namespace {

Json position_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}
Json size_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

Result<std::int32_t> read_i32(const Json& object, const char* key) {
  const auto found = object.find(key);
  // A number written with a fraction, such as 1.5, is refused here and not rounded.
  if (found == object.end() || !found->is_number_integer()) {
    return fail(fmt::format("{} must be a whole number", key));
  }
  const auto value = found->get<std::int64_t>();
  // The value is read with 64 bits so that one like 3000000000 is reported as out of range and not
  // silently cut down.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return fail(fmt::format("{} is out of range", key));
  }
  return static_cast<std::int32_t>(value);
}

Result<std::uint32_t> read_u32(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return fail(fmt::format("{} is missing", key));
  return TRY_CONTEXT(json::u32(*found), fmt::format("{} is not a size", key));
}

Result<PhysicalPosition> read_position(const Json& object) {
  if (!object.is_object()) return fail("A position must be an object {x, y}");
  // Braces evaluate from left to right, so when both members are bad the error is about x.
  return PhysicalPosition{TRY(read_i32(object, "x")), TRY(read_i32(object, "y"))};
}

Result<PhysicalSize> read_size(const Json& object) {
  if (!object.is_object()) return fail("A size must be an object {width, height}");
  return PhysicalSize{TRY(read_u32(object, "width")), TRY(read_u32(object, "height"))};
}

std::string_view dialog_kind(platform::FileDialogKind kind) {
  switch (kind) {
    case platform::FileDialogKind::OpenFiles:
      return "open-files";
    case platform::FileDialogKind::OpenFile:
      return "open-file";
    case platform::FileDialogKind::Save:
      return "save";
    case platform::FileDialogKind::Folder:
      return "folder";
  }
  return "open-files";
}

}  // namespace

Json to_json(const Monitor& monitor) {
  return {{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"work_position", position_json(monitor.work_position)},
          {"work_size", size_json(monitor.work_size)},
          {"scale", monitor.scale}};
}

Result<Monitor> monitor_from_json(const Json& value) {
  if (!value.is_object()) return fail("A monitor must be a JSON object");
  Monitor monitor;
  // A null name counts as no name, which lets the output of to_json() be read back.
  if (const auto name = value.find("name"); name != value.end() && !name->is_null()) {
    monitor.name = TRY(json::string(*name));
  }
  if (const auto at = value.find("position"); at != value.end())
    monitor.position = TRY(read_position(*at));
  const auto size = value.find("size");
  if (size == value.end()) return fail("A monitor needs a size");
  monitor.size = TRY(read_size(*size));
  // The work area starts out as the whole monitor, so position and size must be read before this.
  // Given just a size of 1920 by 1080, work_size is 1920 by 1080 too, until a member below
  // replaces it.
  monitor.work_position = monitor.position;
  monitor.work_size = monitor.size;
  if (const auto at = value.find("work_position"); at != value.end()) {
    monitor.work_position = TRY(read_position(*at));
  }
  if (const auto work = value.find("work_size"); work != value.end()) {
    monitor.work_size = TRY(read_size(*work));
  }
  if (const auto scale = value.find("scale"); scale != value.end()) {
    monitor.scale = TRY(json::f64(*scale));
    // Written as a negation so that NaN would be refused along with 0 and negative scales.
    if (!(monitor.scale > 0)) return fail("A monitor's scale must be above 0");
  }
  return monitor;
}

Json to_json(const platform::FileDialog& dialog) {
  Json filters = Json::array();
  for (const auto& filter : dialog.filters) {
    filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  }
  return {{"kind", dialog_kind(dialog.kind)},
          {"title", dialog.title},
          {"folder", dialog.folder ? Json(dialog.folder->string()) : Json(nullptr)},
          {"file_name", dialog.file_name},
          {"filters", std::move(filters)}};
}

Json to_json(const WindowEvent& event) {
  return std::visit(
      [](const auto& value) -> Json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, window_event::Resized>) {
          return {{"kind", "resized"},
                  {"width", value.size.width},
                  {"height", value.size.height}};
        } else if constexpr (std::is_same_v<T, window_event::Moved>) {
          return {{"kind", "moved"}, {"x", value.position.x}, {"y", value.position.y}};
        } else if constexpr (std::is_same_v<T, window_event::CloseRequested>) {
          return {{"kind", "close-requested"}};
        } else if constexpr (std::is_same_v<T, window_event::Destroyed>) {
          return {{"kind", "destroyed"}};
        } else if constexpr (std::is_same_v<T, window_event::Focused>) {
          return {{"kind", "focused"}, {"focused", value.focused}};
        } else if constexpr (std::is_same_v<T, window_event::ScaleFactorChanged>) {
          return {{"kind", "scale-factor-changed"},
                  {"scale", value.scale},
                  {"width", value.size.width},
                  {"height", value.size.height}};
        } else if constexpr (std::is_same_v<T, window_event::ThemeChanged>) {
          return {{"kind", "theme-changed"}, {"dark", value.dark}};
        } else {
          // Stops the build when a kind of event is added to the variant without a branch here,
          // where it would otherwise be written as "page-stopped".
          static_assert(std::is_same_v<T, window_event::PageStopped>);
          return {{"kind", "page-stopped"}};
        }
      },
      event);
}

// Reads the form that to_json() writes, stopping at the first member that is missing or of the
// wrong type.
Result<WindowEvent> window_event_from_json(const Json& value) {
  if (!value.is_object()) return fail("A window event must be a JSON object");
  const auto kind_member = value.find("kind");
  if (kind_member == value.end()) return fail("A window event needs a kind");
  const std::string kind = TRY(json::string(*kind_member));
  // Passes the event itself, because width and height stand beside "kind" and not in an object of
  // their own. The same goes for x and y of a move.
  if (kind == "resized") return window_event::Resized{TRY(read_size(value))};
  if (kind == "moved") return window_event::Moved{TRY(read_position(value))};
  if (kind == "close-requested") return window_event::CloseRequested{};
  if (kind == "focused") {
    const auto focused = value.find("focused");
    if (focused == value.end()) return fail("focused is missing");
    return window_event::Focused{TRY(json::boolean(*focused))};
  }
  if (kind == "scale-factor-changed") {
    const auto scale = value.find("scale");
    if (scale == value.end()) return fail("scale is missing");
    const double factor = TRY(json::f64(*scale));
    if (!(factor > 0)) return fail("A scale must be above 0");
    return window_event::ScaleFactorChanged{factor, TRY(read_size(value))};
  }
  if (kind == "theme-changed") {
    const auto dark = value.find("dark");
    if (dark == value.end()) return fail("dark is missing");
    return window_event::ThemeChanged{TRY(json::boolean(*dark))};
  }
  if (kind == "page-stopped") return window_event::PageStopped{};
  // "destroyed" ends here as well, although to_json() writes it: that event comes from removing a
  // window and cannot be made from JSON.
  return fail(fmt::format("Unknown window event kind: {}", kind));
}

}  // namespace test_host
