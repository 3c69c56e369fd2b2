/*
 * Converts notes between the Item record, JSON values and compact JSON text, and checks kinds, ids
 * and passages. Two writers, to_json and body_text, must give the same text, so both follow the
 * order of the field table and both sort the keys of the document. Reading text tries a strict
 * scanner for the short summary form first and falls back to the general parser and the field
 * table. A field added to the record therefore has to be added to the table and both writers, and
 * to the scanner if summaries carry it.
 */
#include "notes/item.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "json/record.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "text/number.h"
#include "text/unicode.h"
#include "uuid/uuid.h"
#include "versification/scheme.h"

namespace notes {
namespace {

// The record's fields in declared order, which is also the stored order.
constexpr json::Field<Item> item_fields[] = {
    {"id", json::into<&Item::id>},
    {"kind", json::into<&Item::kind>},
    {"title", json::into<&Item::title>},
    {"folder", json::into<&Item::folder>},
    {"scheme", json::into<&Item::scheme>},
    {"passage", json::into<&Item::passage, reference::verse_ref_from_json>,
     json::optional},
    {"document", json::into<&Item::document>, json::optional},
    {"html", json::into<&Item::html>, json::optional},
    {"color", json::into<&Item::color>},
    {"label", json::into<&Item::label>},
    {"changed", json::into<&Item::changed>},
    {"revision", json::into<&Item::revision>},
    {"deleted", json::into<&Item::deleted>},
};
// Must stay constexpr, as item_from_json passes it as a template argument.
constexpr json::RecordForm item_form{.type = "struct Item", .fields = item_fields};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for an empty text, so the caller checks the length first.
bool all_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_hex);
}

// 8-4-4-4-12 hexadecimal digits separated by hyphens.
bool is_hyphenated_uuid(std::string_view text) {
  // With the length fixed at 36, hyphens at 8, 13, 18 and 23 leave exactly the groups 8-4-4-4-12,
  // the last one being places 24 to 35.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

bool is_note_kind(std::string_view kind) {
  return std::find(note_kinds.begin(), note_kinds.end(), kind) != note_kinds.end();
}

// Takes four spellings: 32 bare digits, the hyphenated form, that form in braces (36 + 2 = 38
// characters), and that form after a lower-case urn prefix. Only the shape is checked, so version
// and variant digits may be anything.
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
  // Content goes in before type, which is already the sorted key order the writers produce.
  document["content"] = Json::array({paragraph});
  document["type"] = "doc";
  return document;
}

// The kind is stored as given; is_note_kind is not consulted here.
Item Item::make(std::string kind) {
  Item item;
  item.id = uuid::random_uuid();
  item.kind = std::move(kind);
  item.scheme = "eng";
  item.document = empty_document();
  item.color = "#ffe08a";
  return item;
}

// Equal scheme names compare the verses directly, without looking the scheme up. Otherwise the
// note's passage is mapped into the asked scheme, which can give several verses, and one equal to
// ref is enough. A note without a passage, or a scheme that is not found, never matches.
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

// The temporary copy selects the overload below, which moves the fields out; the caller's item
// stays whole.
Json to_json(const Item& item) { return to_json(Item(item)); }

Json to_json(Item&& item) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(std::size(item_fields));
  members.emplace("id", std::move(item.id));
  members.emplace("kind", std::move(item.kind));
  members.emplace("title", std::move(item.title));
  members.emplace("folder", std::move(item.folder));
  members.emplace("scheme", std::move(item.scheme));
  members.emplace("passage", item.passage ? reference::to_json(*item.passage) : Json());
  // body_text writes the document with sorted keys, so the keys are sorted here too, or the two
  // outputs would differ.
  json::sort_keys(item.document);
  members.emplace("document", std::move(item.document));
  members.emplace("html", std::move(item.html));
  members.emplace("color", std::move(item.color));
  members.emplace("label", std::move(item.label));
  members.emplace("changed", item.changed);
  members.emplace("revision", item.revision);
  members.emplace("deleted", item.deleted);
  return out;
}

