/*
 * Puts JSON values through json::u64 and json::boolean and compares the answers, or the exact
 * failure sentences, each table row giving one input to both readers.
 */
#include "json/reading.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(JsonReading, WholeNumbersAndBooleans) {
  // This is 2^64 - 1, the largest u64, so with the 0 below both ends of the range are read.
  EXPECT_EQ(json::u64(Json::parse("18446744073709551615")).value(),
            18446744073709551615ull);
  EXPECT_EQ(json::u64(Json::parse("0")).value(), 0u);
  EXPECT_TRUE(json::boolean(Json::parse("true")).value());

  struct Row {
    std::string_view input;
    std::string_view u64_message;
    std::string_view boolean_message;
  };
  // For u64, -1 has the right type but a value out of range; for a boolean its type is already
  // wrong.
  const std::initializer_list<Row> rows{
      {"-1", "invalid value: integer `-1`, expected u64",
       "invalid type: integer `-1`, expected a boolean"},
      {"1.5", "invalid type: floating point `1.5`, expected u64",
       "invalid type: floating point `1.5`, expected a boolean"},
      {R"("7")", "invalid type: string \"7\", expected u64",
       "invalid type: string \"7\", expected a boolean"},
      {"null", "invalid type: null, expected u64",
       "invalid type: null, expected a boolean"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Json value = Json::parse(row.input);
    EXPECT_EQ(json::u64(value).error().text(), row.u64_message);
    EXPECT_EQ(json::boolean(value).error().text(), row.boolean_message);
  }
}

}  // namespace
