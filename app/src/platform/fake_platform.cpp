/*
 * Stands in for a desktop by keeping windows as records in maps and pages as message logs. Most
 * window operations run inside queue_.call and return its result, while replies, events, dialogs
 * and exit are posted to the same queue and take effect when it runs. A page call goes from invoke
 * through the router to the IPC handler; its reply comes back through Page::send and deliver into
 * the window's log, where wait finds it. A generation number for each label tells messages for the
 * current page from those for a page since replaced.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cmath>

#include "platform/page_messages.h"

namespace platform {

// The page of one fake window: what is sent to it is queued and then
// appended to the window's log, unless the page was reloaded meanwhile.
class FakePlatform::Page final : public PageLink {
 public:
  Page(FakePlatform& fake, std::string label, std::uint64_t generation)
      : fake_(fake), label_(std::move(label)), generation_(generation) {}

  const std::string& label() const override { return label_; }

  void send(Json message) override {
    // The task copies the label and generation instead of holding the Page, which a reload may
    // replace before the task runs.
    fake_.post([&fake = fake_, label = label_, generation = generation_,
                message = std::move(message)]() mutable {
      fake.deliver(label, generation, std::move(message));
    });
  }

 private:
  FakePlatform& fake_;
  std::string label_;
  std::uint64_t generation_;
};

FakePlatform::FakePlatform(Permissions permissions, std::filesystem::path root)
    : queue_([mutex = wake_mutex_, woken = woken_] {
        // Taking the mutex that wait() holds while it checks the queue keeps the notification from
        // falling between that check and its sleep. The callback shares ownership of both objects.
        std::scoped_lock lock(*mutex);
        woken->notify_all();
      }),
      router_(std::move(permissions)),
      root_(std::move(root)) {}

// Drains the queue in the destructor's body, while the maps its tasks use still exist; members
// declared after the queue are destroyed before it.
FakePlatform::~FakePlatform() {
  // Pages may still hold links to this fake; what they would deliver now
  // has nowhere to go.
  queue_.run_pending();
}

void FakePlatform::set_ipc_handler(IpcHandler handler) {
  router_.set_ipc_handler(std::move(handler));
}

void FakePlatform::set_window_event_handler(WindowEventHandler handler) {
  event_handler_ = std::move(handler);
}

// Turns an unknown label into the failure the public methods pass on through TRY. The pointer goes
// into a map node, so adding or erasing other windows does not invalidate it.
Result<FakePlatform::Window*> FakePlatform::find(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return fail(window_not_found(label));
  return &found->second;
}

Result<const FakePlatform::Window*> FakePlatform::find(std::string_view label) const {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return fail(window_not_found(label));
  return &found->second;
}

FakePlatform::Window* FakePlatform::window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

Result<void> FakePlatform::create_window(const WindowOptions& options) {
  return queue_.call([&]() -> Result<void> {
    // A duplicate label fails before anything is changed, so the existing window keeps its record
    // and page.
    if (windows_.contains(options.label)) return fail(window_exists(options.label));
    Window window;
    window.options = options;
    // A new record has scale 1.0, so logical and physical sizes agree apart from rounding: a width
    // of 800.5 becomes 801.
    window.inner_size = {
        static_cast<std::uint32_t>(std::lround(options.inner_size.width)),
        static_cast<std::uint32_t>(std::lround(options.inner_size.height))};
    window.min_inner_size = options.min_inner_size;
    window.visible = options.visible;
    // A window created hidden is not focused, even when its options ask for focus; show() applies
    // that option later.
    window.focused = options.visible && options.focused;
    // Takes the first monitor known now; a window made before set_monitors() stays on none.
    window.monitor = monitors_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    windows_.emplace(options.label, std::move(window));
    // Gives the window its first page; without it, calls from this label would find no link and be
    // dropped.
    reload(options.label);
    return {};
  });
}

void FakePlatform::reload(std::string_view label) {
  const std::string key(label);
  // Generations start at 1 and are kept when a window is destroyed. A window created again under
  // the same label therefore gets 2, and a late message for the first one is not mistaken for its
  // own.
  const std::uint64_t generation = ++generations_[key];
  // Replaces the link for later calls only; messages already delivered stay in the window's log.
  pages_[key] = std::make_shared<Page>(*this, key, generation);
}

void FakePlatform::deliver(const std::string& label, std::uint64_t generation,
                           Json message) {
  Window* target = window(label);
  // A message sent at generation 1 and run after a reload made it 2 is dropped here, as is one
  // whose window is gone.
  if (!target || generations_[label] != generation) return;
  target->page.push_back(std::move(message));
}

std::vector<std::string> FakePlatform::windows() const {
  return queue_.call([&] {
    std::vector<std::string> labels;
    // Labels come out in the map's sorted order, not in order of creation.
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  });
}

bool FakePlatform::has_window(std::string_view label) const {
  return queue_.call([&] { return windows_.contains(label); });
}

Result<void> FakePlatform::show(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    Window* window = TRY(find(label));
    window->visible = true;
    // Focus is set to what the options asked for, and other windows' records are left alone,
    // unlike in focus().
    window->focused = window->options.focused;
    return {};
  });
}

Result<void> FakePlatform::focus(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    // Looked up before the loop clears the others, so an unknown label leaves the focus where it
    // was.
    Window* window = TRY(find(label));
    for (auto& [other_label, other] : windows_) other.focused = false;
    window->focused = true;
    return {};
  });
}

Result<void> FakePlatform::request_close(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    TRY(find(label));
    // Only asks: with a handler set, the window stays until something destroys it; without one,
    // fire() destroys it at once. The lookup above is needed because fire() does not report an
    // unknown label.
    fire(label, window_event::CloseRequested{});
    return {};
  });
}

Result<void> FakePlatform::destroy(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    TRY(find(label));
    // Copied first, since the label may be a view of text that the erasures below free.
    const std::string key(label);
    windows_.erase(key);
    pages_.erase(key);
    destroyed.push_back(key);
    // Called after the record is gone, so a handler that lists the windows no longer sees this
    // one.
    if (event_handler_) event_handler_(key, window_event::Destroyed{});
    // Closing the last window ends the program with 0 unless a status is already set. Checked
    // after the handler, so a window created there prevents it.
    if (windows_.empty() && !exit_status) exit_status = 0;
    return {};
  });
}

Result<PhysicalSize> FakePlatform::inner_size(std::string_view label) const {
  return queue_.call(
      [&]() -> Result<PhysicalSize> { return TRY(find(label))->inner_size; });
}

Result<PhysicalPosition> FakePlatform::outer_position(std::string_view label) const {
  return queue_.call(
      [&]() -> Result<PhysicalPosition> { return TRY(find(label))->position; });
}

Result<double> FakePlatform::scale_factor(std::string_view label) const {
  return queue_.call([&]() -> Result<double> { return TRY(find(label))->scale; });
}

Result<bool> FakePlatform::is_maximized(std::string_view label) const {
  return queue_.call([&]() -> Result<bool> { return TRY(find(label))->maximized; });
}

Result<bool> FakePlatform::is_minimized(std::string_view label) const {
  return queue_.call([&]() -> Result<bool> { return TRY(find(label))->minimized; });
}

Result<void> FakePlatform::set_inner_size(std::string_view label, LogicalSize size) {
  return queue_.call([&]() -> Result<void> {
    Window* window = TRY(find(label));
    // Converts logical to physical pixels with the window's current scale: a width of 800 at 1.5
    // is stored as 1200.
    window->inner_size = {
        static_cast<std::uint32_t>(std::lround(size.width * window->scale)),
        static_cast<std::uint32_t>(std::lround(size.height * window->scale))};
    return {};
  });
}

Result<void> FakePlatform::set_min_inner_size(std::string_view label,
                                              std::optional<LogicalSize> size) {
  return queue_.call([&]() -> Result<void> {
    // Only recorded; the present inner size is not raised to meet it.
    TRY(find(label))->min_inner_size = size;
    return {};
  });
}

Result<void> FakePlatform::set_position(std::string_view label,
                                        PhysicalPosition position) {
  return queue_.call([&]() -> Result<void> {
    TRY(find(label))->position = position;
    return {};
  });
}

Result<void> FakePlatform::center(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    TRY(find(label))->centered = true;
    return {};
  });
}

Result<void> FakePlatform::maximize(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    // Sets the flag alone; size and position keep their values.
    TRY(find(label))->maximized = true;
    return {};
  });
}

Result<std::optional<Monitor>> FakePlatform::current_monitor(
    std::string_view label) const {
  return queue_.call([&]() -> Result<std::optional<Monitor>> {
    // The scripted failure comes before the label is looked up, so it also answers for an unknown
    // window.
    if (monitors_failure_) return fail(*monitors_failure_);
    const Window* window = TRY(find(label));
    // The index may outlive its list: a window on monitor 1 is on none once set_monitors() leaves
    // a single entry.
    if (!window->monitor || *window->monitor >= monitors_.size()) return std::nullopt;
    return monitors_[*window->monitor];
  });
}

Result<std::vector<Monitor>> FakePlatform::monitors() const {
  return queue_.call([&]() -> Result<std::vector<Monitor>> {
    if (monitors_failure_) return fail(*monitors_failure_);
    return monitors_;
  });
}

void FakePlatform::set_monitors(std::vector<Monitor> monitors) {
  monitors_ = std::move(monitors);
}

// Makes both monitor queries fail with this sentence until it is set to none again.
void FakePlatform::set_monitors_failure(std::optional<std::string> sentence) {
  monitors_failure_ = std::move(sentence);
}

Result<void> FakePlatform::emit(std::optional<std::string_view> label,
                                std::string_view event, const Json& payload) {
  // Like the real platform, the event goes through the queue in order with
  // every reply and channel message sent before it.
  if (label && !has_window(*label)) return fail(window_not_found(*label));
  // Owns its text, because the task below may run after the caller's view has ended.
  const std::optional<std::string> target =
      label ? std::optional<std::string>(std::string(*label)) : std::nullopt;
  post([this, target, message = event_message(event, target, payload)] {
    // Without a target, each window existing when the task runs gets the message. No generation is
    // compared, so a reload in between does not drop an event.
    for (auto& [window_label, window] : windows_) {
      if (!target || *target == window_label) window.page.push_back(message);
    }
  });
  return {};
}

void FakePlatform::show_file_dialog(FileDialog dialog, DialogDone done) {
  post([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    dialogs_shown.push_back(std::move(dialog));
    // Starts as an empty list, which means cancelled; a scripted answer replaces it and may also
    // be a failure. Each dialog uses up one answer.
    Result<std::vector<std::filesystem::path>> answer =
        std::vector<std::filesystem::path>{};
    if (!dialog_answers.empty()) {
      answer = std::move(dialog_answers.front());
      dialog_answers.pop_front();
    }
    done(std::move(answer));
  });
}

Result<void> FakePlatform::print(std::string_view label) {
  return queue_.call([&]() -> Result<void> {
    // Only checks that the window exists, so an unknown label is refused and leaves no entry in
    // the log.
    TRY(find(label));
    printed.emplace_back(label);
    return {};
  });
}

Result<std::filesystem::path> FakePlatform::folder(Folder which) const {
  // A folder set by set_folder() wins over the root. Otherwise a root of "/r" answers
  // "/r/downloads" for the value at index 5, and without a root the call fails. The path is only
  // composed, not created on disk.
  if (const auto found = folders_.find(which); found != folders_.end())
    return found->second;
  if (root_.empty()) return fail("The folder is not known");
  // Indexed by the enum's numeric value, so the order here must follow that of Folder.
  static constexpr const char* names[] = {"resource", "home",      "config", "data",
                                          "cache",    "downloads", "temp"};
  return root_ / names[static_cast<int>(which)];
}

void FakePlatform::set_folder(Folder which, std::filesystem::path path) {
  folders_[which] = std::move(path);
}

void FakePlatform::exit(int status) {
  post([this, status] {
    // The first status stays; later calls do not replace it.
    if (!exit_status) exit_status = status;
  });
}

void FakePlatform::post(std::function<void()> task) { queue_.post(std::move(task)); }

FakePlatform::PendingCall FakePlatform::invoke(std::string_view label,
                                               std::string_view command,
                                               Payload payload) {
  // One counter serves all windows, so an id is not reused within this fake.
  const std::uint64_t id = next_id_++;
  Json message = {{"kind", "invoke"}, {"id", id}, {"cmd", command}};
  if (const Bytes* bytes = std::get_if<Bytes>(&payload)) {
    message["bytes"] = *bytes;
  } else {
    message["args"] = std::get<Json>(payload);
  }
  send_from_page(label, message);
  return {std::string(label), id};
}

void FakePlatform::send_from_page(std::string_view label, const Json& message) {
  send_text_from_page(label, message_text(message));
}

void FakePlatform::send_text_from_page(std::string_view label, std::string_view text) {
  const auto page = pages_.find(label);
  // A label without a page drops the message silently; a call made this way ends in wait()'s
  // timeout.
  if (page == pages_.end()) return;
  // Holds the page alive through receive(), since handling the message may reload or destroy the
  // window and drop the map's own reference.
  const std::shared_ptr<PageLink> link = page->second;
  router_.receive(link, text, *this);
}

Reply FakePlatform::wait(const PendingCall& call, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Runs before the deadline is checked, so even a zero timeout handles what is already queued.
    queue_.run_pending();
    // Looked up anew on each turn, as the tasks just run may have destroyed the window. The whole
    // log is scanned, so a reply that arrived before wait() was called is found too.
    if (Window* target = window(call.window)) {
      for (const Json& message : target->page) {
        if (message.value("kind", "") == "reply" &&
            message.value("id", 0ull) == call.id) {
          const bool ok = message.at("ok").get<bool>();
          return {ok, message.at(ok ? "value" : "error")};
        }
      }
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return Reply::failure("no answer in time");
    std::unique_lock lock(*wake_mutex_);
    // Sleeps until a task is posted, for at most 10 ms at a time, so the deadline is checked again
    // even when nothing arrives.
    woken_->wait_for(lock, std::chrono::milliseconds(10),
                     [&] { return !queue_.empty(); });
  }
}

void FakePlatform::fire(std::string_view label, const WindowEvent& event) {
  // The record is updated before the handler runs, so a handler that asks for the size or position
  // reads the new one. For an unknown label only this step is skipped.
  if (Window* target = window(label)) {
    if (const auto* resized = std::get_if<window_event::Resized>(&event)) {
      target->inner_size = resized->size;
    } else if (const auto* moved = std::get_if<window_event::Moved>(&event)) {
      target->position = moved->position;
    } else if (const auto* focused = std::get_if<window_event::Focused>(&event)) {
      target->focused = focused->focused;
    } else if (const auto* scale =
                   std::get_if<window_event::ScaleFactorChanged>(&event)) {
      target->scale = scale->scale;
      // A scale change brings its own physical size, so nothing is recomputed from the old one.
      target->inner_size = scale->size;
    }
  }
  const std::string key(label);
  if (event_handler_) {
    event_handler_(key, event);
  } else if (std::holds_alternative<window_event::CloseRequested>(event)) {
    (void)destroy(key);
  }
}

}  // namespace platform
