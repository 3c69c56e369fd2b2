#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(text::ascii_lower("GEN 1:1 Ps"), "gen 1:1 ps");
  EXPECT_EQ(text::ascii_lower("@[`{"), "@[`{");  // the neighbours of A-Z and a-z
  EXPECT_EQ(text::ascii_lower("\u00c9\u0391"), "\u00c9\u0391");
  EXPECT_EQ(text::ascii_lower(std::string_view("A\0B", 3)), std::string_view("a\0b", 3));
  EXPECT_EQ(text::ascii_lower(""), "");
}

TEST(Ascii, WordAtATimeFormsAgreeWithTheBytewiseRuleForEveryByte) {
  // Every byte value at every place of a word and in the tail after it.
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 11; ++at) {
      std::string text = "Ab@[`{Zz09X";
      text[at] = static_cast<char>(byte);
      std::string expected = text;
      for (char& c : expected) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      std::string out = "Q";
      text::append_ascii_lower(out, text);
      EXPECT_EQ(out, "Q" + expected);
      EXPECT_EQ(text::is_ascii(text), byte < 0x80);
    }
  }
  EXPECT_TRUE(text::is_ascii(""));
}

TEST(Ascii, ComparesIgnoringAsciiCase) {
  struct Row {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"Jesus", "jESUS", true},
           {"", "", true},
           {"zip", "zipx", false},
           {"@", "`", false},            // 0x40 and 0x60 differ by the case bit
           {"[", "{", false},            // as do 0x5B and 0x7B
           {"\u00c9", "\u00e9", false},  // letters beyond ASCII keep their case
           {"a\xff", "A\xff", true},
       }) {
    SCOPED_TRACE(std::string(row.a) + " / " + std::string(row.b));
    EXPECT_EQ(text::equal_ignoring_ascii_case(row.a, row.b), row.equal);
    EXPECT_EQ(text::equal_ignoring_ascii_case(row.b, row.a), row.equal);
  }
}

}  // namespace
