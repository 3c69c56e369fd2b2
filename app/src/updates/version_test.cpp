/*
 * Checks how version texts are read and compared. The strict reader must accept three plain
 * numbers and nothing else, the semantic reader also takes pre-release and build parts, and the
 * comparison must go by number and refuse what the strict reader refuses. Tables pair each text
 * with its expected result, and the text is printed when a check fails.
 */
#include "updates/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updates/messages.h"

namespace {

using updates::Version;

TEST(ReleaseVersion, OnlyThreePlainNumbers) {
  struct Case {
    std::string text;
    // Empty means that the text must be refused with invalid_information.
    std::optional<Version> read;
  };
  const Case cases[] = {
      {"2.0.0", Version{2, 0, 0}},
      {"1.10.0", Version{1, 10, 0}},
      {"0.0.0", Version{0, 0, 0}},
      {"18446744073709551615.0.1", Version{18446744073709551615ull, 0, 1}},
      {"18446744073709551616.0.0", std::nullopt},  // beyond 64 bits
      {"2.0.0-beta", std::nullopt},
      {"2.0.0+build7", std::nullopt},
      {"2.0.0-rc.1+build7", std::nullopt},
      {"v2.0.0", std::nullopt},
      {"02.0.0", std::nullopt},
      {"2.00.0", std::nullopt},
      {"2.0", std::nullopt},
      {"2.0.0.0", std::nullopt},
      {" 2.0.0", std::nullopt},
      {"2.0.0\n", std::nullopt},
      {"2..0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = updates::version(c.text);
    if (c.read) {
      // ASSERT, not EXPECT: the next line dereferences the result, so the test has to stop here if
      // there is none.
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().text(), updates::invalid_information) << c.text;
    }
  }
}

TEST(SemanticVersion, ReadsThePreReleaseAndBuildGrammar) {
  struct Case {
    std::string text;
    bool valid;
  };
  // A leading zero is refused in a numeric pre-release part (-01) but allowed in build data
  // (+001).
  const Case cases[] = {
      {"1.0.0-alpha.1", true}, {"1.0.0-0.3.7", true},    {"1.0.0-x-y-z.--", true},
      {"1.0.0+001", true},     {"1.0.0-rc.1+b.2", true}, {"1.0.0-01", false},
      {"1.0.0-", false},       {"1.0.0+", false},        {"1.0.0-a..b", false},
      {"1.0.0-a_b", false},    {"1.0.0+a+b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updates::parse_semantic_version(c.text).has_value(), c.valid) << c.text;
  }
  const auto read = updates::parse_semantic_version("1.2.3-rc.1+b.2").value();
  // The parts come back without their "-" and "+".
  EXPECT_EQ(read.core, (Version{1, 2, 3}));
  EXPECT_EQ(read.pre_release, "rc.1");
  EXPECT_EQ(read.build, "b.2");
}

TEST(Newer, ComparesNumbersNotText) {
  // As text, "1.10.0" would sort before "1.9.9", since '1' comes before '9'.
  EXPECT_EQ(updates::newer("1.10.0", "1.9.9"), true);
  EXPECT_EQ(updates::newer("1.0.4", "1.0.4"), false);
  EXPECT_EQ(updates::newer("1.0.3", "1.0.4"), false);
  EXPECT_EQ(updates::newer("2.0.0", "1.99.99"), true);
  // Holds only while current_version is below 1.0.5.
  EXPECT_EQ(updates::newer("1.0.5", updates::current_version), true);
  const auto refused = updates::newer("1.0.5-beta", "1.0.4");
  // Tests that there is no answer at all; an answer of false would fail here.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), updates::invalid_information);
}

}  // namespace
