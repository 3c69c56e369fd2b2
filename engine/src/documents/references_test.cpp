#include "documents/references.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "documents/references_internal.h"

namespace {

using reference::Passage;

std::string written(const std::vector<Passage>& passages) {
  std::string out;
  for (const Passage& p : passages) {
    if (!out.empty()) out += ", ";
    out += p.book + " " + std::to_string(p.chapter) + ":" + std::to_string(*p.verse);
    if (p.end_verse) out += "-" + std::to_string(*p.end_verse);
  }
  return out;
}

TEST(References, FindsTheThreeFormsConfirmedByTheParser) {
  struct Row {
    std::string text;
    std::string found;
  };
  for (const Row& row : {
           Row{"Rom 8:28", "ROM 8:28"},
           Row{"Rom 8:28-30", "ROM 8:28-30"},
           Row{"Rom 8:28 – 30", "ROM 8:28-30"},
           Row{"1 Cor 13:4-7 and Song of Songs 2:1–3", "1CO 13:4-7, SNG 2:1-3"},
           // At most four words before the chapter: the trials drop the
           // ones that are no part of the book's name.
           Row{"and so we read in Rom 8:28", "ROM 8:28"},
           Row{"Rom 8:28, as Rom 8:28 says", "ROM 8:28, ROM 8:28"},
           Row{"Gen. iii. 15", "GEN 3:15"},
           Row{"II Kings iv. 2-7", "2KI 4:2-7"},
           Row{"Gen. iiii. 15", ""},
           Row{"Gen. mc. 15", ""},
           Row{"Gen. cd. 15", ""},
           Row{"Ps. cxix. 105", "PSA 119:105"},
           Row{"Rom viii. 28 and Rom 8:28", "ROM 8:28"},
           Row{"Rom, 8-28", "ROM 8:28"},
           Row{"Rom 8:28–9:2", ""},
           Row{"Song  of   Songs 2:1", "SNG 2:1"},
           Row{"Nowhere 3:16", ""},
           Row{"Rom ٨:٢٨", ""},
           Row{"", ""},
           Row{"no digits here", ""},
           // The forms come in their order: modern, old style, comma.
           Row{"Rom, 8-28 then Gen. iii. 15 then John 3:16",
               "JHN 3:16, GEN 3:15, ROM 8:28"},
           // Unicode white space and case.
           Row{"ROM\u00A08:28", "ROM 8:28"},
           Row{"rom 8 : 28", "ROM 8:28"},
           // A reference begins where a word begins.
           Row{"éRom 8:28", ""},
           Row{"_Rom 8:28", ""},
           Row{"(Rom 8:28)", "ROM 8:28"},
           Row{"«Rom 8:28»", "ROM 8:28"},
       }) {
    EXPECT_EQ(written(documents::references(row.text)), row.found) << row.text;
  }
}

TEST(References, OldBookTurnsRomanNumbersIntoDigits) {
  EXPECT_EQ(documents::old_book("ii Kings"), "2 Kings");
  EXPECT_EQ(documents::old_book("III John"), "3 John");
  EXPECT_EQ(documents::old_book("I\tCor"), "1 Cor");
  EXPECT_EQ(documents::old_book("iv Kings"), "iv Kings");
  EXPECT_EQ(documents::old_book("Gen"), "Gen");
  EXPECT_EQ(documents::old_book("Song of Songs"), "Song of Songs");
}

TEST(References, NormalisesRunsOfWhiteSpace) {
  EXPECT_EQ(documents::normalise_white_space("a  b"), "a b");
  EXPECT_EQ(documents::normalise_white_space("a \n b"), "a \nb");
  EXPECT_EQ(documents::normalise_white_space("  a\u3000\u3000"), " a\u3000");
  EXPECT_EQ(documents::normalise_white_space(""), "");
}

TEST(References, WordCharactersAreThoseOfUnicodeRegularExpressions) {
  for (const char32_t c : {U'a', U'Z', U'5', U'_', U'é', U'ß', U'α', U'中', U'\u0301',
                           U'\u0663', U'\u203F', U'\u200D', U'\u2167'}) {
    EXPECT_TRUE(documents::is_word_char(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U' ', U'.', U'-', U'\u2013', U'«', U'\u00A0', U'\u00B2'}) {
    EXPECT_FALSE(documents::is_word_char(c)) << static_cast<unsigned>(c);
  }
}

// The patterns as written for a regular-expression engine whose classes
// are Unicode-aware.
constexpr const char* unicode_patterns[] = {
    "(?i)\\b(?:[1-6]\\s*)?[a-z]+(?:\\s+[a-z]+){0,3}\\.?\\s+\\d+\\s*:\\s*\\d+(?:\\s*[-–]"
    "\\s*\\d+)?",
    "(?i)\\b((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+)\\.?[ \\t]+([ivxlcdm]+)\\.[ "
    "\\t]*(\\d+)(?:[ \\t]*[-–][ \\t]*(\\d+))?",
    "(?i)\\b((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+),[ \\t]*(\\d+)-(\\d+)",
};

// Every match of a pattern in PCRE2's Unicode mode, left to right.
std::vector<std::vector<documents::Span>> pcre2_matches(const char* pattern,
                                                        std::string_view text) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                    PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
  EXPECT_NE(re, nullptr) << pattern;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  std::vector<std::vector<documents::Span>> found;
  PCRE2_SIZE from = 0;
  while (from <= text.size()) {
    const int groups = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), from, 0, data, nullptr);
    if (groups < 0) break;
    const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data);
    std::uint32_t count = 0;
    pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &count);
    std::vector<documents::Span> match;
    for (std::uint32_t i = 0; i <= count; ++i) {
      if (static_cast<int>(i) >= groups || spans[2 * i] == PCRE2_UNSET) {
        match.push_back({});
      } else {
        match.push_back({true, spans[2 * i], spans[2 * i + 1]});
      }
    }
    found.push_back(match);
    from = spans[1] > spans[0] ? spans[1] : spans[1] + 1;
  }
  pcre2_match_data_free(data);
  pcre2_code_free(re);
  return found;
}

