#include "shell/panes.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "context/context.h"
#include "settings/file.h"
#include "shell/application.h"
#include "state/state.h"

namespace shell {
namespace {

struct Pane {
  std::string_view id;
  std::string_view title;
};

constexpr std::array<Pane, 16> panes{{
    {"navigator", "Scripture"},
    {"bible", "Bible"},
    {"commentary", "Commentary"},
    {"dictionary", "Dictionary"},
    {"notes", "Notes"},
    {"resources", "Study companions"},
    {"inspector", "Verse inspector"},
    {"references", "Cross references"},
    {"topics", "Topics"},
    {"words", "Word study"},
    {"search", "Search"},
    {"parallel", "Parallel Bibles"},
    {"comparison", "Comparison Bible"},
    {"library", "Library folders"},
    {"document", "Document"},
    {"assistant", "AI assistant"},
}};

std::string pane_label(std::string_view id) {
  return std::string(pane_label_prefix) + std::string(id);
}

// The member `key` of `object`, or null when `object` is not an object or
// has no such member.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

double number_or(const Json& entry, std::string_view key, double otherwise) {
  const Json* value = member(entry, key);
  if (!value || !value->is_number()) return otherwise;
  return value->get<double>();
}

// A saved coordinate: a JSON integer that fits 64 signed bits. A float such
// as 10.0 is not one.
std::optional<std::int64_t> coordinate(const Json& entry, std::string_view key) {
  const Json* value = member(entry, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  return value->get<std::int64_t>();
}

// Whether the physical point lies in the monitor's whole rectangle (panels
// included).
bool on_monitor(std::int64_t x, std::int64_t y, const platform::Monitor& monitor) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  return left <= x && x < left + monitor.size.width && top <= y &&
         y < top + monitor.size.height;
}

// Moves the new window to its saved point when that lies on a monitor; a
// point on no monitor (one that is gone) leaves the place to the window
// system. Answers the platform's failure.
Result<void> place(platform::Platform& desktop, const std::string& label,
                   const Json& entry, platform::LogicalSize size) {
  const auto x = coordinate(entry, "x");
  const auto y = coordinate(entry, "y");
  if (!x || !y) return {};
  const auto monitors = TRY(desktop.monitors());
  for (const platform::Monitor& monitor : monitors) {
    if (!on_monitor(*x, *y, monitor)) continue;
    TRY(desktop.set_position(
        label, {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)}));
    // Some window systems adjust the size to the new place; the saved one
    // is what the user left.
    TRY(desktop.set_inner_size(label, size));
    return {};
  }
  return {};
}

Json texts_json(const std::vector<std::string>& texts) {
  Json answer = Json::array();
  for (const std::string& text : texts) answer.push_back(text);
  return answer;
}

// Runs on a worker of the runtime: every platform call below waits for the
// window thread, so no lock is held across one.
Result<Json> open_pane(Invocation& call) {
  const std::string& pane = call.args.text("pane");
  if (!pane_title(pane)) return fail(std::string(unknown_pane));
  const auto store = TRY(call.state<state::Store>("store"));
  platform::Platform& desktop = call.platform();
  const std::string label = pane_label(pane);
  if (desktop.has_window(label)) {
    TRY(desktop.focus(label));
    return Json();
  }

  Json entry;
  std::string theme;
  {
    const auto shared = TRY(store->current.lock());
    if (const Json* saved = member(shared->settings.windows, pane)) entry = *saved;
    theme = shared->settings.theme;
  }
  const platform::LogicalSize size{number_or(entry, "width", pane_default_size.width),
                                   number_or(entry, "height", pane_default_size.height)};
  platform::WindowOptions window = pane_window(pane, size);
  context::show_theme_first(window, theme);
  TRY(desktop.create_window(window));
  // Built hidden and shown once placed, so that it does not jump; shown
  // also when placing failed, as the window exists either way.
  const auto placed = place(desktop, label, entry, size);
  TRY(desktop.show(label));
  TRY(placed);

  auto shared = TRY(store->current.lock());
  pane_entry(shared->settings, pane)["open"] = true;
  store->write(shared->settings);
  return Json();
}

Result<Json> return_panes(Invocation& call) {
  platform::Platform& desktop = call.platform();
  std::vector<std::string> ids;
  for (const std::string& label : desktop.windows()) {
    const auto pane = pane_of(label);
    if (!pane) continue;
    ids.emplace_back(*pane);
    // The same request as the window's close button: the window goes once
    // its page has answered "notes-close".
    TRY(desktop.request_close(label));
  }
  return texts_json(ids);
}

Result<Json> returned_panes(Invocation& call) {
  const auto store = TRY(call.state<state::Store>("store"));
  auto returned = TRY(store->returned.lock());
  return texts_json(std::exchange(*returned, {}));
}

// The settings a published session carries, each only when it has the
// expected JSON type.
void copy_session(const Json& value, settings::Settings& settings) {
  if (const Json* theme = member(value, "theme"); theme && theme->is_string())
    settings.theme = theme->get<std::string>();
  if (const Json* scale = member(value, "scale"); scale && scale->is_number())
    settings.scale = scale->get<double>();
  if (const Json* manual = member(value, "scale_manual"); manual && manual->is_boolean())
    settings.scale_manual = manual->get<bool>();
  if (const Json* reader = member(value, "reader"); reader && reader->is_object())
    settings.reader = *reader;
  if (const Json* shortcuts = member(value, "shortcuts");
      shortcuts && shortcuts->is_object())
    settings.shortcuts = *shortcuts;
}

Result<Json> publish_session(Invocation& call) {
  const Json& value = call.args.json("value");
  const auto store = TRY(call.state<state::Store>("store"));
  {
    auto session = TRY(store->session.lock());
    *session = value;
  }
  // The windows share the session even when the settings file may not be
  // written in this run; only the copy into the file is left out then.
  if (!store->writable) return Json();
  auto shared = TRY(store->current.lock());
  copy_session(value, shared->settings);
  // An unsupported theme or a scale out of range is put right in memory too.
  shared->settings.repair();
  TRY(settings::save(store->settings_path, shared->settings));
  return Json();
}

Result<Json> session_state(Invocation& call) {
  const auto store = TRY(call.state<state::Store>("store"));
  const auto session = TRY(store->session.lock());
  return *session;
}

}  // namespace

