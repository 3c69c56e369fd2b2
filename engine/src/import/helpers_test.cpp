/*
 * Checks the name, warning and verse-token helpers against tables of inputs and exact results.
 * Error sentences are compared word for word, so a change in the number reader's wording shows up
 * here as well.
 */
#include "import/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace import {
namespace {

TEST(Slug, KeepsAsciiLettersAndDigitsWithSingleHyphensBetween) {
  const struct {
    std::string name;
    std::string slug;
  } cases[] = {
      {"--Ab__c--", "ab-c"},
      {"World English Bible (2020)", "world-english-bible-2020"},
      {"KJV", "kjv"},
      // The accented letter becomes a hyphen, which is then trimmed.
      {"\u00C9lan", "lan"},
      {"\u039B\u03CC\u03B3\u03BF\u03C2", ""},
      {"a \u00E9 b", "a-b"},
      {"", ""},
      {"1 Kings", "1-kings"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.name), c.slug) << c.name;
}

TEST(Warn, KeepsTheWarningsInOrderAndWritesEachAsALine) {
  // Capturing has to begin before the first warning, or that line would go to the real standard
  // error and be absent from the text compared.
  module::Module module;
  ::testing::internal::CaptureStderr();
  warn(module, "first warning");
  warn(module, "second warning");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(module.warnings,
            (std::vector<std::string>{"first warning", "second warning"}));
  EXPECT_EQ(written, "first warning\nsecond warning\n");
}

// A result is either the number read or the error sentence. In "-5" the end reads as 5, but the
// start before the dash is empty and fails. "14-12" is accepted as it stands. 4294967295 is the
// largest 32-bit value, and one more overflows. "x1-" shows the order: its start alone would give
// the invalid digit sentence.
TEST(VerseNumber, ReadsSingleVersesPartsAndRanges) {
  const struct {
    std::string token;
    std::variant<VerseNumber, std::string> result;
  } cases[] = {
      {"12", VerseNumber{"", 12, 12}},
      {"12a", VerseNumber{"a", 12, 12}},
      {"12-14", VerseNumber{"", 12, 14}},
      {"3b-5c", VerseNumber{"b", 3, 5}},
      {"3B", VerseNumber{"B", 3, 3}},
      {"+7", VerseNumber{"", 7, 7}},
      {"14-12", VerseNumber{"", 14, 12}},
      {"", "cannot parse integer from empty string"},
      {"a", "cannot parse integer from empty string"},
      {"12-", "cannot parse integer from empty string"},
      {"-5", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"1 2", "invalid digit found in string"},
      {"4294967295", VerseNumber{"", 4294967295u, 4294967295u}},
      {"4294967296", "number too large to fit in target type"},
      // The end is read first: its failure is the one reported.
      {"x1-", "cannot parse integer from empty string"},
      {"1x2-9999999999", "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    const auto read = verse_number(c.token);
    // The alternative held by the case decides whether success or failure is expected.
    if (const auto* expected = std::get_if<VerseNumber>(&c.result)) {
      ASSERT_TRUE(read) << c.token << ": " << read.error().text();
      EXPECT_EQ(*read, *expected) << c.token;
    } else {
      ASSERT_FALSE(read) << c.token;
      EXPECT_EQ(read.error().text(), std::get<std::string>(c.result)) << c.token;
    }
  }
}

}  // namespace
}  // namespace import
