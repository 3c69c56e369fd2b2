#include "text/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(text::trim("  a b\t\n"), "a b");
  EXPECT_EQ(text::trim("\u00a0x\u3000"), "x");
  EXPECT_EQ(text::trim("\ufeffx"), "\ufeffx");  // not white space
  EXPECT_EQ(text::trim(" \u2003 "), "");
  EXPECT_EQ(text::trim("\u00e9 "), "\u00e9");
}

TEST(Unicode, Utf8Validity) {
  struct Row {
    std::string_view input;
    bool valid;
    std::string_view repaired;
  };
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

TEST(Unicode, LowerCasing) {
  EXPECT_EQ(text::to_lower("GEN"), "gen");
  EXPECT_EQ(text::to_lower("\u0395\u039b\u039b\u0391\u03a3"),
            "\u03b5\u03bb\u03bb\u03b1\u03c2");
  EXPECT_EQ(text::to_lower("\u212a"), "k");  // KELVIN SIGN
}

}  // namespace