std::optional<std::string_view> pane_of(std::string_view label) {
  if (!label.starts_with(pane_label_prefix)) return std::nullopt;
  return label.substr(pane_label_prefix.size());
}

std::optional<std::string_view> pane_title(std::string_view id) {
  for (const Pane& pane : panes) {
    if (pane.id == id) return pane.title;
  }
  return std::nullopt;
}

platform::WindowOptions pane_window(std::string_view id, platform::LogicalSize size) {
  platform::WindowOptions options;
  options.label = pane_label(id);
  options.page = "index.html?pane=" + std::string(id);
  options.title =
      std::string(context::product_name) + " — " + std::string(*pane_title(id));
  options.inner_size = size;
  options.min_inner_size = pane_minimum_size;
  options.visible = false;
  options.focused = true;
  return options;
}

Json& pane_entry(settings::Settings& settings, std::string_view id) {
  if (!settings.windows.is_object()) settings.windows = Json::object();
  Json& entry = settings.windows[std::string(id)];
  if (!entry.is_object()) entry = Json::object();
  return entry;
}

std::vector<Command> pane_commands() {
  using enum ArgType;
  std::vector<Command> rows;
  rows.push_back({"open_pane", Kind::Async, {{"pane", Text}}, open_pane});
  rows.push_back({"return_panes", Kind::Async, {}, return_panes});
  rows.push_back({"returned_panes", Kind::Sync, {}, returned_panes});
  rows.push_back({"publish_session", Kind::Sync, {{"value", Any}}, publish_session});
  rows.push_back({"session_state", Kind::Sync, {}, session_state});
  return rows;
}

}  // namespace shell
