/*
 * Checks accepted numbers, the exact sentence of each refusal and the upper limits of both widths.
 * Most rows go through the 32-bit reader, which shares its code with the 64-bit one.
 */
#include "text/number.h"

#include <gtest/gtest.h>

namespace {

TEST(Number, ParsesUnsigned32) {
  struct Row {
    std::string_view input;
    std::uint32_t value;
  };
  // Leading zeros and one plus sign do not change the value; the last row is the largest that 32
  // bits hold.
  for (const Row& row : std::initializer_list<Row>{
           {"0", 0}, {"42", 42}, {"+7", 7}, {"0007", 7}, {"4294967295", 4294967295u}}) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(text::parse_u32(row.input).value(), row.value);
  }
}

TEST(Number, RefusesWithTheFixedSentences) {
  struct Row {
    std::string_view input;
    std::string_view message;
  };
  // In "99999999999x" the tenth 9 already passes the limit, so the letter is never reached.
  for (const Row& row : std::initializer_list<Row>{
           {"", "cannot parse integer from empty string"},
           {"+", "invalid digit found in string"},
           {"-1", "invalid digit found in string"},
           {"1 ", "invalid digit found in string"},
           {" 1", "invalid digit found in string"},
           {"++1", "invalid digit found in string"},
           {"\xd9\xa3", "invalid digit found in string"},  // ARABIC-INDIC DIGIT THREE
           {"4294967296", "number too large to fit in target type"},
           // Digits are read in order: the overflow comes before the letter.
           {"99999999999x", "number too large to fit in target type"},
           {"12x99999999999", "invalid digit found in string"},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(text::parse_u32(row.input).error().text(), row.message);
  }
  // The 64-bit maximum, then the same number plus one.
  EXPECT_EQ(text::parse_u64("18446744073709551615").value(), 18446744073709551615ull);
  EXPECT_EQ(text::parse_u64("18446744073709551616").error().text(),
            "number too large to fit in target type");
}

}  // namespace
