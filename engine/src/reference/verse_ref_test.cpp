/*
 * Pins how verse references sort and how they pass through JSON. Sorting is checked on a small
 * list and on one pair of chapters. Reading is checked from the object and array forms against one
 * value, then against a table of refused inputs with their exact messages.
 */
#include "reference/verse_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using reference::VerseRef;

// The digit in "1CH" is a lower byte than the "G" of "GEN", and an empty part sorts before "a", so
// a whole verse comes before its lettered parts.
TEST(VerseRef, OrdersFieldByFieldAsBytes) {
  std::vector<VerseRef> refs{
      {"GEN", 1, 1, "a"}, VerseRef::make("1CH", 1, 1), VerseRef::make("GEN", 1, 1)};
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<VerseRef>{VerseRef::make("1CH", 1, 1),
                                         VerseRef::make("GEN", 1, 1),
                                         {"GEN", 1, 1, "a"}}));
  // Compared as text, "10" would come before "2"; as numbers, chapter 2 is first.
  EXPECT_LT(VerseRef::make("GEN", 2, 1), VerseRef::make("GEN", 10, 1));
}

TEST(VerseRef, JsonRoundTrip) {
  const VerseRef ref{"JHN", 3, 16, ""};
  EXPECT_EQ(reference::to_json(ref).dump(),
            R"({"book":"JHN","chapter":3,"verse":16,"part":""})");
  EXPECT_EQ(reference::verse_ref_from_json(reference::to_json(ref)).value(), ref);
  EXPECT_EQ(reference::verse_ref_from_json(Json::parse(R"(["JHN",3,16,""])")).value(),
            ref);
  EXPECT_EQ(reference::verse_ref_from_json(
                Json::parse(R"({"part":"","verse":16,"x":1,"chapter":3,"book":"JHN"})"))
                .value(),
            ref);
}

// 4294967296 is 2^32, one past the largest u32, so like -1 it is an invalid value, while 3.5 and
// "3" are invalid types. An empty object lacks all four keys, but only the first, `book`, is
// reported.
TEST(VerseRef, JsonRefusals) {
  struct Row {
    std::string_view input;
    std::string_view message;
  };
  const std::initializer_list<Row> rows{
      {R"({"book":"JHN","chapter":3,"verse":16})", "missing field `part`"},
      {R"({})", "missing field `book`"},
      {R"({"book":"JHN","chapter":"3","verse":16,"part":""})",
       "invalid type: string \"3\", expected u32"},
      {R"({"book":"JHN","chapter":-1,"verse":16,"part":""})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"book":"JHN","chapter":4294967296,"verse":16,"part":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"book":"JHN","chapter":3.5,"verse":16,"part":""})",
       "invalid type: floating point `3.5`, expected u32"},
      {R"({"book":5,"chapter":3,"verse":16,"part":""})",
       "invalid type: integer `5`, expected a string"},
      {R"({"book":"JHN","chapter":3,"verse":16,"part":null})",
       "invalid type: null, expected a string"},
      {R"(["JHN",3,16])", "invalid length 3, expected struct VerseRef with 4 elements"},
      {R"(["JHN",3,16,"",1])",
       "invalid length 5, expected struct VerseRef with 4 elements"},
      {R"("JHN 3:16")", "invalid type: string \"JHN 3:16\", expected struct VerseRef"},
      {R"(7)", "invalid type: integer `7`, expected struct VerseRef"},
      {R"(null)", "invalid type: null, expected struct VerseRef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    // Every input is well-formed JSON, so a refusal comes from its shape or values and not from
    // the parse.
    const auto ref = reference::verse_ref_from_json(Json::parse(row.input));
    ASSERT_FALSE(ref.has_value());
    EXPECT_EQ(ref.error().text(), row.message);
  }
}

}  // namespace
