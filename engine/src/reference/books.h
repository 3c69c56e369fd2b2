// The fixed table of the 92 books: their three-character codes (the USFM
// book identifiers), English names, sections and groups, and the lookup of
// any written form of a book.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace reference {

struct Book {
  std::string_view code;  // three upper-case ASCII letters or digits
  std::string_view name;  // English name
};

inline constexpr std::size_t book_count = 92;

// The books in canonical order: GEN to REV, then the deuterocanonical and
// other books up to ENO and JUB. Fixed data, never changed.
const std::array<Book, book_count>& books();

// The position (0 to 91) of `code` in the book table, compared exactly
// (case included), or nothing.
std::optional<std::size_t> position(std::string_view code);

// The book code that `text` writes: a code, a name or an abbreviation, in
// any case, with spaces, full stops and underscores ignored ("1 Kgs",
// "Gen.", "song of songs"). Nothing when no book is written so.
// The returned view is static.
std::optional<std::string_view> code(std::string_view text);

// The English name of the book `code` (compared exactly); any other text is
// returned unchanged. The view points into the table or into `code`.
std::string_view name(std::string_view code);

// The (section, group) of the book `code`; texts outside the table fall in
// ("Pre-Canonical Scriptures", "Pre-Canonical Scriptures").
std::pair<std::string_view, std::string_view> group(std::string_view code);

}  // namespace reference
