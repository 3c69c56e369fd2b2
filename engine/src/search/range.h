// Range: the part of a module a search keeps, a list of books and chapter
// spans read from the range text of a search ("Torah", "Current chapter",
// "Gen–Deut, Matt 5–7"). Reading a range touches no file and keeps no state;
// it is safe from any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "reference/verse_ref.h"

namespace search {

// The highest chapter number; a whole book spans chapters 0 to it.
inline constexpr std::uint32_t last_chapter = std::numeric_limits<std::uint32_t>::max();

// The chapters first_chapter to last_chapter (both kept) of one book.
struct RangeEntry {
  std::string book;  // a book code, or whatever the current reference's book holds
  std::uint32_t first_chapter = 0;
  std::uint32_t last_chapter = 0;

  bool operator==(const RangeEntry&) const = default;
};

struct Range {
  // In the order produced; repeats and overlaps are harmless. Empty means
  // no limit: every record is kept, dictionary entries (which have no book)
  // included.
  std::vector<RangeEntry> entries;

  // Reads a range text, white space at both ends ignored. The presets,
  // compared exactly: "Whole Bible" (no limit), "One book" and "Current
  // chapter" (the book, or the chapter, of `current`), and "Torah",
  // "Tanakh", "Wisdom", "Foretelling", "Apostolic Writings" and
  // "Pre-Canonical Scriptures" (every whole book of that section or group,
  // in book order). Any other text is a list of pieces separated by "," or
  // ";", each a book ("Gen"), a span of books ("Gen–Deut"), a chapter
  // ("Matt 5") or a span of chapters of one book ("Matt 5–7"); en and em
  // dashes count as hyphens. The first bad piece fails the whole text with
  // one of: "Invalid custom range: enter books or chapters, for example
  // Gen–Deut, Matt 5–7", "Invalid custom range: {piece}", "Invalid custom
  // range: books are reversed", "Custom ranges use whole chapters; use Matt
  // 5–7", "Invalid end chapter: {piece}", "Invalid custom range: chapters
  // are reversed". Chapters are not checked against any numbering.
  [[nodiscard]] static Result<Range> parse(std::string_view text,
                                           const reference::VerseRef& current);

  // Whether a record of `book` and `chapter` is kept: always with no
  // limit, else when some entry has that book (byte for byte) and a span
  // holding the chapter.
  bool keeps(std::string_view book, std::uint32_t chapter) const;

  bool operator==(const Range&) const = default;
};

}  // namespace search
