#include "output/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace output {
namespace {

using Lines = std::vector<std::string_view>;

TEST(Lines, SplitAtLineFeedsWithTheCrBeforeThem) {
  const struct {
    std::string_view cell;
    Lines lines;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"\n\n", {"", "", ""}},
      // Only a CR just before a line feed ends a line with it.
      {"a\rb\r", {"a\rb\r"}},
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cell));
    EXPECT_EQ(lines(c.cell), c.lines);
  }
}

TEST(Runs, LongestStretchesOfOneScript) {
  const std::string hebrew = "\xD7\x90\xD6\xB8";  // alef with qamats: one run
  const std::string syriac = "\xDC\x90\xDC\x91";
  const std::string arabic = "\xD8\xB3";
  const struct {
    std::string text;
    std::vector<output::Run> runs;
  } cases[] = {
      {"", {}},
      {"ab c", {{0, "ab c"}}},
      {"a" + hebrew + " " + syriac + arabic,
       {{0, "a"}, {1, hebrew}, {0, " "}, {2, syriac}, {0, arabic}}},
      // The block edges: U+058F and U+0600 are not Hebrew, U+074F is Syriac.
      {"\xD6\x8F\xD6\x90\xD7\xBF\xD8\x80\xDD\x8F\xDD\x90",
       {{0, "\xD6\x8F"},
        {1, "\xD6\x90\xD7\xBF"},
        {0, "\xD8\x80"},
        {2, "\xDD\x8F"},
        {0, "\xDD\x90"}}},
      // A byte that starts no character counts as class 0.
      {hebrew + "\xFF", {{1, hebrew}, {0, "\xFF"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runs(c.text), c.runs);
  }
}

TEST(Direction, TheFirstAlphabeticCharacterDecides) {
  const struct {
    std::string text;
    bool rtl;
  } cases[] = {
      {"", false},
      {"123 .,", false},
      {"Genesis \xD7\x90", false},
      {"3 \xD7\x90", true},
      {"\"\xD7\xA9\xD7\x9C\"", true},
      {"(\xD8\xB3)", true},     // Arabic
      {"\xDC\x90", true},       // Syriac
      {"\xE0\xA2\xA0", true},   // U+08A0, Arabic Extended-A
      {"\xE0\xA4\x85", false},  // U+0905, Devanagari
      {"\xD7\xB3 a", false},    // a Hebrew punctuation mark is not a letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(right_to_left(c.text), c.rtl);
  }
}

TEST(XmlCharacters, NoncharactersBecomeTheReplacementCharacter) {
  EXPECT_EQ(xml_characters("a\xEF\xBF\xBE"
                           "b\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBC"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBC");
  EXPECT_EQ(xml_characters("\xEF\xBF"), "\xEF\xBF");
}

}  // namespace
}  // namespace output
