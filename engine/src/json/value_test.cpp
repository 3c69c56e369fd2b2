/*
 * Checks equality and key ordering, mostly on texts read by the strict reader, so each number's
 * kind follows from how its literal is written. Key order is observed through the compact writer,
 * which keeps the member order it is given.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/strict.h"
#include "json/writing.h"

namespace {

Json parse(std::string_view text) { return json::parse_strict(text).value(); }

TEST(JsonValue, EqualityKeepsNumberKinds) {
  struct Row {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // 1e2 is read as a float because of its exponent, so it differs from the integer 100 although
  // the amounts agree.
  for (const Row& row : std::initializer_list<Row>{
           {"1", "1", true},
           {"1", "1.0", false},
           {"1.0", "1.00", true},
           {"1e2", "100", false},
           {"-0", "0", true},
           {"0.0", "-0.0", true},
           {"-1", "-1", true},
           {"null", "false", false},
           {"\"a\"", "\"a\"", true},
           {"[1,2]", "[2,1]", false},
           {"[1,[2.0]]", "[1,[2]]", false},
           {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1})", true},
           {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
           {R"({"a":1})", R"({"a":1,"b":2})", false},
           {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1.0}})", false},
           {"{}", "[]", false},
       }) {
    SCOPED_TRACE(std::string(row.a) + " vs " + std::string(row.b));
    EXPECT_EQ(json::equal(parse(row.a), parse(row.b)), row.equal);
    // The swapped call shows that the result does not depend on which side is which.
    EXPECT_EQ(json::equal(parse(row.b), parse(row.a)), row.equal);
  }
  // Values built in code: a signed 5 equals a parsed (unsigned) 5.
  EXPECT_TRUE(json::equal(Json(5), parse("5")));
  // The cast makes the second value unsigned, so the pair takes the mixed path and fails on the
  // negative sign.
  EXPECT_FALSE(json::equal(Json(-5), Json(static_cast<std::uint64_t>(5))));
  EXPECT_FALSE(json::equal(Json(std::nan("")), Json(std::nan(""))));
}

TEST(JsonValue, SortKeysOrdersEveryObjectByBytes) {
  // Bytes decide the order: B (0x42) comes before a (0x61), and é, whose first UTF-8 byte is 0xC3,
  // comes after z (0x7A).
  Json value = parse(R"({"b":{"z":1,"\u00e9":2,"A":3},"a":[{"y":1,"x":2}],"B":0})");
  json::sort_keys(value);
  EXPECT_EQ(json::write_compact(value),
            R"({"B":0,"a":[{"x":2,"y":1}],"b":{"A":3,"z":1,"é":2}})");
  EXPECT_EQ(json::write_compact(json::sorted(parse(R"({"b":1,"a":2})"))),
            R"({"a":2,"b":1})");
}

}  // namespace