// The detector's patterns run on RE2, whose classes are ASCII, with white
// space, digits and the word boundary spelt out: they must find exactly what
// the patterns find with Unicode classes. Compared on texts made of pieces
// that meet the patterns' edges: book names, Roman numerals, numbers of
// several scripts, every kind of white space, punctuation and letters around
// a word boundary (leaving out marks, No digits and the like, on which the
// two definitions of a word character that PCRE2 10.42 and Unicode give
// differ).
TEST(References, PatternsMatchAsUnicodeRegularExpressionsDo) {
  std::mt19937 random(20240601);
  const auto one_of = [&](const std::vector<std::string>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(
        0, choices.size() - 1)(random)];
  };
  const std::vector<std::string> spaces = {
      " ",      " ",      " ",      "",       "  ",     "\t", "\n",
      "\u00A0", "\u2003", "\u3000", "\u0085", "\u2028", "\v", " \n"};
  const std::vector<std::string> before = {
      "",     "",        "1", "2 ", "II ", "ii\t", "iii ", "i ", "6", "7 ",
      "see ", "in the ", "é", "_",  "(",   "«",    "中",   "α",  "8"};
  const std::vector<std::string> books = {
      "Rom",  "rom", "GEN",  "Gen", "Song of Songs", "Kings",    "\u212Aings",
      "ſong", "Cor", "John", "x",   "Nowhere",       "a b c d e"};
  const std::vector<std::string> stops = {"", "", ".", ",", ". ", ":"};
  const std::vector<std::string> chapters = {"8",  "28", "3",         "iv",   "viii",
                                             "xl", "mc", "cxix",      "iiii", "٨",
                                             "８", "0",  "4294967296"};
  const std::vector<std::string> joins = {":", ":", ".", ". ", ",", "-", " : ", " "};
  const std::vector<std::string> verses = {"28", "15", "1", "٢٨", "7", ""};
  const std::vector<std::string> ranges = {"",  "",    "-30",  " – 9",
                                           "–", "- 2", "-3:4", "-"};
  const std::vector<std::string> after = {"", " ", ".", ",", "é", "_", "9", ")", " and "};
  const documents::Pattern patterns[] = {documents::Pattern::modern,
                                         documents::Pattern::old_style,
                                         documents::Pattern::comma};
  int with_matches[3] = {};
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    for (int part = std::uniform_int_distribution<int>(1, 4)(random); part > 0; --part) {
      text += one_of(before) + one_of(books) + one_of(stops) + one_of(spaces) +
              one_of(chapters) + one_of(joins) + one_of(spaces) + one_of(verses) +
              one_of(ranges) + one_of(after) + one_of(spaces);
    }
    for (int p = 0; p < 3; ++p) {
      const auto ours = documents::matches(patterns[p], text);
      const auto theirs = pcre2_matches(unicode_patterns[p], text);
      ASSERT_EQ(ours, theirs) << "pattern " << p << " on \"" << text << "\"";
      if (!ours.empty()) ++with_matches[p];
    }
  }
  // The texts did meet the patterns.
  EXPECT_GT(with_matches[0], 2000);
  EXPECT_GT(with_matches[1], 300);
  EXPECT_GT(with_matches[2], 200);
}

}  // namespace