namespace {

// A text as the compact writer writes it: invalid UTF-8 as U+FFFD.
void append_text(std::string& out, std::string_view value) {
  // Valid text, the usual case, is appended without making a repaired copy.
  if (text::is_valid_utf8(value)) {
    json::append_string(out, value);
  } else {
    json::append_string(out, text::to_valid_utf8(value));
  }
}

// Starts with a comma, so it cannot write the first member; body_text writes id by hand. The key
// is not escaped and must need no escaping.
void append_member(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  append_text(out, value);
}

}  // namespace

// Written member by member, byte for byte as write_compact(to_json(item))
// writes it, without copying the note's text and document first.
std::string body_text(const Item& item) {
  return body_text(item, json::write_compact_sorted(item.document));
}

// The document is inserted unchecked: it must already be compact JSON with sorted keys, as
// write_compact_sorted gives it.
std::string body_text(const Item& item, std::string_view document) {
  std::string out;
  // The 512 covers keys, numbers and short fields; a longer result merely grows the string.
  out.reserve(document.size() + item.html.size() + item.title.size() + 512);
  out += "{\"id\":";
  append_text(out, item.id);
  append_member(out, "kind", item.kind);
  append_member(out, "title", item.title);
  append_member(out, "folder", item.folder);
  append_member(out, "scheme", item.scheme);
  out += ",\"passage\":";
  out += item.passage ? json::write_compact(reference::to_json(*item.passage)) : "null";
  out += ",\"document\":";
  out += document;
  append_member(out, "html", item.html);
  append_member(out, "color", item.color);
  append_member(out, "label", item.label);
  out += ",\"changed\":";
  out += std::to_string(item.changed);
  out += ",\"revision\":";
  out += std::to_string(item.revision);
  out += ",\"deleted\":";
  out += item.deleted ? "true}" : "false}";
  return out;
}

Result<Item> item_from_json(const Json& value) {
  return json::read_record<item_form>(value);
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

  // The chain of || runs left to right and stops at the first mismatch, each step moving at_ past
  // what it read. A full body fails at the color key, because its document member comes there, and
  // goes to the general reader. So does text with anything after the closing brace, even a
  // newline.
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
  // Moves at_ only on a match, so boolean and passage can try a second spelling from the same
  // place.
  bool literal(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  bool string(std::string& out) {
    if (!literal("\"")) return false;
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      // Without the unsigned cast, bytes of multi-byte characters could be negative where char is
      // signed and be refused as control characters.
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20 || c == '\\') return false;
      ++at_;
    }
    // The text ended before a closing quote.
    if (at_ == text_.size()) return false;
    const std::string_view content = text_.substr(begin, at_ - begin);
    if (!text::is_valid_utf8(content)) return false;
    out.assign(content);
    ++at_;
    return true;
  }

  template <class Number>
  bool number(Number& out) {
    // Takes digits only: "0" passes, "007" and "-1" do not, and "12.5" stops after 12 so that the
    // next literal fails on the point. The range is tested before the cast, which would otherwise
    // change a value too large for the field.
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
    // The assignment yields true, so this both stores and returns it.
    if (literal("true")) return out = true;
    out = false;
    return literal("false");
  }

  bool passage(std::optional<reference::VerseRef>& out) {
    if (literal("null")) return true;
    // Filled locally, so a passage that fails halfway leaves out untouched.
    reference::VerseRef ref;
    if (!literal("{\"book\":") || !string(ref.book) || !literal(",\"chapter\":") ||
        !number(ref.chapter) || !literal(",\"verse\":") || !number(ref.verse) ||
        !literal(",\"part\":") || !string(ref.part) || !literal("}")) {
      return false;
    }
    out = std::move(ref);
    return true;
  }

  // A view of the caller's text, which must outlive the scanner; the item's strings are copies.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Result<Item> item_from_text(std::string_view text) {
  if (std::optional<Item> summary = SummaryScanner(text).scan())
    return *std::move(summary);
  // TRY hands a parse error back to the caller.
  const Json value = TRY(json::parse_strict(text));
  return item_from_json(value);
}

}  // namespace notes
