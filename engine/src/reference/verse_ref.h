// VerseRef: one verse, or one lettered part of a verse, in some verse
// numbering (the numbering is not part of the value). It is the key of every
// stored verse, note, commentary range, search hit and verse mapping.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace reference {

struct VerseRef {
  std::string book;  // book code, normally one of the 92; not checked
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;  // 0 is allowed (psalm titles in some numberings)
  std::string part;         // "a", "b"… where a numbering splits a verse

  // A whole verse: a copy of `book`, the two numbers, an empty part.
  static VerseRef make(std::string_view book, std::uint32_t chapter,
                       std::uint32_t verse) {
    return VerseRef{std::string(book), chapter, verse, {}};
  }

  // Ordered field by field: book and part as byte strings, chapter and verse
  // as numbers. This is not canonical book order ("1CH" < "GEN").
  auto operator<=>(const VerseRef&) const = default;
};

// The JSON form {"book", "chapter", "verse", "part"}, keys in that order.
Json to_json(const VerseRef& ref);

// Reads a VerseRef from an object with the four keys (any order, others
// ignored) or from an array of the four values in field order. A failure
// carries the JSON reader's description, for example "missing field `part`"
// or "invalid length 3, expected struct VerseRef with 4 elements".
// A key given twice cannot reach this function: the strict JSON reader
// refuses such a text before a value is built.
[[nodiscard]] Result<VerseRef> verse_ref_from_json(const Json& value);

}  // namespace reference
