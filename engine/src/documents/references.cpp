#include "documents/references.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <set>
#include <string>
#include <tuple>

#include "documents/references_internal.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace documents {
namespace {

// RE2 matches in linear time, so no page can stall the scan, but its \s, \d
// and \b are ASCII only. The patterns therefore spell white space out as the
// Unicode White_Space set and a digit as any decimal digit (\p{Nd}), and the
// word boundary each pattern begins with is checked in code (starts_at_word,
// below). (?i) folds case by Unicode's simple folding, as wanted.
#define WS                                                                             \
  "[\\t\\n\\x{0B}\\f\\r "                                                              \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{" \
  "3000}]"
#define DIGIT "\\p{Nd}"
constexpr const char* modern_pattern =
    "(?i)(?:[1-6]" WS "*)?[a-z]+(?:" WS "+[a-z]+){0,3}\\.?" WS "+" DIGIT "+" WS "*:" WS
    "*" DIGIT "+(?:" WS "*[-–]" WS "*" DIGIT "+)?";
constexpr const char* old_pattern =
    "(?i)((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+)\\.?[ \\t]+([ivxlcdm]+)\\.[ \\t]*(" DIGIT
    "+)(?:[ \\t]*[-–][ \\t]*(" DIGIT "+))?";
constexpr const char* comma_pattern =
    "(?i)((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+),[ \\t]*(" DIGIT "+)-(" DIGIT "+)";
constexpr const char* roman_pattern = "(?i)^c{0,3}(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$";
#undef WS
#undef DIGIT

// Compiled on first use, then shared read-only by every thread.
const RE2& compiled(const char* pattern) {
  RE2::Options options;
  options.set_max_mem(64 << 20);  // whole pages, without falling back to slow matching
  options.set_log_errors(false);
  return *new RE2(pattern, options);
}
const RE2& modern() {
  static const RE2& re = compiled(modern_pattern);
  return re;
}
const RE2& old_style() {
  static const RE2& re = compiled(old_pattern);
  return re;
}
const RE2& comma() {
  static const RE2& re = compiled(comma_pattern);
  return re;
}
const RE2& roman() {
  static const RE2& re = compiled(roman_pattern);
  return re;
}

// The character that ends just before `at`. Requires: 0 < at, valid UTF-8.
char32_t previous_char(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  return text::decode_one(text.substr(start, at - start), length);
}

// Each pattern begins with a word character, so a match may begin at `at`
// exactly when no word character stands just before it.
bool starts_at_word(std::string_view text, std::size_t at) {
  return at == 0 || !is_word_char(previous_char(text, at));
}

// Calls found(groups) for each match of `re` in `text` that begins at a
// word boundary, left to right, the matches not overlapping: each is the
// leftmost-first match at the leftmost position where one exists.
template <class Found>
void each_match(const RE2& re, std::string_view text, Found found) {
  constexpr int most_groups = 5;
  const int count = re.NumberOfCapturingGroups() + 1;
  re2::StringPiece groups[most_groups];
  std::size_t from = 0;
  while (from <= text.size() &&
         re.Match(text, from, text.size(), RE2::UNANCHORED, groups, count)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    if (!starts_at_word(text, start)) {
      // No match begins before `start`, and none may begin at it: look on
      // from the next character.
      from = text::next_char(text, start);
      continue;
    }
    found(groups);
    from = start + groups[0].size();
    if (groups[0].empty()) from = text::next_char(text, start);
  }
}

std::string_view view(const re2::StringPiece& group) {
  return {group.data(), group.size()};
}

// Whether `c` separates the words of a modern-form match for its trials.
bool ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::uint32_t roman_value(std::string_view numeral) {
  std::uint32_t value = 0;
  std::uint32_t before = 0;
  for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
    std::uint32_t letter = 0;
    switch (*it & ~0x20) {  // ASCII upper case
      case 'C':
        letter = 100;
        break;
      case 'L':
        letter = 50;
        break;
      case 'X':
        letter = 10;
        break;
      case 'V':
        letter = 5;
        break;
      case 'I':
        letter = 1;
        break;
      default:
        break;
    }
    if (letter >= before) {
      value += letter;
    } else {
      value -= letter;
    }
    before = letter;
  }
  return value;
}

