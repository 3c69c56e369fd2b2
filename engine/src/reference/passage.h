// Passage: what a user typed to name a place, such as "John 3:16" or
// "Gen 1:1-3", and the reading of such text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace reference {

struct Passage {
  std::string book;           // always one of the 92 codes
  std::uint32_t chapter = 1;  // never 0
  std::optional<std::uint32_t> verse;
  std::optional<std::uint32_t> end_verse;  // only with a verse, never below it

  bool operator==(const Passage&) const = default;
};

// The JSON form {"book", "chapter", "verse", "end_verse"}, absent numbers as
// null.
Json to_json(const Passage& passage);

// Reads a typed reference: a book (code, name or abbreviation), a chapter,
// and optionally a verse after a colon or a space and an end verse after a
// hyphen. No numbering is consulted, so "Psalms 200:1" reads. Fails with
// "Invalid scripture reference: {text}", "Unknown book: {book as typed}",
// a number-reading sentence, or "Invalid reference range" (a chapter of 0
// or an end verse before the verse). Safe from any thread.
[[nodiscard]] Result<Passage> parse(std::string_view typed);

}  // namespace reference
