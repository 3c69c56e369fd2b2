/*
 * Converts between a Settings record and its JSON form, in both directions. Reading is driven by
 * two constexpr field tables, one for the appearance and one for the whole record; writing is
 * spelled out key by key in the same order. Text passes through the strict parser and then the
 * tables, while both text writers go through to_json. The settings table also decides which
 * top-level keys count as named, for the duplicate policy and for leaving out clashing extra keys.
 * A new field therefore has to be added to its table, to the writer and, for Settings, to the
 * comparison.
 */
#include "settings/settings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "json/record.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "text/unicode.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using Members = Json::object_t::Container;

// Appends a member without the linear key search of the ordered object;
// the caller guarantees that `key` is new.
void append(Json& object, std::string key, Json value) {
  // The cast to the underlying vector picks its plain emplace_back. A key that is already present
  // would end up in the object twice, since nothing looks for it here.
  static_cast<Members&>(object.get_ref<Json::object_t&>())
      .emplace_back(std::move(key), std::move(value));
}

// The appearance keys, in the order they are written and in which an
// appearance array gives its values. Every key is optional; a key of its
// own only.
constexpr json::Field<Appearance> appearance_fields[] = {
    {"accent", json::into<&Appearance::accent>, json::optional},
    {"font", json::into<&Appearance::font>, json::optional},
    {"size", json::into<&Appearance::size>, json::optional},
    {"spacing", json::into<&Appearance::spacing>, json::optional},
    {"column", json::into<&Appearance::column>, json::optional},
    {"density", json::into<&Appearance::density>, json::optional},
    {"numbers", json::into<&Appearance::numbers>, json::optional},
    {"headings", json::into<&Appearance::headings>, json::optional},
    {"strong", json::into<&Appearance::strong>, json::optional},
    {"scrollbars", json::into<&Appearance::scrollbars>, json::optional},
    {"animations", json::into<&Appearance::animations>, json::optional},
};
// Because an array is matched to the fields by position, reordering the table changes what a
// stored array means: ["#a1b2c3", "Noto Sans"] sets accent and font.
constexpr json::RecordForm appearance_form{.type = "struct Appearance",
                                           .fields = appearance_fields,
                                           .array = json::Array::LeadingAtMost,
                                           .other_keys = json::OtherKeys::Refused,
                                           .context = "appearance"};

// Serves as the converter of the appearance entry in the settings table, so an error inside the
// appearance fails the read of the whole record.
Result<Appearance> appearance_from_json(const Json& value) {
  return json::read_record<appearance_form>(value);
}

// The named top-level keys, in the order they are written. Every key is
// optional; any other key is kept in other_keys.
constexpr json::Field<Settings> settings_fields[] = {
    {"appearance", json::into<&Settings::appearance, appearance_from_json>,
     json::optional},
    {"theme", json::into<&Settings::theme>, json::optional},
    {"scale", json::into<&Settings::scale>, json::optional},
    {"scale_manual", json::into<&Settings::scale_manual>, json::optional},
    {"width", json::into<&Settings::width>, json::optional},
    {"height", json::into<&Settings::height>, json::optional},
    {"maximized", json::into<&Settings::maximized>, json::optional},
    {"layout", json::into<&Settings::layout>, json::optional},
    {"hidden", json::into<&Settings::hidden>, json::optional},
    {"book_order", json::into<&Settings::book_order>, json::optional},
    {"reader", json::into<&Settings::reader>, json::optional},
    {"hidden_books", json::into<&Settings::hidden_books>, json::optional},
    {"extra_folders", json::into<&Settings::extra_folders>, json::optional},
    {"named", json::into<&Settings::named>, json::optional},
    {"shortcuts", json::into<&Settings::shortcuts>, json::optional},
    {"preset", json::into<&Settings::preset>, json::optional},
    {"windows", json::into<&Settings::windows>, json::optional},
    {"downloads_folder", json::into<&Settings::downloads_folder>, json::optional},
};

// Receives the keys that the settings table does not name. Assigning instead of inserting lets a
// later value replace an earlier one.
void keep_other_key(const std::string& key, const Json& value, Settings& out) {
  out.other_keys.insert_or_assign(key, value);
}

constexpr json::RecordForm settings_form{.type = "struct Settings",
                                         .fields = settings_fields,
                                         .array = json::Array::Refused,
                                         .other_keys = json::OtherKeys::Kept,
                                         .keep = keep_other_key,
                                         .context = "settings"};

// Compares whole names exactly, by a linear scan of the eighteen entries.
bool is_named(std::string_view key) {
  return std::any_of(std::begin(settings_fields), std::end(settings_fields),
                     [key](const auto& field) { return field.name == key; });
}

// Checks the bytes before they enter a Json value, so that a bad path becomes an ordinary error
// here and does not surface when the text is written. The path is otherwise kept byte for byte.
Result<Json> path_json(const fs::path& path) {
  if (!text::is_valid_utf8(path.native())) return fail(std::string(invalid_utf8_path));
  return Json(path.native());
}

// The keys are distinct and the object starts empty, which is what append requires. Their order
// has to stay that of appearance_fields.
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

// Starts as an array, so an empty list is written as [] and not as null, which the reader would
// refuse for a list.
Json texts_json(const std::vector<std::string>& values) {
  Json out = Json::array();
  for (const auto& value : values) out.push_back(value);
  return out;
}

}  // namespace

bool operator==(const Settings& a, const Settings& b) {
  // The map's own comparison would use the JSON library's ==, under which 1 equals 1.0. Both maps
  // are sorted by key, so equal ones line up entry by entry, and passing both end iterators makes
  // maps of different sizes unequal.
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
  // An empty pointer means the settings object itself. There "theme" may not repeat but "zz" may;
  // at "/appearance" no key may, and at "/layout/grid" every key may.
  if (object.empty()) return !is_named(key);
  // The appearance record's own keys never repeat; inside the free JSON
  // values (layout, reader, unknown keys...) the last value wins, as it does
  // for an unknown top-level key.
  return object.to_string() != "/appearance";
}

Result<Settings> parse_settings(std::string_view text) {
  // The duplicate policy has to act during parsing, because a parsed object no longer shows that a
  // key was given twice.
  const Json value = TRY(json::parse_strict(text, key_may_repeat));
  return settings_from_json(value);
}

// Checks types and keys but not the rules for values: a scale of 7 is read as 7. Callers run
// repair or the strict check afterwards.
Result<Settings> settings_from_json(const Json& value) {
  return json::read_record<settings_form>(value);
}

Result<Json> to_json(const Settings& s) {
  Json out = Json::object();
  for (const auto& [key, value] : s.other_keys) {
    // Without this test an entry such as other_keys["theme"] would be appended next to the real
    // theme, giving two members with one name.
    if (!is_named(key)) append(out, key, json::sorted(value));
  }
  // Paths are the only fields here whose conversion can fail; the first bad one ends the function
  // with its error and no partial object is returned.
  Json folders = Json::array();
  for (const auto& folder : s.extra_folders) folders.push_back(TRY(path_json(folder)));
  // Stays null when no folder is set, which reads back as an absent value.
  Json downloads;
  if (s.downloads_folder) downloads = TRY(path_json(*s.downloads_folder));

  append(out, "appearance", appearance_json(s.appearance));
  append(out, "theme", s.theme);
  append(out, "scale", s.scale);
  // Null keeps "not decided" apart from a chosen false.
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
