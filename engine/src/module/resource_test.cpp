/*
 * Exercises the validation of resources and both directions of their JSON form. Each test walks a
 * table of cases and compares whole error messages, so a reworded message fails here. The JSON
 * test also covers member order, unknown members and the two ways of having no picture.
 */
#include "module/resource.h"

#include <gtest/gtest.h>

#include "json/writing.h"
#include "module/testing_internal.h"
#include "special/picture.h"

namespace {

using module::Resource;

TEST(Resource, ValidateChecksInOrder) {
  const std::string png = special::picture(module::testing::small_png()).value();
  struct Row {
    std::string name;
    Resource resource;
    std::string error;  // empty: valid
  };
  // The failing rows pin the order of the checks by breaking later ones too: the row with an empty
  // key also has bad markup, a bad picture and an unreadable passage, yet must report the key. In
  // the last row the first passage reads, so the error has to come from the second.
  const Row rows[] = {
      {"plain", {"Day 1", "Day 1", "Read <b>these</b>", std::nullopt, {}}, ""},
      {"map with a picture and passages",
       {"Canaan", "Canaan", "The land", png, {"Gen 12:1-9", "Josh 1"}},
       ""},
      {"empty key first",
       {"", "t", "<div/>", "nonsense", {"nowhere"}},
       "Missing reading entry name"},
      {"markup before picture",
       {"k", "t", "<div/>", "nonsense", {}},
       "Unsafe markup element: div"},
      {"markup that is not UTF-8",
       {"k", "t", "\xFF", std::nullopt, {}},
       "Stored markup is not valid UTF-8"},
      {"picture before passages",
       {"k", "t", "", "nonsense", {"nowhere"}},
       "Invalid map picture"},
      {"passage",
       {"k", "t", "", std::nullopt, {"Gen 1", "Nowhere 3"}},
       "Unknown book: Nowhere"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = row.resource.validate();
    if (row.error.empty()) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      // Ends the test on an unexpected success, since there would be no error to read on the next
      // line.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), row.error);
    }
  }
}

TEST(Resource, JsonFormAndReading) {
  const Resource plain{"Day 1", "First day", "Gen <i>1</i>", std::nullopt, {"Gen 1"}};
  EXPECT_EQ(json::write_compact(module::to_json(plain)),
            R"({"key":"Day 1","title":"First day","markup":"Gen <i>1</i>",)"
            R"("picture":null,"passages":["Gen 1"]})");
  // Compares with the defaulted equality, so a field lost on the way out or back fails the test.
  EXPECT_EQ(
      module::resource_from_json(json::write_compact(module::to_json(plain))).value(),
      plain);

  // The members come in reverse order with an unknown one among them, and the result must not
  // differ from the ordinary form. Reading does not validate, so the picture is compared here as
  // plain text.
  const Resource pictured{"m", "t", "", "data:image/gif;base64,R0lG", {}};
  EXPECT_EQ(module::resource_from_json(
                R"({"passages":[],"other":[1,2],"picture":"data:image/gif;base64,R0lG",)"
                R"("markup":"","title":"t","key":"m"})")
                .value(),
            pictured);
  // A null in fourth place and, below, a missing member both read as no picture.
  EXPECT_EQ(module::resource_from_json(R"(["m","t","",null,[]])")->picture, std::nullopt);
  EXPECT_EQ(
      module::resource_from_json(R"({"key":"m","title":"t","markup":"","passages":[]})")
          ->picture,
      std::nullopt);

  struct Row {
    std::string text;
    std::string error;
  };
  // Four values are too few for the array form, which goes by position; a missing member of an
  // object is reported by name instead.
  const Row failures[] = {
      {R"({"key":"m","title":"t","markup":""})", "missing field `passages`"},
      {R"({"key":"m","key":"n","title":"t","markup":"","passages":[]})",
       "duplicate field `key`"},
      {R"(["m","t","",null])",
       "invalid length 4, expected struct Resource with 5 elements"},
      {R"("m")", "invalid type: string \"m\", expected struct Resource"},
      {R"({"key":1,"title":"t","markup":"","passages":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"key":"m","title":"t","markup":"","passages":"Gen 1"})",
       "invalid type: string \"Gen 1\", expected a sequence"},
  };
  for (const Row& row : failures) {
    SCOPED_TRACE(row.text);
    const auto result = module::resource_from_json(row.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
  }
  // Text after the closing bracket must fail the read; the message is left open.
  EXPECT_FALSE(module::resource_from_json(R"(["m","t","",null,[]] x)"));
}

}  // namespace
