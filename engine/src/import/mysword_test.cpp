/*
 * Checks the import of ".mybible" files by building small SQLite databases from SQL and reading
 * them back through import(). Where only acceptance or refusal matters, outcome() reduces the
 * result to "success" or an error text; where the content matters, the test keeps the module and
 * compares its fields. The tests go from the Details table to Bible rows and their refusals, then
 * to the commentary, dictionary, journal and book tables.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "import/import.h"
#include "import/outside_testing_internal.h"

namespace import {
namespace {

using MySword = testing::OutsideFiles;

// Appended to the Details statements below, because a file without a content table is refused
// whatever its details say. Its one verse also shows that the italic tags are converted.
constexpr const char* bible_table =
    "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
    "INSERT INTO Bible VALUES (1,1,1,'In the <FI>beginning<Fi>');";

TEST_F(MySword, ReadsDetails) {
  // Zero, '0', empty text and NULL leave the file readable, and everything else locks it. X'00' is
  // locked although its byte is zero, since a blob is never accepted as a flag. The first case
  // spells the column with a capital to show that case does not matter.
  const struct {
    std::string sql;
    std::string outcome;
  } locks[] = {
      {"CREATE TABLE Details(Encryption); INSERT INTO Details VALUES ('0');", "success"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES (0);", "success"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES ('');", "success"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES (NULL);", "success"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES ('1');",
       "Locked, not opened"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES (1);",
       "Locked, not opened"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES ('yes');",
       "Locked, not opened"},
      {"CREATE TABLE Details(encryption); INSERT INTO Details VALUES (X'00');",
       "Locked, not opened"},
  };
  int n = 0;
  for (const auto& c : locks) {
    const std::string sql = c.sql + bible_table;
    // The counter gives every case a file of its own, so no case meets the tables of the one
    // before.
    EXPECT_EQ(outcome(database("lock" + std::to_string(++n) + ".mybible", sql.c_str())),
              c.outcome)
        << c.sql;
  }

  // The empty Title must not wipe out the description, and the empty Language must leave "und" in
  // place. RightToLeft is an integer here, the only type that is read for it.
  const std::string sql =
      std::string(
          "CREATE TABLE Details(Title, Description, Language, Comments, "
          "Abbreviation, RightToLeft); INSERT INTO Details VALUES ('', 'King "
          "James', '', '<p>Public <b>domain</b></p>', 'KJV', 1);") +
      bible_table;
  const auto read = import(database("details.mybible", sql.c_str()));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.title, "King James");
  EXPECT_EQ(read->metadata.language, "und");
  // The comments are HTML in the file and plain text in the licence.
  EXPECT_EQ(read->metadata.licence, "Public domain");
  EXPECT_EQ(read->metadata.short_name, "KJV");
  EXPECT_EQ(read->metadata.direction, "rtl");
  // The file's name followed by the format's.
  EXPECT_EQ(read->metadata.source, "details.mybible (MySword)");
  EXPECT_EQ(read->verses.at(0).markup, "In the <i>beginning</i>");

  // With both columns filled, Title wins over Description.
  const std::string titled =
      std::string(
          "CREATE TABLE Details(Description, Title, Language); INSERT INTO "
          "Details VALUES ('Long', 'Short', 'de-CH');") +
      bible_table;
  const auto wins = import(database("titled.mybible", titled.c_str()));
  ASSERT_TRUE(wins);
  EXPECT_EQ(wins->metadata.title, "Short");
  EXPECT_EQ(wins->metadata.language, "de-CH");

  // A blank title after the description keeps the description.
  const std::string blank =
      std::string(
          "CREATE TABLE Details(Description, Title); INSERT INTO Details VALUES "
          "('Long', ' ');") +
      bible_table;
  // A single space counts as blank, because the value is trimmed before it is tested.
  const auto kept = import(database("blank.mybible", blank.c_str()));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->metadata.title, "Long");
}

TEST_F(MySword, ReadsVerseTokens) {
  // The rows are inserted in another order than they are expected back. The empty Commentary table
  // must not matter, since Bible is looked for first.
  const auto read = import(
      database("tokens.mybible",
               "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
               "INSERT INTO Bible VALUES (1,1,'3-5','a'),(1,1,'12a','b'),(1,1,7,'c'),"
               "(40,5,3,'<FR>Blessed <FI>are<Fi><Fr>'),(40,5,3,'again');"
               "CREATE TABLE Commentary(Book, Chapter, FromVerse, ToVerse, Data);"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.kind, "bible");
  ASSERT_EQ(read->verses.size(), 5u);
  // In the query's order: SQLite sorts numbers before text.
  EXPECT_EQ(read->verses[0].reference, reference::VerseRef::make("GEN", 1, 7));
  // A verse that is no range ends where it starts.
  EXPECT_EQ(read->verses[0].end_verse, 7u);
  // Among the text values '12a' comes before '3-5', because they are compared character by
  // character and "1" is less than "3".
  EXPECT_EQ(read->verses[1].reference, (reference::VerseRef{"GEN", 1, 12, "a"}));
  EXPECT_EQ(read->verses[2].reference, reference::VerseRef::make("GEN", 1, 3));
  // The range '3-5' is one verse entry: its reference is verse 3 and only its end tells of verse
  // 5.
  EXPECT_EQ(read->verses[2].end_verse, 5u);
  // A verse given twice keeps both rows, lettered.
  EXPECT_EQ(read->verses[3].reference, (reference::VerseRef{"MAT", 5, 3, "a"}));
  // The italic tags lie inside the red ones and keep that nesting.
  EXPECT_EQ(read->verses[3].markup, "<red>Blessed <i>are</i></red>");
  EXPECT_EQ(read->verses[4].reference, (reference::VerseRef{"MAT", 5, 3, "b"}));

  // Each file has a single fault. The blob in Scripture is reported as locked, not as bad text.
  // The view would count upwards without end if it were read, so it matters that a view named
  // Bible is not taken for the table. The empty Dictionary is chosen as the content and fails only
  // at the final check for entries.
  const struct {
    const char* name;
    const char* sql;
    std::string outcome;
  } cases[] = {
      {"reversed.mybible",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
       "INSERT INTO Bible VALUES (1,1,'5-3','a');",
       "Invalid MySword reference"},
      {"chapter0.mybible",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
       "INSERT INTO Bible VALUES (1,0,1,'a');",
       "Invalid MySword reference"},
      {"book0.mybible",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
       "INSERT INTO Bible VALUES (0,1,1,'a');",
       "Invalid source book number"},
      {"empty.mybible", "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);",
       "No verses in MySword Bible"},
      {"blob.mybible",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
       "INSERT INTO Bible VALUES (1,1,1,X'41');",
       "Locked, not opened"},
      {"view.mybible",
       "CREATE VIEW Bible AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
       "SELECT n+1 FROM r) SELECT 1 AS Book, 1 AS Chapter, n AS Verse, "
       "'a' AS Scripture FROM r;",
       "Unsupported MySword content tables"},
      {"none.mybible", "CREATE TABLE Other(x);", "Unsupported MySword content tables"},
      {"dictionary.mybible", "CREATE TABLE Dictionary(Word, Data);",
       "No reading entries in MySword module"},
      {"range.mybible",
       "CREATE TABLE Commentary(Book, Chapter, FromVerse, ToVerse, Data);"
       "INSERT INTO Commentary VALUES (1,1,4,2,'a');",
       "Reversed commentary range"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(database(c.name, c.sql)), c.outcome) << c.name;
}

TEST_F(MySword, ReadsCommentaryAndEntryTables) {
  // The range 2 to 4 becomes two references in the same chapter, and the italic markup passes
  // through unchanged.
  const auto commentary =
      import(database("mhcc.mybible",
                      "CREATE TABLE Commentary(Book, Chapter, FromVerse, ToVerse, Data);"
                      "INSERT INTO Commentary VALUES (1,1,2,4,'<i>Light</i>');"));
  ASSERT_TRUE(commentary) << commentary.error().text();
  EXPECT_EQ(commentary->metadata.kind, "commentary");
  EXPECT_EQ(commentary->commentary.at(0),
            (module::Commentary{reference::VerseRef::make("GEN", 1, 2),
                                reference::VerseRef::make("GEN", 1, 4), "<i>Light</i>"}));

  // The keys are listed in the order expected after reading. The dictionary is sorted by word, and
  // its second "alpha" gets a number so that both rows are kept. In the journal "second" and
  // "third" share position 2 and fall back to the order of insertion. The book is not sorted, so
  // "z" stays before "y".
  const struct {
    const char* name;
    const char* sql;
    std::string kind;
    std::vector<std::string> keys;
  } cases[] = {
      {"words.mybible",
       "CREATE TABLE Dictionary(Word, Data); INSERT INTO Dictionary VALUES "
       "('beta','b'),('alpha','a'),('alpha','again');",
       "dictionary",
       {"alpha", "alpha (2)", "beta"}},
      {"journal.mybible",
       "CREATE TABLE journal(title, content, relativeorder); INSERT INTO journal VALUES "
       "('second','b',2),('first','a',1),('third','c',2);",
       "book",
       {"first", "second", "third"}},
      {"book.mybible",
       "CREATE TABLE Book(Subject, Data); INSERT INTO Book VALUES ('z','a'),('y','b');",
       "book",
       {"z", "y"}},
  };
  for (const auto& c : cases) {
    const auto read = import(database(c.name, c.sql));
    // An ASSERT, since the lines after it use the module, which a failed import does not give.
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    EXPECT_EQ(read->metadata.kind, c.kind) << c.name;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < read->entries.size(); ++i) {
      keys.push_back(read->entries[i].key);
      // Positions are padded to nine digits so that comparing them as text gives the order of the
      // numbers: "000000002" comes before "000000010", while "2" would come after "10".
      EXPECT_EQ(read->entries[i].sort_key, fmt::format("{:09}", i)) << c.name;
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace import
