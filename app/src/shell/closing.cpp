#include "shell/closing.h"

#include <optional>
#include <set>
#include <type_traits>
#include <variant>

#include "shell/application.h"
#include "shell/panes.h"
#include "state/state.h"

namespace shell {
namespace {

namespace window_event = platform::window_event;

// The window's scale factor, or 1 when it cannot be read.
double scale_of(const platform::Platform& desktop, std::string_view label) {
  const auto scale = desktop.scale_factor(label);
  return scale && *scale > 0 ? *scale : 1.0;
}

// Window `label` has answered "notes-close", or never can: takes it out of
// the close in progress. The last window of an application close ends the
// application. A pane window of a pane close is marked closed in the
// settings, its pane id queued for the main window, and the window destroyed
// unless it is `gone` already. Nothing happens for a window that was not
// asked. Fails when NoteClosing.closing is poisoned, or with the platform's
// failure to destroy the window.
Result<void> answered(Application& app, state::NoteClosing& state,
                      const std::string& label, bool gone) {
  {
    auto closing = TRY(state.closing.lock());
    std::optional<state::Closing>& current = *closing;
    if (!current || current->pending.erase(label) == 0) return {};
    const bool application = current->application;
    const bool last = current->pending.empty();
    if (last) current.reset();
    if (application) {
      if (last) app.platform().exit(0);
      return {};
    }
    // The lock goes before the window does: destroying it reports its
    // destruction to this handler at once on some platforms.
  }
  const auto pane = pane_of(label);
  if (pane) {
    if (const auto store = app.states().find<state::Store>()) {
      if (auto shared = store->current.lock()) {
        pane_entry((*shared)->settings, *pane)["open"] = false;
        store->write((*shared)->settings);
      }
      if (auto returned = store->returned.lock()) (*returned)->emplace_back(*pane);
    }
  }
  if (!gone) TRY(app.platform().destroy(label));
  return {};
}

std::set<std::string> stopped_pages(state::NoteClosing& state) {
  auto stopped = state.stopped.lock();
  if (!stopped) return {};
  return **stopped;
}

// A close request: every window must answer when the main window closes,
// else the window itself. A main-window close replaces any close in
// progress; a pane window's joins it.
void close_requested(Application& app, const std::string& label) {
  platform::Platform& desktop = app.platform();
  const bool main = label == main_window_label;
  const std::vector<std::string> targets =
      main ? desktop.windows() : std::vector<std::string>{label};
  const auto state = app.states().find<state::NoteClosing>();
  std::set<std::string> stopped;
  if (state) {
    stopped = stopped_pages(*state);
    // A poisoned lock changes nothing, but the windows are still asked.
    if (auto closing = state->closing.lock()) {
      std::optional<state::Closing>& current = **closing;
      if (main || !current) {
        current = state::Closing{main, {targets.begin(), targets.end()}};
      } else {
        current->pending.insert(targets.begin(), targets.end());
      }
    }
  }
  for (const std::string& target : targets) {
    if (!stopped.contains(target)) (void)desktop.emit(target, notes_close_event, Json());
  }
  if (!state) return;
  for (const std::string& target : targets) {
    if (stopped.contains(target)) (void)answered(app, *state, target, false);
  }
}

// A stopped page can no longer answer: a close waiting for it goes on.
void page_stopped(Application& app, const std::string& label) {
  const auto state = app.states().find<state::NoteClosing>();
  if (!state) return;
  if (auto stopped = state->stopped.lock()) (*stopped)->insert(label);
  (void)answered(app, *state, label, false);
}

void window_destroyed(Application& app, const std::string& label) {
  const auto state = app.states().find<state::NoteClosing>();
  if (!state) return;
  // The label may belong to a new window later.
  if (auto stopped = state->stopped.lock()) (*stopped)->erase(label);
  (void)answered(app, *state, label, true);
}

// A pane window was moved or resized: its place and size go into its entry,
// and the saver saves them once the moves are quiet. Nothing is recorded
// while the window is minimised or 0 x 0, which is no place to come back to.
void record_pane_geometry(Application& app, const std::string& label,
                          std::string_view pane) {
  platform::Platform& desktop = app.platform();
  const auto size = desktop.inner_size(label);
  if (size && (size->width == 0 || size->height == 0)) return;
  if (const auto minimized = desktop.is_minimized(label); minimized && *minimized) return;
  // Early events, while the set-up runs, have no settings to go into.
  const auto store = app.states().find<state::Store>();
  if (!store) return;
  const double scale = scale_of(desktop, label);
  const auto position = desktop.outer_position(label);
  std::optional<platform::Monitor> monitor;
  if (position) {
    if (auto current = desktop.current_monitor(label); current) monitor = *current;
  }

  auto shared = store->current.lock();
  if (!shared) return;
  Json& entry = pane_entry((*shared)->settings, pane);
  if (position) {
    entry["x"] = position->x;
    entry["y"] = position->y;
    // Without a monitor (or when it cannot be told) the last one is kept.
    if (monitor) entry["monitor"] = monitor->name ? Json(*monitor->name) : Json();
  }
  if (size) {
    entry["width"] = size->width / scale;
    entry["height"] = size->height / scale;
  }
  (*shared)->changed = state::Clock::now();
  store->notify_saver();
}

// Any other event of a pane window: the window has an entry, and the
// settings are saved at once. Its destruction at the end of its close thus
// saves them once more.
void keep_pane_entry(Application& app, std::string_view pane) {
  const auto store = app.states().find<state::Store>();
  if (!store) return;
  auto shared = store->current.lock();
  if (!shared) return;
  (void)pane_entry((*shared)->settings, pane);
  store->write((*shared)->settings);
}

// The main window was resized: its maximised state, and its size while it
// is not maximised, so that it comes back at its last normal size.
void record_main_geometry(Application& app, const std::string& label,
                          platform::PhysicalSize size) {
  const auto store = app.states().find<state::Store>();
  if (!store || size.width == 0 || size.height == 0) return;
  platform::Platform& desktop = app.platform();
  const bool maximized = desktop.is_maximized(label).value_or(false);
  const double scale = scale_of(desktop, label);
  if (auto shared = store->current.lock()) {
    settings::Settings& settings = (*shared)->settings;
    (*shared)->changed = state::Clock::now();
    settings.maximized = maximized;
    if (!maximized) {
      settings.width = size.width / scale;
      settings.height = size.height / scale;
    }
  }
  store->notify_saver();
}

Result<Json> notes_closed(Invocation& call) {
  const auto state = TRY(call.state<state::NoteClosing>("closing"));
  TRY(answered(call.app, *state, call.window(), false));
  return Json();
}

Result<Json> notes_close_pending(Invocation& call) {
  const auto state = TRY(call.state<state::NoteClosing>("closing"));
  const auto closing = TRY(state->closing.lock());
  return Json(closing->has_value() && (*closing)->pending.contains(call.window()));
}

}  // namespace

void close_application(Application& app) {
  close_requested(app, std::string(main_window_label));
}

void handle_window_event(Application& app, const std::string& label,
                         const platform::WindowEvent& event) {
  std::visit(
      [&](const auto& happened) {
        using Event = std::decay_t<decltype(happened)>;
        if constexpr (std::is_same_v<Event, window_event::CloseRequested>) {
          close_requested(app, label);
          return;
        } else if constexpr (std::is_same_v<Event, window_event::PageStopped>) {
          page_stopped(app, label);
          return;
        } else {
          if constexpr (std::is_same_v<Event, window_event::Destroyed>) {
            window_destroyed(app, label);
          }
          if (const auto pane = pane_of(label)) {
            if constexpr (std::is_same_v<Event, window_event::Resized> ||
                          std::is_same_v<Event, window_event::Moved>) {
              record_pane_geometry(app, label, *pane);
            } else {
              keep_pane_entry(app, *pane);
            }
          } else if constexpr (std::is_same_v<Event, window_event::Resized>) {
            record_main_geometry(app, label, happened.size);
          }
        }
      },
      event);
}

std::vector<Command> closing_commands() {
  std::vector<Command> rows;
  rows.push_back({"notes_closed", Kind::Sync, {}, notes_closed});
  rows.push_back({"notes_close_pending", Kind::Sync, {}, notes_close_pending});
  return rows;
}

}  // namespace shell
