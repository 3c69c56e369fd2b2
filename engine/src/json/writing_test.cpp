/*
 * Checks the exact text the writers produce for floats, nesting, sorted members and escapes.
 * Floats are also read back through the strict reader to show that neither the value nor its kind
 * is lost. Sorted output is compared both with a literal and with the result of sorting a copy
 * first, so the two routes must agree.
 */
#include "json/writing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/strict.h"
#include "json/value.h"

namespace {

TEST(JsonWriting, FloatsShortestWithFractionalPart) {
  struct Row {
    double value;
    std::string_view text;
  };
  // The rows sit on both sides of each change of notation: 1e15 is plain and 1e16 is not, 0.00001
  // is plain and 0.000001 is not. The largest and the smallest positive double cover the ends of
  // the range.
  for (const Row& row : std::initializer_list<Row>{
           {1280.0, "1280.0"},
           {1.0, "1.0"},
           {1.9, "1.9"},
           {0.0, "0.0"},
           {-0.0, "-0.0"},
           {-2.5, "-2.5"},
           {0.1 + 0.2, "0.30000000000000004"},
           {0.001, "0.001"},
           {0.00001, "0.00001"},
           {0.000001, "1e-6"},
           {1.5e-7, "1.5e-7"},
           {123456.789, "123456.789"},
           {1e15, "1000000000000000.0"},
           {1e16, "1e16"},
           {1.25e20, "1.25e20"},
           {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
           {std::numeric_limits<double>::denorm_min(), "5e-324"},
           {std::nan(""), "null"},
           {std::numeric_limits<double>::infinity(), "null"},
       }) {
    SCOPED_TRACE(row.text);
    const std::string text = json::float_text(row.value);
    EXPECT_EQ(text, row.text);
    // NaN and infinity are written as null, so there is no number to read back.
    if (std::isfinite(row.value)) {
      const Json back = json::parse_strict("[" + text + "]").value()[0];
      EXPECT_TRUE(back.is_number_float());
      // Doubles compare 0.0 and -0.0 as equal, so the minus of -0.0 is proved by the text check
      // above, not here.
      EXPECT_EQ(back.get<double>(), row.value);
    }
  }
}

TEST(JsonWriting, CompactAndIndentedForms) {
  const Json value =
      json::parse_strict(R"({"a":[1,-2,3.0],"b":{},"c":[],"d":{"e":null,"f":[true]}})")
          .value();
  EXPECT_EQ(json::write_compact(value),
            R"({"a":[1,-2,3.0],"b":{},"c":[],"d":{"e":null,"f":[true]}})");
  EXPECT_EQ(json::write_indented(value),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.0\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"e\": null,\n"
            "    \"f\": [\n"
            "      true\n"
            "    ]\n"
            "  }\n"
            "}");
  // An empty array or a plain number at the top gets no line break, even in the indented form.
  EXPECT_EQ(json::write_indented(Json::array()), "[]");
  EXPECT_EQ(json::write_indented(Json(7)), "7");
}

TEST(JsonWriting, CompactSortedOrdersEveryObjectAndLeavesTheValue) {
  // Out of order at the top, in order above an object out of order, and
  // inside arrays; byte order puts "B" and "a" before "é".
  const std::string text =
      R"({"b":{"z":{"y":1,"x":[{"q":2,"p":1}]},"\u00e9":2,"A":3},"a":[{"y":1,"x":2}],"B":0})";
  const Json value = json::parse_strict(text).value();
  const std::string expected =
      R"({"B":0,"a":[{"x":2,"y":1}],"b":{"A":3,"z":{"x":[{"p":1,"q":2}],"y":1},"é":2}})";
  EXPECT_EQ(json::write_compact_sorted(value), expected);
  EXPECT_EQ(json::write_compact_sorted(value), json::write_compact(json::sorted(value)));
  // Reading the text again gives an independent original, which shows that sorted writing did not
  // change the value.
  EXPECT_EQ(value, json::parse_strict(text).value());
  EXPECT_EQ(json::write_compact_sorted(Json::object()), "{}");
  EXPECT_EQ(json::write_compact_sorted(Json("\n")), R"("\n")");
}

TEST(JsonWriting, TextEscapes) {
  // The slash, U+007F and é go out as they are, while U+0001 and U+001F have no short escape and
  // take the four-digit form.
  EXPECT_EQ(json::write_compact(Json("q\"b\\/\b\f\n\r\t\x01\x1f\x7f\u00e9")),
            "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\u00e9\"");
  // The byte 0xFF cannot occur in UTF-8, so it comes out as U+FFFD.
  EXPECT_EQ(json::write_compact(Json("a\xff")), "\"a\ufffd\"");
  Json object = Json::object();
  // Keys must be escaped just as texts are.
  object["k\n"] = 1;
  EXPECT_EQ(json::write_compact(object), "{\"k\\n\":1}");
}

// Long texts are copied several bytes at a time; a byte to escape is found
// wherever it stands in them.
TEST(JsonWriting, TextEscapesAnywhereInALongText) {
  // Bytes that need an escape stand beside close neighbours that do not: 0x1F next to the space,
  // the quotation mark next to "!". The é has two bytes with the top bit set, which the eight-byte
  // test must let pass. The zero byte is built by count because a literal would end at it.
  const std::vector<std::pair<std::string, std::string>> bytes{
      {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"},
      {"\n", "\\n"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {" ", " "},
      {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"!", "!"}};
  for (const auto& [byte, written] : bytes) {
    // With a one-byte entry the text has 20 bytes: two words of eight and a tail of four handled
    // singly. Positions 0 to 19 therefore put the byte at each place in both words and in the
    // tail.
    for (std::size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(::testing::Message() << "byte " << int(byte[0]) << " at " << at);
      const std::string text = std::string(at, 'x') + byte + std::string(19 - at, 'y');
      EXPECT_EQ(json::write_compact(Json(text)),
                "\"" + std::string(at, 'x') + written + std::string(19 - at, 'y') + "\"");
    }
  }
}

}  // namespace
