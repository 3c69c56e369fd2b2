// Reference targets, book codes and the completion of bare scripRef
// references.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <utility>

#include "markup/escape.h"
#include "reference/books.h"
#include "reference/passage.h"
#include "rich.h"
#include "text/ascii.h"
#include "text/number.h"
#include "text/unicode.h"

namespace orvane_sword::rich {

namespace {

// The OSIS abbreviations of the 66 books, in the order of the first 66 book
// codes.
constexpr std::array<std::string_view, 66> osis_books{
    "Gen",  "Exod",   "Lev",    "Num",   "Deut", "Josh",  "Judg", "Ruth", "1Sam", "2Sam",
    "1Kgs", "2Kgs",   "1Chr",   "2Chr",  "Ezra", "Neh",   "Esth", "Job",  "Ps",   "Prov",
    "Eccl", "Song",   "Isa",    "Jer",   "Lam",  "Ezek",  "Dan",  "Hos",  "Joel", "Amos",
    "Obad", "Jonah",  "Mic",    "Nah",   "Hab",  "Zeph",  "Hag",  "Zech", "Mal",  "Matt",
    "Mark", "Luke",   "John",   "Acts",  "Rom",  "1Cor",  "2Cor", "Gal",  "Eph",  "Phil",
    "Col",  "1Thess", "2Thess", "1Tim",  "2Tim", "Titus", "Phlm", "Heb",  "Jas",  "1Pet",
    "2Pet", "1John",  "2John",  "3John", "Jude", "Rev"};

// SWORD book names the reference reader does not know by themselves,
// compared exactly once a Roman numeral prefix has become a digit.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> special_names{{
    {"Wisdom", "WIS"},
    {"1 Enoch", "ENO"},
    {"Revelation of John", "REV"},
    {"Prayer of Manasses", "MAN"},
    {"Epistle of Jeremiah", "LJE"},
    // The LXX numbering's name for the Prayer of Azariah, which with the
    // Song of the Three Young Men forms one addition to Daniel.
    {"Prayer of Azariah", "S3Y"},
    {"PrAzar", "S3Y"},
}};

// The space that ends each prefix keeps names such as "Isaiah" from matching and makes the
// prefixes exclude one another: "II Kings" does not start with "I ".
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> roman_prefixes{{
    {"IV ", "4 "},
    {"III ", "3 "},
    {"II ", "2 "},
    {"I ", "1 "},
}};

// An unsigned 32-bit decimal: one optional leading "+", then digits only.
std::optional<std::uint32_t> number(std::string_view digits) {
  const Result<std::uint32_t> value = text::parse_u32(digits);
  if (!value) return std::nullopt;
  return *value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first place at or after `from` where `tag` (lower case, starting with
// "<") is written in any ASCII letter case, or npos.
std::size_t find_tag(std::string_view text, std::string_view tag, std::size_t from) {
  // Every "<" is tried in turn. Near the end of the text substr returns a shorter piece, so a tag
  // cut off there compares as different.
  for (std::size_t at = text.find('<', from); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (text::equal_ignoring_ascii_case(text.substr(at, tag.size()), tag)) return at;
  }
  return std::string_view::npos;
}

// Works on decoded code points, not bytes, so letters of any script count. contextual_references
// uses it to tell "2:4", which lacks a book, from "2 Samuel 3:4", which also starts with a digit.
bool has_alphabetic(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(text.substr(i), length);
    if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
    // A zero length still moves on one byte; without that the loop could stay in place forever.
    i += length == 0 ? 1 : length;
  }
  return false;
}

}  // namespace

// Tries the OSIS abbreviations first, then the names with a Roman prefix turned into a digit, and
// leaves the rest to the reference reader. The result must not view `renamed`, which dies on
// return.
std::optional<std::string_view> book_code(std::string_view name) {
  for (std::size_t i = 0; i < osis_books.size(); ++i) {
    // Position i links the two tables, so a reordering of either the abbreviations or the first 66
    // books would give wrong codes without any error.
    if (text::equal_ignoring_ascii_case(name, osis_books[i]))
      return ::reference::books()[i].code;
  }
  if (name == "PrAzar") return "S3Y";
  std::string renamed(name);
  for (const auto& [roman, digit] : roman_prefixes) {
    if (name.starts_with(roman)) {
      // "I Samuel" becomes "1 Samuel" and "I Enoch" becomes "1 Enoch". Only one prefix is
      // replaced, and the match is case-sensitive.
      renamed = std::string(digit) + std::string(name.substr(roman.size()));
      break;
    }
  }
  for (const auto& [special, code] : special_names) {
    if (renamed == special) return code;
  }
  return ::reference::code(renamed);
}

std::optional<Dotted> dotted(std::string_view text) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t dot = text.find('.', from);
    // Checked before the store, so a fourth piece, as in "Gen.1.1.1", is refused instead of
    // written past the array.
    if (count == parts.size()) return std::nullopt;
    parts[count++] = text.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (count < 2) return std::nullopt;
  const auto book = book_code(parts[0]);
  if (!book) return std::nullopt;
  const auto chapter = number(parts[1]);
  if (!chapter) return std::nullopt;
  // The book is the static view from book_code, not a piece of `text`, so the result may outlive
  // the argument. Chapter 0 passes here; `target` is what refuses it.
  Dotted out{*book, *chapter, std::nullopt};
  if (count == 3) {
    out.verse = number(parts[2]);
    // A bad verse fails the whole reference; it is not cut down to its chapter.
    if (!out.verse) return std::nullopt;
  }
  return out;
}

