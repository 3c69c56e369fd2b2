#include "notes/item.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/reading.h"
#include "versification/scheme.h"

namespace notes {
namespace {

// The record's keys in declared order, which is also the stored order.
constexpr std::array<std::string_view, 13> fields{
    "id",       "kind", "title", "folder", "scheme",  "passage", "document",
    "html",     "color", "label", "changed", "revision", "deleted"};
constexpr std::size_t passage_field = 5;
constexpr std::size_t document_field = 6;
constexpr std::size_t html_field = 7;

constexpr std::string_view expected_struct = "struct Item";
constexpr std::string_view expected_length = "struct Item with 13 elements";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) { return std::all_of(text.begin(), text.end(), is_hex); }

// 8-4-4-4-12 hexadecimal digits separated by hyphens.
bool is_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

Result<void> read_field(std::size_t index, const Json& value, Item& item) {
  switch (index) {
    case 0:
      item.id = TRY(json::string(value));
      break;
    case 1:
      item.kind = TRY(json::string(value));
      break;
    case 2:
      item.title = TRY(json::string(value));
      break;
    case 3:
      item.folder = TRY(json::string(value));
      break;
    case 4:
      item.scheme = TRY(json::string(value));
      break;
    case passage_field:
      if (value.is_null()) {
        item.passage.reset();
      } else {
        item.passage = TRY(reference::verse_ref_from_json(value));
      }
      break;
    case document_field:
      item.document = value;
      break;
    case html_field:
      item.html = TRY(json::string(value));
      break;
    case 8:
      item.color = TRY(json::string(value));
      break;
    case 9:
      item.label = TRY(json::string(value));
      break;
    case 10:
      item.changed = TRY(json::u64(value));
      break;
    case 11:
      item.revision = TRY(json::u64(value));
      break;
    default:
      item.deleted = TRY(json::boolean(value));
      break;
  }
  return {};
}

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == key) return i;
  }
  return std::nullopt;
}

// A copy of `value` whose objects, at every depth, list their members in
// ascending byte order of names.
Json sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(sorted_members(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const std::pair<const std::string, Json>*> members;
  members.reserve(value.size());
  for (const auto& member : value.get_ref<const Json::object_t&>()) {
    members.push_back(&member);
  }
  std::sort(members.begin(), members.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  Json out = Json::object();
  for (const auto* member : members) {
    out.get_ref<Json::object_t&>().emplace(member->first, sorted_members(member->second));
  }
  return out;
}

std::string new_uuid() {
  std::random_device source;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = (word >> (8 * j)) & 0xFF;
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace

bool is_note_kind(std::string_view kind) {
  return std::find(note_kinds.begin(), note_kinds.end(), kind) != note_kinds.end();
}

bool is_uuid(std::string_view id) {
  if (id.size() == 32) return all_hex(id);
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') {
    return is_hyphenated_uuid(id.substr(1, 36));
  }
  constexpr std::string_view urn = "urn:uuid:";
  if (id.starts_with(urn)) return is_hyphenated_uuid(id.substr(urn.size()));
  return is_hyphenated_uuid(id);
}

Json empty_document() {
  Json paragraph = Json::object();
  paragraph["type"] = "paragraph";
  Json document = Json::object();
  document["content"] = Json::array({paragraph});
  document["type"] = "doc";
  return document;
}

Item Item::make(std::string kind) {
  Item item;
  item.id = new_uuid();
  item.kind = std::move(kind);
  item.scheme = "eng";
  item.document = empty_document();
  item.color = "#ffe08a";
  return item;
}

bool Item::matches(std::string_view asked_scheme, const reference::VerseRef& ref) const {
  if (!passage) return false;
  if (scheme == asked_scheme) return *passage == ref;
  const auto own = versification::Scheme::standard(scheme);
  if (!own) return false;
  const auto asked = versification::Scheme::standard(asked_scheme);
  if (!asked) return false;
  const std::vector<reference::VerseRef> mapped = (*own)->map_to(*passage, **asked);
  return std::find(mapped.begin(), mapped.end(), ref) != mapped.end();
}

Json to_json(const Item& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["kind"] = item.kind;
  out["title"] = item.title;
  out["folder"] = item.folder;
  out["scheme"] = item.scheme;
  out["passage"] = item.passage ? reference::to_json(*item.passage) : Json();
  out["document"] = sorted_members(item.document);
  out["html"] = item.html;
  out["color"] = item.color;
  out["label"] = item.label;
  out["changed"] = item.changed;
  out["revision"] = item.revision;
  out["deleted"] = item.deleted;
  return out;
}

std::string body_text(const Item& item) {
  // Invalid UTF-8 cannot reach a record: every text of one comes from the
  // JSON reader, which refuses it. Replacing rather than throwing keeps this
  // function total all the same.
  return to_json(item).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Item> item_from_json(const Json& value) {
  Item item;
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      return fail(fmt::format("invalid length {}, expected {}", value.size(),
                              expected_length));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) TRY(read_field(i, value[i], item));
    return item;
  }
  if (!value.is_object()) return fail(json::invalid_type(value, expected_struct));
  std::array<bool, fields.size()> seen{};
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    const auto index = field_index(key);
    if (!index) continue;
    if (seen[*index]) return fail(fmt::format("duplicate field `{}`", key));
    seen[*index] = true;
    TRY(read_field(*index, member, item));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i] || i == passage_field || i == document_field || i == html_field) continue;
    return fail(fmt::format("missing field `{}`", fields[i]));
  }
  return item;
}

Result<Item> item_from_text(std::string_view text) {
  const Json value = TRY(json::parse_strict(text));
  return item_from_json(value);
}

}  // namespace notes
