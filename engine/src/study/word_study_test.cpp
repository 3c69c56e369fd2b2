/*
 * Checks the answers of word_study over a small library of test modules, from the complete JSON
 * down to refused numbers. The shared fixture supplies the catalogue, the cache path and the
 * module keys, which stand in the expected JSON as names such as $eng.
 */
#include "study/word_study.h"

#include <gtest/gtest.h>

#include "json/writing.h"
#include "study/testing_internal.h"

namespace study {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class WordStudy : public testing::StudyLibrary {};

// The English Bible has four rows for H430 in three verses: GEN 1:3 has both "God" and "God ",
// which count as separate forms but give one reference. Bibles without tagged words are still
// listed, with tagged false.
TEST_F(WordStudy, AcrossEveryBible) {
  // The English Bible tags one word "H0430 H1254": it is found as H430 too.
  const Json expected = testing::expected_json(R"({"bibles":[
    {"forms":{"God":3,"God ":1},"key":"$eng","lemmas":["elohim"],
     "references":[{"book":"GEN","chapter":1,"part":"","verse":1},
                   {"book":"GEN","chapter":1,"part":"","verse":2},
                   {"book":"GEN","chapter":1,"part":"","verse":3}],
     "tagged":true,"title":"English Bible"},
    {"forms":{"אֱלֹהִים":1},"key":"$org","lemmas":["אלהים"],
     "references":[{"book":"GEN","chapter":1,"part":"","verse":1}],
     "tagged":true,"title":"Original Bible"},
    {"forms":{},"key":"$plain","lemmas":[],"references":[],"tagged":false,
     "title":"Plain Bible"},
    {"forms":{},"key":"$short","lemmas":[],"references":[],"tagged":false,
     "title":"Short Bible"}],
   "entry":"the article"})",
                                               keys_);
  for (const std::string number : {"H430", "H0430", "H00430"}) {
    SCOPED_TRACE(number);
    const Result<Json> answer =
        word_study(library().catalog(), "the article", number, cache(), std::nullopt);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(json::write_compact(*answer), json::write_compact(expected));
  }
}

TEST_F(WordStudy, TwoNumbersOnOneWord) {
  // H1254 is the second number on its word, so this finds the row made for it beside the one for
  // H430.
  const Json answer =
      word_study(library().catalog(), "", "H1254", cache(), key("eng")).value();
  EXPECT_EQ(answer["bibles"][0]["forms"], Json::parse(R"({"God":1})"));
  EXPECT_EQ(answer["bibles"][0]["references"].size(), 1u);
}

TEST_F(WordStudy, OneBibleOrNone) {
  const Json org =
      word_study(library().catalog(), "", "H430", cache(), key("org")).value();
  ASSERT_EQ(org["bibles"].size(), 1u);
  EXPECT_EQ(org["bibles"][0]["key"], key("org"));

  // A key that is no Bible's gives no Bibles, and the article all the same.
  const Json none =
      word_study(library().catalog(), "article", "H430", cache(), key("names")).value();
  EXPECT_EQ(none, Json::parse(R"({"bibles":[],"entry":"article"})"));
}

TEST_F(WordStudy, MalformedNumberTouchesNoFile) {
  // A study that reached an index would create this cache folder, so its absence at the end shows
  // that each number was refused first.
  const auto untouched = folder_ / "untouched";
  for (const std::string number : {"h430", "H", "H43a", "G 26", "", "430"}) {
    SCOPED_TRACE(number);
    const Result<Json> answer =
        word_study(library().catalog(), "", number, untouched, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), "Invalid Strong’s number");
  }
  EXPECT_FALSE(std::filesystem::exists(untouched));
}

}  // namespace
}  // namespace study
