#include "settings/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "json/reading.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "text/unicode.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using Members = Json::object_t::Container;

// The named top-level keys, in the order they are written.
constexpr std::array<std::string_view, 18> named_keys{
    "appearance", "theme",        "scale",           "scale_manual", "width",
    "height",     "maximized",    "layout",          "hidden",       "book_order",
    "reader",     "hidden_books", "extra_folders",   "named",        "shortcuts",
    "preset",     "windows",      "downloads_folder"};

// The appearance keys, in the order they are written and in which an
// appearance array gives its values.
constexpr std::array<std::string_view, 11> appearance_keys{
    "accent",  "font",     "size",   "spacing",    "column",    "density",
    "numbers", "headings", "strong", "scrollbars", "animations"};

bool is_named(std::string_view key) {
  return std::find(named_keys.begin(), named_keys.end(), key) != named_keys.end();
}

// Appends a member without the linear key search of the ordered object;
// the caller guarantees that `key` is new.
void append(Json& object, std::string key, Json value) {
  static_cast<Members&>(object.get_ref<Json::object_t&>())
      .emplace_back(std::move(key), std::move(value));
}

Result<std::vector<std::string>> texts(const Json& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& element : value) out.push_back(TRY(json::string(element)));
  return out;
}

Result<std::vector<fs::path>> paths(const Json& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<fs::path> out;
  out.reserve(value.size());
  for (const Json& element : value) out.emplace_back(TRY(json::string(element)));
  return out;
}

Result<std::optional<bool>> optional_boolean(const Json& value) {
  if (value.is_null()) return std::optional<bool>();
  return std::optional<bool>(TRY(json::boolean(value)));
}

Result<std::optional<fs::path>> optional_path(const Json& value) {
  if (value.is_null()) return std::optional<fs::path>();
  return std::optional<fs::path>(fs::path(TRY(json::string(value))));
}

Result<void> read_appearance_field(std::size_t index, const Json& value,
                                   Appearance& out) {
  switch (index) {
    case 0:
      out.accent = TRY(json::string(value));
      break;
    case 1:
      out.font = TRY(json::string(value));
      break;
    case 2:
      out.size = TRY(json::f64(value));
      break;
    case 3:
      out.spacing = TRY(json::f64(value));
      break;
    case 4:
      out.column = TRY(json::u32(value));
      break;
    case 5:
      out.density = TRY(json::string(value));
      break;
    case 6:
      out.numbers = TRY(json::string(value));
      break;
    case 7:
      out.headings = TRY(json::boolean(value));
      break;
    case 8:
      out.strong = TRY(json::string(value));
      break;
    case 9:
      out.scrollbars = TRY(json::string(value));
      break;
    default:
      out.animations = TRY(json::boolean(value));
      break;
  }
  return {};
}

std::string appearance_key_list() {
  std::string out;
  for (const auto key : appearance_keys) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", key);
  }
  return out;
}

Result<Appearance> appearance_from_json(const Json& value) {
  Appearance out;
  if (value.is_array()) {
    if (value.size() > appearance_keys.size()) {
      return fail(fmt::format("invalid length {}, expected at most {} elements",
                              value.size(), appearance_keys.size()));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      TRY_CONTEXT(read_appearance_field(i, value[i], out),
                  fmt::format("appearance `{}`", appearance_keys[i]));
    }
    return out;
  }
  if (!value.is_object()) return fail(json::invalid_type(value, "struct Appearance"));
  for (const auto& [key, member] : value.items()) {
    const auto found = std::find(appearance_keys.begin(), appearance_keys.end(), key);
    if (found == appearance_keys.end()) {
      return fail(fmt::format("unknown field `{}`, expected one of {}", key,
                              appearance_key_list()));
    }
    TRY_CONTEXT(
        read_appearance_field(std::size_t(found - appearance_keys.begin()), member, out),
        fmt::format("appearance `{}`", key));
  }
  return out;
}

Result<void> read_named(std::string_view key, const Json& value, Settings& out) {
  if (key == "appearance") {
    out.appearance = TRY(appearance_from_json(value));
  } else if (key == "theme") {
    out.theme = TRY(json::string(value));
  } else if (key == "scale") {
    out.scale = TRY(json::f64(value));
  } else if (key == "scale_manual") {
    out.scale_manual = TRY(optional_boolean(value));
  } else if (key == "width") {
    out.width = TRY(json::f64(value));
  } else if (key == "height") {
    out.height = TRY(json::f64(value));
  } else if (key == "maximized") {
    out.maximized = TRY(json::boolean(value));
  } else if (key == "layout") {
    out.layout = value;
  } else if (key == "hidden") {
    out.hidden = TRY(texts(value));
  } else if (key == "book_order") {
    out.book_order = TRY(json::string(value));
  } else if (key == "reader") {
    out.reader = value;
  } else if (key == "hidden_books") {
    out.hidden_books = TRY(texts(value));
  } else if (key == "extra_folders") {
    out.extra_folders = TRY(paths(value));
  } else if (key == "named") {
    out.named = value;
  } else if (key == "shortcuts") {
    out.shortcuts = value;
  } else if (key == "preset") {
    out.preset = TRY(json::string(value));
  } else if (key == "windows") {
    out.windows = value;
  } else {
    out.downloads_folder = TRY(optional_path(value));
  }
  return {};
}

