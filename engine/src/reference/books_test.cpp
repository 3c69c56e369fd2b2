/*
 * Pins down the book table and the lookups built on it. Some tests walk the whole table, so a new
 * book is covered without a new row; others fix chosen spellings and group borders that a change
 * of order or aliases could disturb.
 */
#include "reference/books.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Books, TableHasNinetyTwoDistinctCodes) {
  const auto& books = reference::books();
  ASSERT_EQ(books.size(), 92u);
  EXPECT_EQ(books.front().code, "GEN");
  EXPECT_EQ(books[65].code, "REV");
  EXPECT_EQ(books.back().code, "JUB");
  // Compares each pair once, 4186 comparisons for 92 books.
  for (std::size_t i = 0; i < books.size(); ++i) {
    for (std::size_t j = i + 1; j < books.size(); ++j) {
      EXPECT_NE(books[i].code, books[j].code);
    }
  }
}

// Since the first entry for a written form wins, this fails if an alias or an earlier book takes
// over another book's code or name.
TEST(Books, CodeFindsEveryCodeAndName) {
  for (const auto& book : reference::books()) {
    SCOPED_TRACE(std::string(book.code));
    EXPECT_EQ(reference::code(book.code), book.code);
    EXPECT_EQ(reference::code(book.name), book.code);
    std::string upper(book.name);
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(reference::code(upper), book.code);
  }
}

TEST(Books, CodeReadsWrittenForms) {
  struct Row {
    std::string_view input;
    std::optional<std::string_view> code;
  };
  // The psalm rows show that the whole text must match: "psalm151" is PS2, while "psalm" alone is
  // PSA. "g" finds nothing because prefixes are not tried.
  const std::initializer_list<Row> rows{
      {"gen", "GEN"},
      {"GEN", "GEN"},
      {"Gen.", "GEN"},
      {"ge", "GEN"},
      {"Genesis", "GEN"},
      {"GENESIS", "GEN"},
      {"1 Kgs", "1KI"},
      {"1kgs", "1KI"},
      {"1_kgs", "1KI"},
      {"psalm151", "PS2"},
      {"Psalm 151", "PS2"},
      {"psalm", "PSA"},
      {"Song of Songs", "SNG"},
      {"1 Thess.", "1TH"},
      {"Bel and the Dragon", "BEL"},
      {"1\tJohn", std::nullopt},
      {"g", std::nullopt},
      {"", std::nullopt},
      {"II Kings", std::nullopt},
      {"tob.", "TOB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(reference::code(row.input), row.code);
  }
}

TEST(Books, NameAndGroup) {
  EXPECT_EQ(reference::name("JUB"), "Jubilees");
  EXPECT_EQ(reference::name("jub"), "jub");
  EXPECT_EQ(reference::name("XYZ"), "XYZ");
  using Pair = std::pair<std::string_view, std::string_view>;
  // Several rows use the last book of a group, such as EST, MAL, PHM and JUD, where a limit off by
  // one would show.
  EXPECT_EQ(reference::group("GEN"), Pair("Tanakh", "Torah"));
  EXPECT_EQ(reference::group("EST"), Pair("Tanakh", "History"));
  EXPECT_EQ(reference::group("MAL"), Pair("Tanakh", "Minor Prophets"));
  EXPECT_EQ(reference::group("MAT"), Pair("Apostolic Writings", "Gospels"));
  EXPECT_EQ(reference::group("REV"), Pair("Apostolic Writings", "Foretelling"));
  EXPECT_EQ(reference::group("ACT"), Pair("Apostolic Writings", "Acts"));
  EXPECT_EQ(reference::group("PHM"), Pair("Apostolic Writings", "Paul's Letters"));
  EXPECT_EQ(reference::group("JUD"), Pair("Apostolic Writings", "General Letters"));
  EXPECT_EQ(reference::group("TOB"),
            Pair("Pre-Canonical Scriptures", "Pre-Canonical Scriptures"));
  EXPECT_EQ(reference::group("XYZ"),
            Pair("Pre-Canonical Scriptures", "Pre-Canonical Scriptures"));
  // Grouping does not normalise its input, so a lower-case code counts as unknown.
  EXPECT_EQ(reference::group("gen"),
            Pair("Pre-Canonical Scriptures", "Pre-Canonical Scriptures"));
}

}  // namespace
