#include "json/reading.h"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

TEST(JsonReading, WholeNumbersAndBooleans) {
  EXPECT_EQ(json::u64(Json::parse("18446744073709551615")).value(),
            18446744073709551615ull);
  EXPECT_EQ(json::u64(Json::parse("0")).value(), 0u);
  EXPECT_TRUE(json::boolean(Json::parse("true")).value());

  struct Row {
    std::string_view input;
    std::string_view u64_message;
    std::string_view boolean_message;
  };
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

TEST(JsonReading, StrictParseKeepsMemberOrderAndRefusesRepeats) {
  EXPECT_EQ(json::parse_strict(R"({"b":1,"a":[{"x":1},{"x":2}]})").value().dump(),
            R"({"b":1,"a":[{"x":1},{"x":2}]})");

  // Many members take the sorted path of the duplicate check.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += fmt::format("\"k{}\":{},", i, i);
  EXPECT_TRUE(json::parse_strict(wide + "\"last\":0}").has_value());

  struct Row {
    std::string input;
    std::string_view message;
  };
  const std::vector<Row> rows{
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"({"a":{"b":1,"c":{"d":1},"b":2}})", "duplicate field `b`"},
      {R"([{"x":1},{"y":1,"y":1}])", "duplicate field `y`"},
      {wide + "\"k7\":0}", "duplicate field `k7`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto value = json::parse_strict(row.input);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().text(), row.message);
  }

  for (const std::string_view broken : {"", "{", R"({"a":})", "[1,2", "{} x"}) {
    SCOPED_TRACE(broken);
    const auto value = json::parse_strict(broken);
    ASSERT_FALSE(value.has_value());
    EXPECT_TRUE(value.error().text().starts_with("parse error at line 1"))
        << value.error().text();
  }
}

}  // namespace
