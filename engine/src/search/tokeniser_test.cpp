/*
 * Pins down what counts as a word by passing literal texts through folding, splitting and encoding
 * and comparing whole results. Texts whose accents matter are tried both with marks kept and with
 * marks dropped. The ASCII shortcut is compared with the full tokeniser instead of with written
 * lists, so a change to either one must keep the two in step.
 */
#include "search/tokeniser.h"

#include <gtest/gtest.h>

namespace {

using Tokens = std::vector<std::string>;

TEST(Tokeniser, Fold) {
  struct Row {
    std::string_view input;
    bool exact;
    std::string_view folded;
  };
  // A capital sigma at the end of a word would lower-case to ς, yet both passes must give σ, so
  // that the letter compares equal wherever it stands. The last row shows that * and ? stay in
  // place.
  for (const Row& row : std::initializer_list<Row>{
           {"\u00c9l\u00e9phant", false, "elephant"},
           {"\u00c9l\u00e9phant", true, "e\u0301le\u0301phant"},
           {"\u039b\u038c\u0393\u039f\u03a3", false, "\u03bb\u03bf\u03b3\u03bf\u03c3"},
           {"\u039b\u038c\u0393\u039f\u03a3", true,
            "\u03bb\u03bf\u0301\u03b3\u03bf\u03c3"},
           {"\u03bb\u03cc\u03b3\u03bf\u03c2 \u03c3", false,
            "\u03bb\u03bf\u03b3\u03bf\u03c3 \u03c3"},
           // Hebrew points and cantillation are marks.
           {"\u05d1\u05bc\u05b0\u05e8\u05b5\u05d0\u05e9\u05b4\u05c1\u05d9\u05ea", false,
            "\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea"},
           {"Lov* ?x", false, "lov* ?x"},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(search::fold(row.input, row.exact), row.folded);
  }
}

TEST(Tokeniser, Tokens) {
  EXPECT_EQ(search::tokens("Don't stop\u2014now!", false),
            (Tokens{"don", "t", "stop", "now"}));
  EXPECT_EQ(search::tokens("1:1", false), (Tokens{"1", "1"}));
  // Punctuation alone gives an empty list, not a list holding an empty token.
  EXPECT_EQ(search::tokens("...,;!", false), Tokens{});
  EXPECT_EQ(search::tokens("In the beginning God", false),
            (Tokens{"in", "the", "beginning", "god"}));
  EXPECT_EQ(search::tokens("\u00c9l\u00e9phant", true), (Tokens{"e\u0301le\u0301phant"}));
  // Decomposition is canonical, so ½ stays one character instead of becoming 1, a slash and 2.
  EXPECT_EQ(search::tokens("\u00bd \u2167", false), (Tokens{"\u00bd", "\u2177"}));
  // ASCII words and others side by side, spaces doubled, leading and
  // trailing, and a mark standing just after a space.
  EXPECT_EQ(
      search::tokens("  The LORD\u2019s  \u039b\u039f\u0393\u039f\u03a3 Word ", false),
      (Tokens{"the", "lord", "s", "\u03bb\u03bf\u03b3\u03bf\u03c3", "word"}));
  // Marks are token characters, so the stray one opens a token here; the pass below drops it
  // before splitting.
  EXPECT_EQ(search::tokens("x \u0301e\u0301 Caf\u00e9", true),
            (Tokens{"x", "\u0301e\u0301", "cafe\u0301"}));
  EXPECT_EQ(search::tokens("x \u0301e\u0301 Caf\u00e9", false),
            (Tokens{"x", "e", "cafe"}));
}

// The shortcut for texts whose tokens are their ASCII letter and digit runs
// gives what the full tokenising gives, in both passes.
TEST(Tokeniser, TextsThatTokeniseAsAscii) {
  struct Row {
    std::string_view text;
    bool as_ascii;
  };
  // The no-break space and U+2015 are refused although neither is a letter: the shortcut accepts
  // just a short list of punctuation.
  for (const Row& row : std::initializer_list<Row>{
           {"", true},
           {"In the Beginning, GOD 1:1", true},
           {"the LORD\u2019s \u00b6 And\u2014now \u2018a\u2019 \u201cb\u201d 1\u20132",
            true},
           {"\u00b6\u00b6x\u2019\u2019Y", true},
           {"Caf\u00e9", false},
           {"\u00c6gypt", false},
           {"a\u00a0b", false},
           {"\u2015 \u201e", false},
           {"\u2019\u0301s", false},  // a mark after the quote
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(search::tokenises_as_ascii(row.text), row.as_ascii);
    // The ASCII walk takes every byte above 127 as a gap and would cut Café down to "caf".
    if (!row.as_ascii) continue;
    Tokens found;
    std::string scratch;
    // The view points into scratch, which the next token overwrites, so each token is copied.
    search::each_ascii_token(row.text, scratch,
                             [&](std::string_view token) { found.emplace_back(token); });
    EXPECT_EQ(found, search::tokens(row.text, false));
    EXPECT_EQ(found, search::tokens(row.text, true));
  }
  for (char32_t c : {U'\u00b6', U'\u2013', U'\u2014', U'\u2018', U'\u2019', U'\u201a',
                     U'\u201b', U'\u201c', U'\u201d'}) {
    EXPECT_TRUE(search::separates(c)) << static_cast<int>(c);
  }
}

TEST(Tokeniser, Separates) {
  for (char32_t c : {U' ', U'-', U',', U'\u2019'})
    EXPECT_TRUE(search::separates(c)) << static_cast<int>(c);
  for (char32_t c : {U'a', U'7', U'A', U'\u0301', U'\u05d0'}) {
    EXPECT_FALSE(search::separates(c)) << static_cast<int>(c);
  }
}

TEST(Tokeniser, Encoded) {
  EXPECT_EQ(search::encoded("abc"), "x616263");
  // Encoding works on bytes and folds nothing: H stays 48, where h would be 68.
  EXPECT_EQ(search::encoded("H430"), "x48343330");
  EXPECT_EQ(search::encoded(""), "x");
  EXPECT_EQ(search::encoded("\u00e9"), "xc3a9");
}

}  // namespace
