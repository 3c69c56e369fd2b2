#include <gtest/gtest.h>

#include "import/import.h"
#include "import/outside_internal.h"
#include "import/outside_testing_internal.h"

namespace import {
namespace {

using Outside = testing::OutsideFiles;

std::string error_of(const auto& result) {
  return result ? "success" : result.error().text();
}

TEST(OutsideBooks, NumbersTheNinetyTwoBooksFromOne) {
  EXPECT_EQ(*mysword::book(1), "GEN");
  EXPECT_EQ(*mysword::book(39), "MAL");
  EXPECT_EQ(*mysword::book(40), "MAT");
  EXPECT_EQ(*mysword::book(66), "REV");
  EXPECT_EQ(*mysword::book(67), "TOB");
  EXPECT_EQ(*mysword::book(92), "JUB");
  EXPECT_EQ(error_of(mysword::book(0)), "Invalid source book number");
  EXPECT_EQ(error_of(mysword::book(93)), "Unknown source book number");
}

TEST_F(Outside, RefusesFilesNamingTheLicenceTableInAnyForm) {
  const struct {
    const char* name;
    const char* sql;
    std::string outcome;
  } cases[] = {
      {"table.db", "CREATE TABLE SQLitePlus_License(x);", "Locked, not opened"},
      {"index.db", "CREATE TABLE t(x); CREATE INDEX sqliteplus_LICENSE ON t(x);",
       "Locked, not opened"},
      {"view.db", "CREATE VIEW SqlitePlus_License AS SELECT 1;", "Locked, not opened"},
      {"plain.db", "CREATE TABLE Bible(x);", "success"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(mysword::open(database(c.name, c.sql))), c.outcome) << c.name;
}

TEST_F(Outside, ListsColumnsAndTellsTablesFromViews) {
  auto connection = mysword::open(
      database("columns.db",
               "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
               "CREATE VIEW config AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
               "SELECT n+1 FROM r) SELECT n AS name, n AS value FROM r;"));
  ASSERT_TRUE(connection);
  EXPECT_EQ(*mysword::columns(*connection, "bible"),
            (std::vector<std::string>{"Book", "Chapter", "Verse", "Scripture"}));
  EXPECT_TRUE(mysword::columns(*connection, "Missing")->empty());
  EXPECT_TRUE(*mysword::has_table(*connection, "BIBLE"));
  // A view is no table: its query, which would never end, is never run.
  EXPECT_FALSE(*mysword::has_table(*connection, "config"));
}

TEST_F(Outside, ReadsCellsAsTextOnly) {
  auto connection = mysword::open(database("cells.db", "CREATE TABLE t(x);"));
  ASSERT_TRUE(connection);
  auto row = connection->prepare(
      "SELECT 'Fa\xC3\xAFth', CAST(X'61FF62' AS TEXT), X'00', NULL, 3, 2.5");
  ASSERT_TRUE(row);
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(error_of(mysword::text(*row, 0)), "success");
  EXPECT_EQ(*mysword::text(*row, 0), "Fa\xC3\xAFth");
  EXPECT_EQ(error_of(mysword::text(*row, 1)),
            "Source text is not valid Unicode: invalid UTF-8 sequence at byte 1");
  EXPECT_EQ(error_of(mysword::text(*row, 2)), "Locked, not opened");
  for (const int column : {3, 4, 5})
    EXPECT_EQ(error_of(mysword::text(*row, column)), "Missing source text") << column;
  EXPECT_EQ(error_of(mysword::text(*row, 6)),
            "Invalid column index: 6 (the row has 6 columns)");
}

TEST(VerseTags, BecomeStoredMarkup) {
  const struct {
    std::string verse;
    std::string markup;
  } cases[] = {
      {"Jesus said, <FR>Blessed<Fr> are", "Jesus said, <red>Blessed</red> are"},
      {"<FI>and<Fi> <FO>so<Fo><CM>next<CL>", "<i>and</i> <b>so</b><br/>next<br/>"},
      // Red spans nest with the other elements and close at the end.
      {"<FR>one <FI>two<Fi> three", "<red>one <i>two</i> three</red>"},
      {"<FI>one <FR>two<Fi> three<Fr>", "<i>one <red>two</red></i> three"},
      // Tags in small letters are not theWord's: dropped, their text kept.
      {"<fr>not red<fr> &amp; <sup>1</sup>", "not red &amp; 1"},
  };
  for (const auto& c : cases) {
    const markup::Text text = theword::inline_tags(c.verse);
    EXPECT_EQ(text.markup, c.markup) << c.verse;
    EXPECT_TRUE(text.notes.empty()) << c.verse;
  }
}

TEST(VerseTags, NotesBecomeFootnotesAnchoredWhereTheyStood) {
  const markup::Text text =
      theword::inline_tags("<FR>Blessed<RF>Or, <FI>Happy<Fi><Rf> are<Fr> the poor");
  EXPECT_EQ(text.markup,
            R"(<red>Blessed<note marker="+" kind="footnote"/> are</red> the poor)");
  ASSERT_EQ(text.notes.size(), 1u);
  EXPECT_EQ(text.notes[0], (markup::Note{"+", "footnote", "Or, <i>Happy</i>"}));
  // A note left open runs to the end of the verse.
  const markup::Text open = theword::inline_tags("light<RF>a note");
  EXPECT_EQ(open.markup, R"(light<note marker="+" kind="footnote"/>)");
  EXPECT_EQ(open.notes.size(), 1u);
}

}  // namespace
}  // namespace import
