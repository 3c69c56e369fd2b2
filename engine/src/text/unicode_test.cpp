/*
 * Checks the UTF-8 helpers on valid text first, for trimming, splitting and searching, then on
 * broken bytes, where the validity, repair and location functions must agree on where a sequence
 * fails. The last test covers lower-casing. Positions and lengths in the expected values are
 * bytes, not characters.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(text::trim("  a b\t\n"), "a b");
  EXPECT_EQ(text::trim("\u00a0x\u3000"), "x");
  EXPECT_EQ(text::trim("\ufeffx"), "\ufeffx");  // not white space
  // With nothing but white space, the front loop takes the whole text and the back loop has
  // nothing to do.
  EXPECT_EQ(text::trim(" \u2003 "), "");
  EXPECT_EQ(text::trim("\u00e9 "), "\u00e9");
}

TEST(Unicode, SplitsAtWhiteSpace) {
  using Pieces = std::vector<std::string_view>;
  struct Row {
    std::string_view input;
    Pieces pieces;
  };
  // Literals are split after a hex escape when the next letter could be a hex digit: "\x1c"
  // followed directly by "d" would be read as one longer escape.
  for (const Row& row : std::initializer_list<Row>{
           {"", {}},
           {" \t\r\n", {}},
           {"  G26  H7225\t", {"G26", "H7225"}},
           {"a\u00a0b\u3000c\u2029d\u0085e", {"a", "b", "c", "d", "e"}},
           // Not White_Space: zero-width space, byte-order mark, the ASCII
           // separators U+001C to U+001F.
           {"a\u200bb\ufeffc\x1c"
            "d",
            {"a\u200bb\ufeffc\x1c"
             "d"}},
           {"\u00e9\u2003\U0001F600", {"\u00e9", "\U0001F600"}},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(text::split_white_space(row.input), row.pieces);
  }
}

TEST(Unicode, FindsAndSkipsWhiteSpace) {
  constexpr std::string_view line = "ab\u3000 \u00e9";  // a b, 3 + 1 spaces, é
  // The bytes are a at 0, b at 1, the wide space at 2 to 4, the plain space at 5 and the last
  // letter at 6 and 7, so the length is 8.
  EXPECT_EQ(text::white_space_at(line, 0), 0u);
  EXPECT_EQ(text::white_space_at(line, 2), 3u);
  EXPECT_EQ(text::white_space_at(line, 5), 1u);
  EXPECT_EQ(text::white_space_at(line, line.size()), 0u);
  EXPECT_EQ(text::find_white_space(line, 0), 2u);
  EXPECT_EQ(text::skip_white_space(line, 2), 6u);
  EXPECT_EQ(text::find_white_space(line, 6), line.size());
  EXPECT_EQ(text::skip_white_space(line, line.size()), line.size());
  EXPECT_EQ(text::next_char(line, 6), line.size());
  // A character cut short by the end of the text is not white space and is
  // not read past the end.
  EXPECT_EQ(text::white_space_at(std::string_view("a\xe3\x80", 3), 1), 0u);
}

TEST(Unicode, Utf8Validity) {
  struct Row {
    std::string_view input;
    bool valid;
    std::string_view repaired;
  };
  // The number of replacement characters follows the bytes accepted before the fault. ED allows no
  // A0 after it, so the three surrogate bytes fail one by one and give three; E2 82 was valid so
  // far and gives one.
  for (const Row& row : std::initializer_list<Row>{
           {"abc", true, "abc"},
           {"\u00e9\U0001F600", true, "\u00e9\U0001F600"},
           {"a\xff"
            "b",
            false,
            "a\ufffd"
            "b"},
           {"\xed\xa0\x80", false, "\ufffd\ufffd\ufffd"},  // surrogate
           {"\xc0\xaf", false, "\ufffd\ufffd"},            // overlong
           {"\xe2\x82", false, "\ufffd"},                  // truncated
           // Long ASCII runs, with the fault on either side of eight bytes.
           {"abcdefgh\xffijklmnop", false, "abcdefgh\ufffdijklmnop"},
           {"abcdefg\xff"
            "abcdefgh",
            false,
            "abcdefg\ufffd"
            "abcdefgh"},
           {"abcdefghijklmno\xe2\x82", false, "abcdefghijklmno\ufffd"},
           {"abcdefgh\u00e9abcdefgh\U0001F600", true, "abcdefgh\u00e9abcdefgh\U0001F600"},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(text::is_valid_utf8(row.input), row.valid);
    EXPECT_EQ(text::to_valid_utf8(row.input), row.repaired);
  }
}

TEST(Unicode, LocatesTheFirstInvalidSequence) {
  struct Row {
    std::string_view input;
    std::optional<text::InvalidUtf8> found;
  };
  // The first number is the byte index. In the last row 14 letters and one two-byte letter come
  // before the fault, so it is 16; its length is 0 because the bytes end too soon.
  for (const Row& row : std::initializer_list<Row>{
           {"abc\u00e9\U0001F600", std::nullopt},
           {"a\xff", text::InvalidUtf8{1, 1}},
           {"ab\xe2\x82", text::InvalidUtf8{2, 0}},        // cut short
           {"\xe2\x28\xa1", text::InvalidUtf8{0, 1}},      // bad second byte
           {"\xf0\x9f\x98\x28", text::InvalidUtf8{0, 3}},  // bad fourth byte
           {"\xed\xa0\x80", text::InvalidUtf8{0, 1}},      // surrogate
           {"\xc0\xaf", text::InvalidUtf8{0, 1}},          // overlong
           {"\xf4\x90\x80\x80", text::InvalidUtf8{0, 1}},  // above U+10FFFF
           {"abcdefgh\xff", text::InvalidUtf8{8, 1}},      // after a fast run
           {"abcdefghijklmn\u00e9\xe2\x82", text::InvalidUtf8{16, 0}},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(text::find_invalid_utf8(row.input), row.found);
  }
}

TEST(Unicode, LowerCasing) {
  EXPECT_EQ(text::to_lower("GEN"), "gen");
  // The last capital sigma becomes the final form U+03C2, not U+03C3, because it ends a word.
  EXPECT_EQ(text::to_lower("\u0395\u039b\u039b\u0391\u03a3"),
            "\u03b5\u03bb\u03bb\u03b1\u03c2");
  // A character beyond ASCII can become an ASCII letter, here three bytes turning into one.
  EXPECT_EQ(text::to_lower("\u212a"), "k");  // KELVIN SIGN
}

}  // namespace
