// The note record: every personal note of the user (study notes, topics,
// highlight labels, journal entries, bookmarks and highlights) is one Item,
// stored as compact JSON text. This header gives the record, its JSON form
// and the two record helpers; the store that keeps records is notes.h.
//
// Items are plain values: any thread may use its own copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "reference/verse_ref.h"

namespace notes {

// The six kinds of note, compared exactly (case matters).
inline constexpr std::array<std::string_view, 6> note_kinds{
    "study", "topic", "label", "journal", "bookmark", "highlight"};

// Whether `kind` is one of note_kinds.
bool is_note_kind(std::string_view kind);

// Whether `id` is a UUID in one of its standard text forms: 36 characters
// with hyphens, 32 hexadecimal digits, the hyphenated form in braces, or the
// hyphenated form after "urn:uuid:"; digits in either case, any version.
bool is_uuid(std::string_view id);

// The editor document of a new note: {"content":[{"type":"paragraph"}],
// "type":"doc"}.
Json empty_document();

struct Item {
  std::string id;      // a UUID text (is_uuid), kept exactly as received
  std::string kind;    // one of note_kinds once stored
  std::string title;   // may be empty
  std::string folder;  // the folder that groups the note; may be empty
  std::string scheme;  // verse numbering of `passage` ("eng" for new notes)
  std::optional<reference::VerseRef> passage;  // the verse the note belongs to
  Json document;               // the editor's document tree; null when absent
  std::string html;            // the rendered HTML, cleaned on every save
  std::string color;           // not checked; "#ffe08a" for new notes
  std::string label;           // may be empty
  std::uint64_t changed = 0;   // last write, milliseconds since 1970 (UTC)
  std::uint64_t revision = 0;  // 0 until first stored; each save adds 1
  bool deleted = false;        // deleted notes stay stored

  // A new, never stored note of `kind` (not checked): a fresh random
  // (version 4) UUID in lower-case hyphenated form, scheme "eng", colour
  // "#ffe08a", the empty document, everything else empty, zero or false.
  static Item make(std::string kind);

  // Whether the note belongs to `ref` as numbered in `scheme`. A note
  // without a passage matches nothing. When the note's own scheme is
  // `scheme` (byte for byte) the passage is compared directly, without
  // looking the name up; otherwise the passage is mapped from the note's
  // scheme into `scheme` and any mapped verse equal to `ref` matches. A
  // scheme that cannot be looked up means no match (not an error).
  bool matches(std::string_view scheme, const reference::VerseRef& ref) const;

  bool operator==(const Item&) const = default;
};

// The JSON form: an object with all thirteen keys in declared order; an
// absent passage and an absent document are null; the document's objects
// have their members in ascending byte order of names.
Json to_json(const Item& item);
// The same, moving the texts out of `item`.
Json to_json(Item&& item);

// The stored body: to_json written as compact JSON (no spaces).
std::string body_text(const Item& item);
// The same with the document's text given: write_compact_sorted(item.document).
std::string body_text(const Item& item, std::string_view document);

// Reads an Item from its JSON form. Keys may come in any order and unknown
// keys are ignored; a missing key fails with "missing field `{key}`" naming
// the first missing key in declared order, except that a missing passage or
// document reads as absent (null) and a missing html as empty. An array of
// the thirteen values in declared order is read as well; another length
// fails with "invalid length {n}, expected struct Item with 13 elements".
// Any other value fails as "invalid type: {what}, expected struct Item".
[[nodiscard]] Result<Item> item_from_json(const Json& value);

// Parses `text` strictly (a member named twice is refused with
// "duplicate field `{key}`") and reads it with item_from_json. A summary in
// the store's own compact form is read by a direct scanner, several times
// faster, with the same result.
[[nodiscard]] Result<Item> item_from_text(std::string_view text);

}  // namespace notes
