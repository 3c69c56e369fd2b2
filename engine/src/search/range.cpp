/*
 * Turns a range text into a list of book and chapter spans, and tests single records against that
 * list. Parsing first cleans and trims the text and tries it as one preset; only when that fails
 * is it cut into pieces, each of which appends its entries to one shared Range. The first piece
 * that fails ends the parse, and the entries gathered so far are dropped. An empty entry list
 * means no limit, so a piece that adds nothing has to be an error.
 */
#include "search/range.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "reference/books.h"
#include "reference/passage.h"
#include "text/number.h"
#include "text/unicode.h"

namespace search {
namespace {

constexpr std::string_view empty_piece =
    "Invalid custom range: enter books or chapters, for example Gen–Deut, Matt 5–7";

// The presets made of whole books: a section or group name of the book
// table. Fixed data, never changed.
constexpr std::array<std::string_view, 6> book_groups = {"Torah",
                                                         "Tanakh",
                                                         "Wisdom",
                                                         "Foretelling",
                                                         "Apostolic Writings",
                                                         "Pre-Canonical Scriptures"};

RangeEntry whole_book(std::string_view code) {
  return RangeEntry{std::string(code), 0, last_chapter};
}

// No value means "not a preset" and sends the caller on to the custom syntax; an empty Range is a
// real answer, the one for "Whole Bible".
std::optional<Range> preset(std::string_view text, const reference::VerseRef& current) {
  if (text == "Whole Bible") return Range{};
  if (text == "One book") return Range{{whole_book(current.book)}};
  if (text == "Current chapter") {
    return Range{{RangeEntry{current.book, current.chapter, current.chapter}}};
  }
  if (std::ranges::find(book_groups, text) == book_groups.end()) return std::nullopt;
  Range range;
  for (const reference::Book& book : reference::books()) {
    const auto [section, group] = reference::group(book.code);
    // A name may match at either level, so one book can belong to both "Torah" and "Tanakh".
    if (section == text || group == text) range.entries.push_back(whole_book(book.code));
  }
  return range;
}

// `text` with every en dash and em dash written as "-".
std::string with_hyphens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // Each dash takes three bytes in UTF-8, hence the step of 3 below. Comparing the full sequence
    // byte by byte cannot match inside another character, because the input is valid UTF-8.
    if (text.substr(at).starts_with("\u2013") || text.substr(at).starts_with("\u2014")) {
      out += '-';
      at += 3;
    } else {
      out += text[at++];
    }
  }
  return out;
}

// Empty pieces are kept, so "Gen,,Rev" gives "Gen", "" and "Rev", and an empty text gives one
// empty piece. The views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of(separators, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

Result<void> add_piece(std::string_view raw, Range& range) {
  const std::string_view piece = text::trim(raw);
  if (piece.empty()) return fail(std::string(empty_piece));
  // The whole piece is tried as a book before any cut at hyphens, so a book name holding a hyphen
  // would stay in one part.
  if (const auto code = reference::code(piece)) {
    range.entries.push_back(whole_book(*code));
    return {};
  }

  std::vector<std::string_view> parts = split(piece, "-");
  for (std::string_view& part : parts) part = text::trim(part);
  // The piece is quoted after its dashes were replaced: "Matt 5–7–9" is reported as "Matt 5-7-9".
  const auto invalid = [&] {
    return fail(fmt::format("Invalid custom range: {}", piece));
  };
  if (parts.size() > 2) return invalid();

  if (parts.size() == 2) {
    const auto first = reference::code(parts[0]);
    const auto last = reference::code(parts[1]);
    // Unless both ends are books, the piece falls through to the chapter reading. "Gen 1-Exod"
    // does so and then fails on its end chapter.
    if (first && last) {
      // The dereferences rely on every code that reference::code returns having a position in the
      // book table.
      const std::size_t from = *reference::position(*first);
      const std::size_t to = *reference::position(*last);
      if (from > to) return fail("Invalid custom range: books are reversed");
      for (std::size_t at = from; at <= to; ++at) {
        range.entries.push_back(whole_book(reference::books()[at].code));
      }
      return {};
    }
  }

  const auto passage = reference::parse(parts[0]);
  if (!passage) return invalid();
  // This comes before the end is read, so "Matt 5:3-7" is refused for its verse and 7 is never
  // taken as a chapter.
  if (passage->verse) return fail("Custom ranges use whole chapters; use Matt 5–7");
  if (parts.size() == 1) {
    range.entries.push_back(
        RangeEntry{passage->book, passage->chapter, passage->chapter});
    return {};
  }
  // The end must fit 32 bits: 4294967295 is accepted and equals last_chapter, while 4294967296
  // fails.
  const auto end = text::parse_u32(parts[1]);
  if (!end) return fail(fmt::format("Invalid end chapter: {}", piece));
  if (*end < passage->chapter) return fail("Invalid custom range: chapters are reversed");
  range.entries.push_back(RangeEntry{passage->book, passage->chapter, *end});
  return {};
}

}  // namespace

Result<Range> Range::parse(std::string_view text, const reference::VerseRef& current) {
  // A range text comes from outside; bytes that are not UTF-8 only make it a
  // range that fails to read.
  const std::string valid = text::to_valid_utf8(text);
  const std::string_view trimmed = text::trim(valid);
  // Presets are matched before the dashes are replaced and the text is split; otherwise
  // "Pre-Canonical Scriptures" would be cut at its hyphen.
  if (auto range = preset(trimmed, current)) return std::move(*range);

  // Held in a named string because the pieces below are views into it.
  const std::string custom = with_hyphens(trimmed);
  Range range;
  for (const std::string_view piece : split(custom, ",;")) TRY(add_piece(piece, range));
  return range;
}

bool Range::keeps(std::string_view book, std::uint32_t chapter) const {
  if (entries.empty()) return true;
  return std::ranges::any_of(entries, [&](const RangeEntry& entry) {
    return entry.book == book && entry.first_chapter <= chapter &&
           chapter <= entry.last_chapter;
  });
}

}  // namespace search
