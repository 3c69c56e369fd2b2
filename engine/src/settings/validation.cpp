/*
 * Holds the range and choice rules for settings and applies them in two ways. Settings::repair
 * mends a record in place, field by field, and cannot fail. settings::check changes nothing: it
 * repairs a copy, reports a fault if that made a difference, and then tests finer rules that
 * repair leaves alone. The later steps of the check lean on the first, which has already proved
 * the shape of `named`.
 */
#include "settings/validation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "json/value.h"
#include "text/unicode.h"

namespace settings {
namespace {

// Appends a member whose key is known to be new, without the ordered
// object's linear key search.
void append(Json& object, const std::string& key, Json value) {
  // The ordered object is a vector of pairs underneath, so members keep the order in which they
  // are appended. A key that is already there would be stored twice without notice.
  static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>())
      .emplace_back(key, std::move(value));
}

// Whole texts are compared and case counts, so "Dark" does not match "dark".
bool one_of(std::string_view value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Inclusive bounds; a NaN lies within none.
bool within(double value, double low, double high) {
  return value >= low && value <= high;
}

bool is_pane_id(std::string_view id) {
  return std::find(pane_ids.begin(), pane_ids.end(), id) != pane_ids.end();
}

bool is_blank(const std::string& name) {
  // Only valid UTF-8 is handed to trim, which also removes wide spaces such as U+3000.
  if (text::is_valid_utf8(name)) return text::trim(name).empty();
  return false;  // an invalid byte is not white space
}

bool is_kept_named_layout(const Json& item) {
  if (!item.is_object()) return false;
  const auto name = item.find("name");
  const auto layout = item.find("layout");
  // The order of the tests matters: each iterator is compared with end() before it is used, and
  // the name is known to be a string before it is taken as one.
  return name != item.end() && name->is_string() &&
         !is_blank(name->get_ref<const std::string&>()) && layout != item.end() &&
         layout->is_object();
}

// A window size member: kept when it is a number within the bounds, else
// set to the fallback float.
void repair_window_size(Json& window, const char* key, double low, double high,
                        double fallback) {
  const auto member = window.find(key);
  // The type is tested before get<double>, which throws for a value that is no number. A number
  // that fits is left as it is, so an integer 700 does not become 700.0.
  if (member != window.end() && member->is_number() &&
      within(member->get<double>(), low, high)) {
    return;
  }
  // Replaces a bad member or adds a missing one at the end, which is why the caller sorts the keys
  // afterwards.
  window[key] = fallback;
}

void repair_windows(Json& windows) {
  if (!windows.is_object()) windows = Json::object();
  Json kept = Json::object();
  // Windows are moved out one by one and `windows` is replaced at the end, so its emptied values
  // are never read. The ids come from one object and are therefore unique, as append needs.
  for (auto& [id, window] : windows.items()) {
    if (!window.is_object()) continue;
    repair_window_size(window, "width", 320, 16000, 700.0);
    repair_window_size(window, "height", 240, 16000, 650.0);
    json::sort_keys(window);
    append(kept, id, std::move(window));
  }
  windows = std::move(kept);
}

void sort_unique(std::vector<std::string>& ids) {
  // std::unique removes only equal neighbours, so the sort has to come first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool has_object_member(const Json& value, const char* key) {
  if (!value.is_object()) return false;
  const auto member = value.find(key);
  return member != value.end() && member->is_object();
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool accent_ok(std::string_view accent) {
  if (accent.empty()) return true;
  // The size is tested before accent[0] is read. "#a1B2c3" has 7 bytes and passes; "#a1B2c" has 6
  // and fails.
  return accent.size() == 7 && accent[0] == '#' &&
         std::all_of(accent.begin() + 1, accent.end(), is_hex_digit);
}

// 1 to 100 bytes with no C0 or C1 control character (U+0080 to U+009F are
// the two-byte sequences C2 80 to C2 9F).
bool font_ok(std::string_view font) {
  if (font.empty() || font.size() > 100) return false;
  for (std::size_t i = 0; i < font.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below, which
    // would refuse every letter outside ASCII.
    const auto byte = static_cast<unsigned char>(font[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0085 is C2 85 and is refused; the no-break space U+00A0 is C2 A0 and passes.
    if (byte == 0xC2 && i + 1 < font.size()) {
      const auto next = static_cast<unsigned char>(font[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool choices_ok(const Settings& s) {
  const Appearance& a = s.appearance;
  // None of these rules is applied by repair, so a record can come through repair unchanged and
  // still fail here. An unset downloads folder passes, but an empty path is not absolute and
  // fails.
  return accent_ok(a.accent) && font_ok(a.font) && within(a.size, 0.75, 3) &&
         within(a.spacing, 1, 3) && a.column >= 30 && a.column <= 160 &&
         one_of(a.density, {"normal", "roomy", "compact"}) &&
         one_of(a.numbers, {"superscript", "inline", "hidden"}) &&
         one_of(a.strong, {"hover", "shown", "hidden"}) &&
         one_of(a.scrollbars, {"hover", "always"}) &&
         (!s.downloads_folder || s.downloads_folder->is_absolute()) &&
         std::all_of(s.extra_folders.begin(), s.extra_folders.end(),
                     [](const std::filesystem::path& p) { return p.is_absolute(); });
}

}  // namespace

void Settings::repair() {
  if (!one_of(theme, {"system", "light", "dark"})) theme = "system";
  if (!one_of(book_order, {"english", "hebrew"})) book_order = "english";
  if (!within(scale, 0.75, 2)) scale = 1.0;
  if (!within(width, 640, 16000)) width = 1280.0;
  if (!within(height, 480, 16000)) height = 850.0;
  std::erase_if(hidden, [](const std::string& id) { return !is_pane_id(id); });

  // Must come before get_ref, which throws when the value is not an array.
  if (!named.is_array()) named = Json::array();
  auto& items = named.get_ref<Json::array_t&>();
  std::erase_if(items, [](const Json& item) { return !is_kept_named_layout(item); });

  if (!shortcuts.is_object()) shortcuts = Json::object();
  Json texts = Json::object();
  for (auto& [command, keys] : shortcuts.items()) {
    if (keys.is_string()) append(texts, command, std::move(keys));
  }
  shortcuts = std::move(texts);

  repair_windows(windows);
  sort_unique(hidden);
}

Result<void> check(const Settings& settings) {
  Settings repaired = settings;
  repaired.repair();
  Settings ordered = settings;
  // Repair sorts `hidden` and drops repeats, so the other copy gets the same treatment. Then
  // ["search","bible","search"] matches on both sides, while an unknown id is missing from the
  // repaired side only.
  sort_unique(ordered.hidden);
  if (!(repaired == ordered)) return fail(std::string(invalid_settings));

  const bool reader_ok = settings.reader.is_null() || settings.reader.is_object();
  const bool layout_ok =
      settings.layout.is_null() || (has_object_member(settings.layout, "grid") &&
                                    has_object_member(settings.layout, "panels"));
  if (!reader_ok || !layout_ok) return fail(std::string(invalid_reading_or_layout));

  // The comparison above has shown `named` to be an array of objects, so find can be called on
  // each item.
  for (const Json& item : settings.named) {
    const auto layout = item.find("layout");
    if (layout == item.end() || !has_object_member(*layout, "grid") ||
        !has_object_member(*layout, "panels")) {
      return fail(std::string(invalid_named_layout));
    }
  }

  if (!choices_ok(settings)) return fail(std::string(unsupported_choice));
  return {};
}

}  // namespace settings
