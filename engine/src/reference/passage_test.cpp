/*
 * Checks how typed text becomes a book code, a chapter and optional verses, and how the result is
 * written as JSON. Two tables drive most of it: texts that must read, compared as whole values,
 * and texts that must fail, compared by their full error sentence. A further case feeds one very
 * long text, and the last pins the JSON output.
 */
#include "reference/passage.h"

#include <gtest/gtest.h>

namespace {

using reference::Passage;

// Several rows pin that a number is kept as typed: John 3:0 keeps verse 0, and 16-16 keeps its end
// verse instead of folding into a single verse.
TEST(Parse, ReadsTypedReferences) {
  struct Row {
    std::string_view input;
    Passage expected;
  };
  const std::initializer_list<Row> rows{
      {"John 3:16", {"JHN", 3, 16, std::nullopt}},
      {"Gen 1:1-3", {"GEN", 1, 1, 3}},
      {"1 Cor 13", {"1CO", 13, std::nullopt, std::nullopt}},
      {"ps 23 1", {"PSA", 23, 1, std::nullopt}},
      {"  JOHN 3 : 16 - 18  ", {"JHN", 3, 16, 18}},
      {"Song of Songs 2:1", {"SNG", 2, 1, std::nullopt}},
      {"Song of Solomon 2:1", {"SNG", 2, 1, std::nullopt}},
      {"SoS 2:1", {"SNG", 2, 1, std::nullopt}},
      {"Ca 2:1", {"SNG", 2, 1, std::nullopt}},
      {"Psalm 151", {"PSA", 151, std::nullopt, std::nullopt}},
      {"Psalms 200:1", {"PSA", 200, 1, std::nullopt}},
      {"John 3:0", {"JHN", 3, 0, std::nullopt}},
      {"John 3:16-16", {"JHN", 3, 16, 16}},
      {"2 Kings 2", {"2KI", 2, std::nullopt, std::nullopt}},
      {"2Kgs 2", {"2KI", 2, std::nullopt, std::nullopt}},
      // Any Unicode white space separates, the no-break space included.
      {"John\u00a03:16", {"JHN", 3, 16, std::nullopt}},
      {"\u3000John 3:16\u2003", {"JHN", 3, 16, std::nullopt}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto passage = reference::parse(row.input);
    // Stops the test at a refused row, since the next line dereferences the result, which holds a
    // value only on success.
    ASSERT_TRUE(passage.has_value()) << passage.error().text();
    EXPECT_EQ(*passage, row.expected);
  }
}

// In "John 3.16" the dot does not part chapter from verse, so the last digits, 16, are taken as
// the chapter and "John 3." is left as the book, which is what the message names.
TEST(Parse, RefusesWithOneSentence) {
  struct Row {
    std::string_view input;
    std::string_view message;
  };
  const std::initializer_list<Row> rows{
      {"John 3.16", "Unknown book: John 3."},
      {"John", "Invalid scripture reference: John"},
      {"John 3:16-", "Invalid scripture reference: John 3:16-"},
      {"John 3:16-4:2", "Invalid scripture reference: John 3:16-4:2"},
      {"John 3:16, 18", "Invalid scripture reference: John 3:16, 18"},
      {"", "Invalid scripture reference: "},
      {"John 0", "Invalid reference range"},
      {"John 0:5", "Invalid reference range"},
      {"John 3:18-16", "Invalid reference range"},
      {"II Kings 2", "Unknown book: II Kings"},
      {"John 99999999999", "number too large to fit in target type"},
      // The pattern takes any decimal digit; only ASCII digits are read.
      {"John \u0663", "invalid digit found in string"},
      // A number that cannot be read is reported before a bad range.
      {"John 0:99999999999", "number too large to fit in target type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto passage = reference::parse(row.input);
    ASSERT_FALSE(passage.has_value());
    EXPECT_EQ(passage.error().text(), row.message);
  }
}

TEST(Parse, LongHostileTextIsRefusedQuickly) {
  // A backtracking engine takes exponential time on this; RE2 is linear.
  std::string hostile = "1";
  for (int i = 0; i < 20000; ++i) hostile += " a.";
  // The text is now 1 + 20000 * 3 + 1 = 60002 bytes, and the error must repeat it uncut.
  hostile += "!";
  EXPECT_EQ(reference::parse(hostile).error().text(),
            "Invalid scripture reference: " + hostile);
}

TEST(Passage, JsonForm) {
  EXPECT_EQ(reference::to_json(Passage{"GEN", 1, 1, 3}).dump(),
            R"({"book":"GEN","chapter":1,"verse":1,"end_verse":3})");
  EXPECT_EQ(reference::to_json(Passage{"1CO", 13, std::nullopt, std::nullopt}).dump(),
            R"({"book":"1CO","chapter":13,"verse":null,"end_verse":null})");
}

}  // namespace
