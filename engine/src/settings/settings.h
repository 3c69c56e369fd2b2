// The user's settings: the record the shell keeps behind the settings
// store's lock, the interface loads and saves whole, and the preferences
// bundle carries. One JSON form serves the settings file, the answer of
// load_settings, the merge of the interface's changes and the bundle.
//
// A Settings value is a plain value type with no locking of its own; copies
// are deep. A default-constructed record holds every default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace settings {

// How the reading text looks. Fields in the order they are written.
struct Appearance {
  std::string accent;              // "#" and six hex digits; empty: the theme's own
  std::string font = "Noto Sans";  // font family of the reading text
  double size = 1.0;               // size factor of the reading text
  double spacing = 1.9;            // line spacing
  std::uint32_t column = 80;       // width of the reading column in characters
  std::string density = "normal";  // "normal", "roomy" or "compact"
  std::string numbers =
      "superscript";                 // verse numbers: "superscript", "inline", "hidden"
  bool headings = true;              // show headings in the text
  std::string strong = "hover";      // Strong's numbers: "hover", "shown", "hidden"
  std::string scrollbars = "hover";  // "hover" or "always"
  bool animations = true;            // interface animations on

  // Field by field; floats compare numerically, so a NaN equals nothing.
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

// The whole configuration of the main program. Fields in the order they are
// written; every key is always written. The JSON-valued fields hold any
// JSON, kept as read; their objects are written with keys in ascending byte
// order.
struct Settings {
  // Every top-level key the record does not name, with its value as read.
  // An entry whose key is one of the named keys below is never written.
  std::map<std::string, Json> other_keys;
  Appearance appearance;
  std::string theme = "system";      // "system", "light" or "dark"
  double scale = 1.0;                // zoom factor of the whole interface
  std::optional<bool> scale_manual;  // zoom chosen by hand; absent until decided
  double width = 1280.0;             // main window size in logical pixels
  double height = 850.0;
  bool maximized = false;
  Json layout;                      // docking arrangement {grid, panels}; null: built-in
  std::vector<std::string> hidden;  // pane ids removed from the workspace
  std::string book_order = "english";  // "english" or "hebrew"
  Json reader;                         // the interface's reading state; null until saved
  std::vector<std::string> hidden_books;             // hidden built-in book ids
  std::vector<std::filesystem::path> extra_folders;  // further module folders, in order
  Json named = Json::array();       // named layouts: [{name, layout}, ...]
  Json shortcuts = Json::object();  // command id to key text
  std::string preset = "Classic";   // layout last applied
  Json windows = Json::object();    // detached pane windows by pane id
  std::optional<std::filesystem::path> downloads_folder;  // absent: the default folder

  // The lenient repair: replaces, in place, every value outside the rules
  // the program supports by a fixed value (theme, book_order, scale, width,
  // height, hidden, named, shortcuts and windows). Never fails. The strict
  // check is settings::check in settings/validation.h.
  void repair();
};

// Every field equal: floats numerically (a NaN equals nothing), paths by
// their components, JSON values by json::equal (1 and 1.0 differ), the
// other keys entry by entry.
bool operator==(const Settings& a, const Settings& b);

// The sentence of a record that cannot be written.
inline constexpr std::string_view invalid_utf8_path =
    "path contains invalid UTF-8 characters";

// Reads a record from JSON text: one object, with only whitespace around it,
// no byte-order mark, nesting at most 128 deep. A named key given twice, at
// the top level or inside `appearance`, is refused; any other key given
// twice (an unknown top-level key, a key inside a JSON value) keeps its last
// value. See
// settings_from_json for the rest. The error describes the first problem
// for a developer; callers show a sentence of their own.
[[nodiscard]] Result<Settings> parse_settings(std::string_view text);

// Reads a record from a JSON object. Keys match the eighteen names exactly;
// missing ones take their defaults; unknown ones go into other_keys. Text
// fields take strings, float fields any number, `column` an integer from 0
// to 4294967295, booleans true or false, `scale_manual` and
// `downloads_folder` null or a value, lists arrays of strings, the
// JSON-valued fields anything. `appearance` is an object of its own eleven
// keys (an unknown one is refused) or an array of at most eleven values in
// field order. Any wrong type fails the whole read.
[[nodiscard]] Result<Settings> settings_from_json(const Json& value);

// Whether a key met twice in the object at `object` (a JSON pointer from the
// settings object) may keep its last value when settings are read from
// text: all but a named top-level key and a key of the `appearance`
// object may. The policy for json::parse_strict; a reader of a text that holds
// settings inside a larger document (the preferences bundle) passes its
// pointers relative to the settings member.
bool key_may_repeat(const Json::json_pointer& object, std::string_view key);

// The record as a JSON object: other_keys first in ascending byte order,
// then the eighteen named keys in field order, `appearance` as an object of
// its eleven keys, absent optionals as null, floats as floats, `column` as
// an integer. Fails only with invalid_utf8_path, for a path that is not
// valid UTF-8.
[[nodiscard]] Result<Json> to_json(const Settings& settings);

// to_json written indented (the settings file and the bundle; no line break
// after the closing brace) or compact (the answer of load_settings).
[[nodiscard]] Result<std::string> to_indented_text(const Settings& settings);
[[nodiscard]] Result<std::string> to_compact_text(const Settings& settings);

}  // namespace settings