Result<Json> path_json(const fs::path& path) {
  if (!text::is_valid_utf8(path.native())) return fail(std::string(invalid_utf8_path));
  return Json(path.native());
}

Json appearance_json(const Appearance& a) {
  Json out = Json::object();
  append(out, "accent", a.accent);
  append(out, "font", a.font);
  append(out, "size", a.size);
  append(out, "spacing", a.spacing);
  append(out, "column", a.column);
  append(out, "density", a.density);
  append(out, "numbers", a.numbers);
  append(out, "headings", a.headings);
  append(out, "strong", a.strong);
  append(out, "scrollbars", a.scrollbars);
  append(out, "animations", a.animations);
  return out;
}

Json texts_json(const std::vector<std::string>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(value);
  return out;
}

}  // namespace

bool operator==(const Settings& a, const Settings& b) {
  const bool other_keys_equal =
      std::equal(a.other_keys.begin(), a.other_keys.end(), b.other_keys.begin(),
                 b.other_keys.end(), [](const auto& x, const auto& y) {
                   return x.first == y.first && json::equal(x.second, y.second);
                 });
  return other_keys_equal && a.appearance == b.appearance && a.theme == b.theme &&
         a.scale == b.scale && a.scale_manual == b.scale_manual && a.width == b.width &&
         a.height == b.height && a.maximized == b.maximized &&
         json::equal(a.layout, b.layout) && a.hidden == b.hidden &&
         a.book_order == b.book_order && json::equal(a.reader, b.reader) &&
         a.hidden_books == b.hidden_books && a.extra_folders == b.extra_folders &&
         json::equal(a.named, b.named) && json::equal(a.shortcuts, b.shortcuts) &&
         a.preset == b.preset && json::equal(a.windows, b.windows) &&
         a.downloads_folder == b.downloads_folder;
}

bool key_may_repeat(const Json::json_pointer& object, std::string_view key) {
  if (object.empty()) return !is_named(key);
  // The appearance record's own keys never repeat; inside the free JSON
  // values (layout, reader, unknown keys...) the last value wins, as it does
  // for an unknown top-level key.
  return object.to_string() != "/appearance";
}

Result<Settings> parse_settings(std::string_view text) {
  const Json value = TRY(json::parse_strict(text, key_may_repeat));
  return settings_from_json(value);
}

Result<Settings> settings_from_json(const Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct Settings"));
  Settings out;
  for (const auto& [key, member] : value.items()) {
    if (is_named(key)) {
      TRY_CONTEXT(read_named(key, member, out), fmt::format("settings `{}`", key));
    } else {
      out.other_keys.insert_or_assign(key, member);
    }
  }
  return out;
}

Result<Json> to_json(const Settings& s) {
  Json out = Json::object();
  for (const auto& [key, value] : s.other_keys) {
    if (!is_named(key)) append(out, key, json::sorted(value));
  }
  Json folders = Json::array();
  for (const auto& folder : s.extra_folders) folders.push_back(TRY(path_json(folder)));
  Json downloads;
  if (s.downloads_folder) downloads = TRY(path_json(*s.downloads_folder));

  append(out, "appearance", appearance_json(s.appearance));
  append(out, "theme", s.theme);
  append(out, "scale", s.scale);
  append(out, "scale_manual", s.scale_manual ? Json(*s.scale_manual) : Json());
  append(out, "width", s.width);
  append(out, "height", s.height);
  append(out, "maximized", s.maximized);
  append(out, "layout", json::sorted(s.layout));
  append(out, "hidden", texts_json(s.hidden));
  append(out, "book_order", s.book_order);
  append(out, "reader", json::sorted(s.reader));
  append(out, "hidden_books", texts_json(s.hidden_books));
  append(out, "extra_folders", std::move(folders));
  append(out, "named", json::sorted(s.named));
  append(out, "shortcuts", json::sorted(s.shortcuts));
  append(out, "preset", s.preset);
  append(out, "windows", json::sorted(s.windows));
  append(out, "downloads_folder", std::move(downloads));
  return out;
}

Result<std::string> to_indented_text(const Settings& settings) {
  return json::write_indented(TRY(to_json(settings)));
}

Result<std::string> to_compact_text(const Settings& settings) {
  return json::write_compact(TRY(to_json(settings)));
}

}  // namespace settings