// Tries three readings in order: a dotted range, a single dotted reference, then a typed one. Text
// that fails one reading falls through to the next, except a dotted range with both verses, which
// is settled in its own branch.
std::optional<std::string> target(std::string_view text) {
  // Declared outside the `if` because `text` views this string for the rest of the function.
  std::string judges;
  // "JUD" is the code of Jude, so "Jud 5:1" is spelled out as "Judges 5:1" before it is read. The
  // space in the prefix leaves "Jude 1:3" alone.
  if (text.size() > 3 && text.starts_with("Jud ")) {
    judges = fmt::format("Judges {}", text.substr(4));
    text = judges;
  }
  // No passage lies in chapter 0: such a dotted reference names nothing
  // rather than a target no reader accepts.
  if (const std::size_t hyphen = text.find('-'); hyphen != std::string_view::npos) {
    const auto left = dotted(text.substr(0, hyphen));
    const auto right = dotted(text.substr(hyphen + 1));
    // "Gen 1:1-3" has a hyphen but no dotted halves, so it goes on to the typed reading below.
    if (left && right && left->verse && right->verse) {
      if (left->book == right->book && left->chapter == right->chapter &&
          *right->verse >= *left->verse && left->chapter != 0) {
        // Equal ends keep the range form: "Matt.5.3-Matt.5.3" gives "MAT 5:3-3".
        return fmt::format("{} {}:{}-{}", left->book, left->chapter, *left->verse,
                           *right->verse);
      }
      return std::nullopt;
    }
  }
  if (const auto whole = dotted(text)) {
    if (whole->chapter == 0) return std::nullopt;
    if (whole->verse)
      return fmt::format("{} {}:{}", whole->book, whole->chapter, *whole->verse);
    return fmt::format("{} {}", whole->book, whole->chapter);
  }
  const auto passage = ::reference::parse(text);
  if (!passage) return std::nullopt;
  std::string out = fmt::format("{} {}", passage->book, passage->chapter);
  if (passage->verse) out += fmt::format(":{}", *passage->verse);
  if (passage->end_verse) out += fmt::format("-{}", *passage->end_verse);
  return out;
}

// Copies the text between elements unchanged and replaces each complete element by its pieces. In
// GEN 1 the text "2:4, 6; Exodus 3:1-2" gives GEN 2:4, GEN 2:6 and EXO 3:1-2, because the first
// piece moves the context to chapter 2.
std::optional<std::string> contextual_references(std::string_view markup,
                                                 const ::reference::VerseRef& verse) {
  // The tags are found in any ASCII letter case, but only without attributes
  // or spaces.
  constexpr std::string_view opener = "<scripref>";
  constexpr std::string_view closer = "</scripref>";
  if (find_tag(markup, opener, 0) == std::string_view::npos) return std::nullopt;

  std::string out;
  bool rewritten = false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = find_tag(markup, opener, pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = find_tag(markup, closer, open + opener.size());
    // An opener with no closer ends the work; it and what follows are copied as they stand after
    // the loop.
    if (close == std::string_view::npos) break;
    rewritten = true;
    out.append(markup, pos, open - pos);
    // Book and chapter are reset for every element, so a reference in one never affects the next.
    std::string book = verse.book;
    std::uint32_t chapter = verse.chapter;
    const std::string_view inner =
        markup.substr(open + opener.size(), close - open - opener.size());
    std::size_t from = 0;
    while (from < inner.size()) {
      std::size_t end = inner.find_first_of(",;", from);
      // The piece includes its separator, which is split off below so that it can be written after
      // the closing tag.
      end = end == std::string_view::npos ? inner.size() : end + 1;
      const std::string_view piece = inner.substr(from, end - from);
      from = end;
      std::size_t body_size = piece.size();
      while (body_size > 0 &&
             (piece[body_size - 1] == ',' || piece[body_size - 1] == ';')) {
        --body_size;
      }
      const std::string_view body = piece.substr(0, body_size);
      const std::string_view trimmed = text::trim(body);
      std::string candidate;
      // An empty piece also takes this branch, as all_of is true for an empty range. That keeps
      // the next branch from calling front() on an empty view.
      if (std::all_of(trimmed.begin(), trimmed.end(),
                      [](char c) { return is_ascii_digit(c) || c == '-'; })) {
        candidate = fmt::format("{} {}:{}", book, chapter, trimmed);
      } else if (is_ascii_digit(trimmed.front()) &&
                 trimmed.find(':') != std::string_view::npos &&
                 !has_alphabetic(trimmed)) {
        // A piece with its own chapter needs only the book: "2:4" becomes "GEN 2:4".
        candidate = fmt::format("{} {}", book, trimmed);
      } else {
        candidate = std::string(trimmed);
      }
      if (candidate.starts_with("Jud ")) candidate = "JDG " + candidate.substr(4);
      // A piece that does not parse, such as "see above", is written as plain text and leaves book
      // and chapter as they were.
      if (const auto passage = ::reference::parse(candidate)) {
        book = passage->book;
        chapter = passage->chapter;
        // The passage comes from the trimmed text but the body is written untrimmed, so the spaces
        // of the record survive inside the element.
        out += fmt::format("<scripRef passage=\"{}\">{}</scripRef>",
                           markup::escape(target(candidate).value_or("")), body);
      } else {
        out += body;
      }
      out += piece.substr(body_size);
    }
    pos = close + closer.size();
  }
  if (!rewritten) return std::nullopt;
  out.append(markup, pos);
  return out;
}

}  // namespace orvane_sword::rich
