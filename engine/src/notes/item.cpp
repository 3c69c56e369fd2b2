#include "notes/item.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/reading.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "notes/uuid.h"
#include "text/number.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace notes {
namespace {

// The record's keys in declared order, which is also the stored order.
constexpr std::array<std::string_view, 13> fields{
    "id",   "kind",  "title", "folder",  "scheme",   "passage", "document",
    "html", "color", "label", "changed", "revision", "deleted"};
constexpr std::size_t passage_field = 5;
constexpr std::size_t document_field = 6;
constexpr std::size_t html_field = 7;

constexpr std::string_view expected_struct = "struct Item";
constexpr std::string_view expected_length = "struct Item with 13 elements";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_hex);
}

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
  item.id = random_uuid();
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

Json to_json(const Item& item) { return to_json(Item(item)); }

Json to_json(Item&& item) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(fields.size());
  members.emplace("id", std::move(item.id));
  members.emplace("kind", std::move(item.kind));
  members.emplace("title", std::move(item.title));
  members.emplace("folder", std::move(item.folder));
  members.emplace("scheme", std::move(item.scheme));
  members.emplace("passage", item.passage ? reference::to_json(*item.passage) : Json());
  members.emplace("document", json::sorted(item.document));
  members.emplace("html", std::move(item.html));
  members.emplace("color", std::move(item.color));
  members.emplace("label", std::move(item.label));
  members.emplace("changed", item.changed);
  members.emplace("revision", item.revision);
  members.emplace("deleted", item.deleted);
  return out;
}

std::string body_text(const Item& item) { return json::write_compact(to_json(item)); }

Result<Item> item_from_json(const Json& value) {
  Item item;
  if (value.is_array()) {
    if (value.size() != fields.size()) {
      return fail(
          fmt::format("invalid length {}, expected {}", value.size(), expected_length));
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

namespace {

// Reads the store's own compact summary form, the one text the lists read
// thousands of times: the eleven keys in declared order, strings without
// escapes or control characters, plain decimal numbers. Anything else, or
// anything the general reader might read differently, gives nothing and is
// left to the general reader, so both always agree.
class SummaryScanner {
 public:
  explicit SummaryScanner(std::string_view text) : text_(text) {}

  std::optional<Item> scan() {
    Item item;
    if (!literal("{\"id\":") || !string(item.id) || !literal(",\"kind\":") ||
        !string(item.kind) || !literal(",\"title\":") || !string(item.title) ||
        !literal(",\"folder\":") || !string(item.folder) || !literal(",\"scheme\":") ||
        !string(item.scheme) || !literal(",\"passage\":") || !passage(item.passage) ||
        !literal(",\"color\":") || !string(item.color) || !literal(",\"label\":") ||
        !string(item.label) || !literal(",\"changed\":") || !number(item.changed) ||
        !literal(",\"revision\":") || !number(item.revision) ||
        !literal(",\"deleted\":") || !boolean(item.deleted) || !literal("}") ||
        at_ != text_.size()) {
      return std::nullopt;
    }
    return item;
  }

 private:
  bool literal(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  bool string(std::string& out) {
    if (!literal("\"")) return false;
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20 || c == '\\') return false;
      ++at_;
    }
    if (at_ == text_.size()) return false;
    const std::string_view content = text_.substr(begin, at_ - begin);
    if (!text::is_valid_utf8(content)) return false;
    out.assign(content);
    ++at_;
    return true;
  }

  template <class Number>
  bool number(Number& out) {
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::string_view digits = text_.substr(begin, at_ - begin);
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    const auto value = text::parse_u64(digits);
    if (!value || *value > std::numeric_limits<Number>::max()) return false;
    out = static_cast<Number>(*value);
    return true;
  }

  bool boolean(bool& out) {
    if (literal("true")) return out = true;
    out = false;
    return literal("false");
  }

  bool passage(std::optional<reference::VerseRef>& out) {
    if (literal("null")) return true;
    reference::VerseRef ref;
    if (!literal("{\"book\":") || !string(ref.book) || !literal(",\"chapter\":") ||
        !number(ref.chapter) || !literal(",\"verse\":") || !number(ref.verse) ||
        !literal(",\"part\":") || !string(ref.part) || !literal("}")) {
      return false;
    }
    out = std::move(ref);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Result<Item> item_from_text(std::string_view text) {
  if (std::optional<Item> summary = SummaryScanner(text).scan())
    return *std::move(summary);
  const Json value = TRY(json::parse_strict(text));
  return item_from_json(value);
}

}  // namespace notes
