/*
 * Runs is_number and normal_form over tables of accepted and refused spellings, naming the text at
 * hand in each failure.
 */
#include "strong/number.h"

#include <gtest/gtest.h>

namespace {

TEST(StrongNumber, IsNumber) {
  for (const std::string_view number : {"H430", "H0430", "G26", "G0", "H1234567890123"}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(strong::is_number(number));
  }
  // The last text has full-width digits, which are several UTF-8 bytes each and not ASCII digits.
  for (const std::string_view text :
       {"", "H", "G", "h430", "g26", "G26a", "G 26", " G26", "X12", "G-12", "G２６"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(strong::is_number(text));
  }
}

TEST(StrongNumber, NormalForm) {
  struct Row {
    std::string_view input;
    std::optional<std::string> normal;
  };
  // In "g000" every digit is a leading zero, so only "G" remains, a text that normal_form itself
  // refuses.
  for (const Row& row : std::initializer_list<Row>{
           {"h0430", "H430"},
           {"H430", "H430"},
           {"G1", "G1"},
           {"g000", "G"},
           {"G", std::nullopt},
           {"G12a", std::nullopt},
           {"X12", std::nullopt},
           {"G-12", std::nullopt},
           {"G\u0661\u0662", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(strong::normal_form(row.input), row.normal);
  }
}

}  // namespace