using PassageKey = std::tuple<std::string, std::uint32_t, std::optional<std::uint32_t>,
                              std::optional<std::uint32_t>>;

PassageKey key_of(const reference::Passage& passage) {
  return {passage.book, passage.chapter, passage.verse, passage.end_verse};
}

}  // namespace

std::vector<std::vector<Span>> matches(Pattern pattern, std::string_view text) {
  const RE2& re = pattern == Pattern::modern      ? modern()
                  : pattern == Pattern::old_style ? old_style()
                                                  : comma();
  std::vector<std::vector<Span>> found;
  each_match(re, text, [&](const re2::StringPiece* groups) {
    std::vector<Span> spans;
    for (int i = 0; i <= re.NumberOfCapturingGroups(); ++i) {
      if (groups[i].data() == nullptr) {
        spans.push_back({});
      } else {
        const auto start = static_cast<std::size_t>(groups[i].data() - text.data());
        spans.push_back({true, start, start + groups[i].size()});
      }
    }
    found.push_back(std::move(spans));
  });
  return found;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
  }
  if (c == 0x200C || c == 0x200D) return true;  // Join_Control
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

std::string normalise_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::u32string pending;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(text.substr(i), length);
    if (text::is_white_space(c)) {
      if (pending.find(c) == std::u32string::npos) pending += c;
    } else {
      for (const char32_t w : pending) text::append_utf8(out, w);
      pending.clear();
      out.append(text.substr(i, length));
    }
    i += length;
  }
  for (const char32_t w : pending) text::append_utf8(out, w);
  return out;
}

std::string old_book(std::string_view name) {
  const auto words = text::split_white_space(name);
  if (words.size() != 2) return std::string(name);
  const std::string first = text::ascii_lower(words[0]);
  std::string out;
  if (first == "iii") {
    out = "3";
  } else if (first == "ii") {
    out = "2";
  } else if (first == "i") {
    out = "1";
  } else {
    out = std::string(words[0]);
  }
  out += ' ';
  out += words[1];
  return out;
}

std::vector<reference::Passage> references(std::string_view original) {
  const std::string normalised = normalise_white_space(original);
  const std::string_view text = normalised;
  std::vector<reference::Passage> found;
  std::set<PassageKey> listed;

  each_match(modern(), text, [&](const re2::StringPiece* groups) {
    std::string candidate;
    const std::string_view matched = view(groups[0]);
    candidate.reserve(matched.size());
    for (std::size_t i = 0; i < matched.size(); ++i) {
      if (matched.compare(i, 3, "\xE2\x80\x93") == 0) {  // en dash
        candidate += '-';
        i += 2;
      } else {
        candidate += matched[i];
      }
    }
    // The match may begin with words that are not part of the book's name
    // ("see also Rom 8:28"): drop them one by one until the parser agrees.
    const std::string_view whole = candidate;
    for (std::size_t start = 0; start <= whole.size();) {
      if (auto passage = reference::parse(whole.substr(start))) {
        if (passage->verse) {
          listed.insert(key_of(*passage));
          found.push_back(std::move(*passage));
        }
        return;
      }
      std::size_t next = start;
      while (next < whole.size() && !ascii_blank(whole[next])) ++next;
      if (next == whole.size()) return;
      start = next + 1;
    }
  });

  const auto add = [&](const std::string& candidate) {
    auto passage = reference::parse(candidate);
    if (!passage || !passage->verse) return;
    if (listed.insert(key_of(*passage)).second) found.push_back(std::move(*passage));
  };

  each_match(old_style(), text, [&](const re2::StringPiece* groups) {
    const std::string_view numeral = view(groups[2]);
    if (!RE2::FullMatch(numeral, roman())) return;
    std::string candidate = old_book(view(groups[1]));
    candidate += ' ';
    candidate += std::to_string(roman_value(numeral));
    candidate += ':';
    candidate += view(groups[3]);
    if (groups[4].data() != nullptr) {
      candidate += '-';
      candidate += view(groups[4]);
    }
    add(candidate);
  });

  each_match(comma(), text, [&](const re2::StringPiece* groups) {
    std::string candidate = old_book(view(groups[1]));
    candidate += ' ';
    candidate += view(groups[2]);
    candidate += ':';
    candidate += view(groups[3]);
    add(candidate);
  });
  return found;
}

}  // namespace documents
