/*
 * Builds small e-Sword databases from SQL text, imports them and checks either the module that
 * results or the one sentence that reports how the import ended. A file name and its SQL go
 * through the fixture's `database`, whose result is passed to `outcome` when only the sentence
 * matters, or to `import` when the module's fields are inspected. The cases pin down which tables
 * decide the kind of content, how rows are ordered and numbered, and how NULL, blob and repeated
 * values are treated.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/import.h"
#include "import/outside_testing_internal.h"

namespace import {
namespace {

using ESword = testing::OutsideFiles;

// The smallest GIF picture.
constexpr const char* gif =
    "X'47494638396101000100800000000000FFFFFF21F90401000000002C00000000010001000002024401"
    "003B'";

// Each case is a file name, the SQL that fills it and the sentence expected. A blob where text
// belongs counts as locked, even when an earlier row of the table is readable, as in blob.bblx.
// The recursive view would yield rows without end, so it has to be turned down without being read
// through. The last case is the contrast: a NULL comment beside a readable verse still imports.
TEST_F(ESword, RefusesWhatItCannotRead) {
  const struct {
    const char* name;
    std::string sql;
    std::string outcome;
  } cases[] = {
      {"licence.bblx",
       "CREATE TABLE Details(Description); CREATE TABLE SQLitePlus_LICENSE(x);",
       "Locked, not opened"},
      {"blob.bblx",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture); INSERT INTO Bible "
       "VALUES (1,1,1,'a'),(1,1,2,X'41');",
       "Locked, not opened"},
      {"book0.bblx",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture); INSERT INTO Bible "
       "VALUES (0,1,1,'a');",
       "Invalid e-Sword book number"},
      {"book93.bblx",
       "CREATE TABLE Bible(Book, Chapter, Verse, Scripture); INSERT INTO Bible "
       "VALUES (93,1,1,'a');",
       "Unknown e-Sword book number"},
      {"view.bblx",
       "CREATE VIEW Bible AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT "
       "n+1 FROM r) SELECT 1 AS Book, 1 AS Chapter, n AS Verse, 'a' AS "
       "Scripture FROM r;",
       "Unsupported e-Sword content kind (no supported text table); file was not "
       "unlocked"},
      {"sections.hmyx", "CREATE TABLE Sections(ID, Title);",
       "Unsupported e-Sword content kind (no supported text table); file was not "
       "unlocked"},
      {"feb30.devx",
       "CREATE TABLE Devotional(Month, Day, Devotion); INSERT INTO Devotional "
       "VALUES (2,30,'a');",
       "Invalid devotional date"},
      {"month13.devx",
       "CREATE TABLE Devotional(Month, Day, Devotion); INSERT INTO "
       "Devotional VALUES (13,1,'a');",
       "Invalid devotional date"},
      {"locked.devx",
       "CREATE TABLE Devotional(Month, Day, Devotion); INSERT INTO "
       "Devotional VALUES (1,1,X'41');",
       "Locked, not opened"},
      {"locked.mapx",
       "CREATE TABLE Graphics(Title, Details, Picture); INSERT INTO Graphics "
       "VALUES (X'41', NULL, X'00');",
       "Locked, not opened"},
      {"empty.devx", "CREATE TABLE Devotional(Month, Day, Devotion);",
       "No reading entries in source"},
      {"null.dctx",
       "CREATE TABLE Dictionary(Topic, Definition); INSERT INTO Dictionary "
       "VALUES ('Grace', NULL);",
       "Source entry Grace has no text"},
      {"number.dctx",
       "CREATE TABLE Dictionary(Topic, Definition); INSERT INTO Dictionary "
       "VALUES ('Grace', 2);",
       "Source entry Grace has an invalid text value"},
      {"locked.dctx",
       "CREATE TABLE Dictionary(Topic, Definition); INSERT INTO Dictionary "
       "VALUES ('Grace', X'41');",
       "Locked, not opened"},
      {"picture.mapx",
       "CREATE TABLE Graphics(Title, Details, Picture); INSERT INTO Graphics "
       "VALUES ('a', NULL, X'0102');",
       "Unsupported map picture format"},
      {"null-comments.bblx",
       "CREATE TABLE Details(Comments); INSERT INTO Details VALUES "
       "(NULL); CREATE TABLE Bible(Book, Chapter, Verse, Scripture); "
       "INSERT INTO Bible VALUES (1,1,1,'a');",
       "success"},
  };
  // The file name is printed with a mismatch, since all cases share this one assertion.
  for (const auto& c : cases) {
    const auto path = database(c.name, c.sql.c_str());
    EXPECT_EQ(outcome(path), c.outcome) << c.name;
  }
  // Repeated rows of a verse are told apart by a part letter, as the a, b and c in ReadsBibles
  // show. The letters a to z cover 26 rows, so 27 copies of Genesis 1:1 are one too many.
  std::string rows = "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);";
  for (int n = 0; n < 27; ++n) rows += "INSERT INTO Bible VALUES (1,1,1,'a');";
  EXPECT_EQ(outcome(database("many.bblx", rows.c_str())),
            "Too many duplicate verse rows");
}

TEST_F(ESword, ReadsBibles) {
  // The rows go in as books 66, 1, 92 and 1 again, so the order checked below comes from the
  // import and not from insertion. The CAST stores the bytes 61 FF 62 as text although FF can't
  // occur in UTF-8, which leads to the decoding warning.
  const auto read = import(database(
      "kjv.bblx",
      "CREATE TABLE Details(Description, Abbreviation, Comments, Version, RightToLeft);"
      "INSERT INTO Details VALUES ('The King James Version, also called the Authorized',"
      " 'KJV', '{\\rtf1 Public {\\b domain}}', 2, NULL);"
      "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
      "INSERT INTO Bible VALUES (66,22,21,'Amen'),(1,1,1,'In the {\\i beginning}'),"
      "(1,1,2,CAST(X'61FF62' AS TEXT)),(1,1,3,'one'),(1,1,3,'two'),(1,1,3,'three'),"
      "(92,1,1,'Jubilees'),(1,0,1,'Introduction');"));
  // A failed ASSERT leaves the test here, so the lines below never reach into a result that holds
  // an error.
  ASSERT_TRUE(read) << read.error().text();
  const module::Metadata& metadata = read->metadata;
  EXPECT_EQ(metadata.kind, "bible");
  // There is no Title column here, and the title expected is the abbreviation, not the longer
  // description.
  EXPECT_EQ(metadata.title, "KJV");
  EXPECT_EQ(metadata.short_name, "KJV");
  // The licence comes from the Comments column as plain text: the RTF bold around "domain" is
  // dropped, whereas verse markup keeps its italics as a tag.
  EXPECT_EQ(metadata.licence, "Public domain");
  EXPECT_EQ(metadata.content_version, "2");
  // A NULL in RightToLeft reads as left to right; the second Bible below stores 1 and gets "rtl".
  EXPECT_EQ(metadata.direction, "ltr");
  EXPECT_EQ(metadata.language, "en");
  EXPECT_EQ(metadata.versification, "eng");
  EXPECT_EQ(metadata.source, "kjv.bblx (e-Sword)");
  std::vector<reference::VerseRef> refs;
  for (const auto& verse : read->verses) refs.push_back(verse.reference);
  // Three rows for Genesis 1:3 give parts a, b and c, while verses with one row carry no letter.
  // The row of chapter 0 yields no verse, and book 92 becomes JUB, placed after Revelation.
  EXPECT_EQ(refs, (std::vector<reference::VerseRef>{
                      reference::VerseRef::make("GEN", 1, 1),
                      reference::VerseRef::make("GEN", 1, 2),
                      {"GEN", 1, 3, "a"},
                      {"GEN", 1, 3, "b"},
                      {"GEN", 1, 3, "c"},
                      reference::VerseRef::make("REV", 22, 21),
                      reference::VerseRef::make("JUB", 1, 1),
                  }));
  EXPECT_EQ(read->verses[0].markup, "In the <i>beginning</i>");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one: joined, the last escape would read as BDb.
  EXPECT_EQ(read->verses[1].markup,
            "a\xEF\xBF\xBD"
            "b");
  // The whole list is compared, so an additional warning would fail the test too. The chapter 0
  // warning comes first although its row was inserted last.
  EXPECT_EQ(read->warnings,
            (std::vector<std::string>{
                "Source chapter 0 in GEN is not scripture; chapter 0 skipped",
                "Source character decoding warning at GEN 1:2: invalid byte sequence "
                "retained as replacement character"}));

  // A title column that is not blank wins; a Hebrew Bible is not English.
  const auto titled = import(database(
      "wlc.bblx",
      "CREATE TABLE Details(Description, Abbreviation, Title, Version, RightToLeft);"
      "INSERT INTO Details VALUES ('WLC', 'WLC', 'Westminster', 2.5, 1);"
      "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"
      "INSERT INTO Bible VALUES (1,1,1,'WLC text');"));
  ASSERT_TRUE(titled) << titled.error().text();
  EXPECT_EQ(titled->metadata.title, "Westminster");
  // A version of 2.5 is not carried over, while the whole number 2 above became "2".
  EXPECT_EQ(titled->metadata.content_version, "unknown");
  EXPECT_EQ(titled->metadata.direction, "rtl");
  EXPECT_EQ(titled->metadata.language, "und");
}

TEST_F(ESword, ReadsDictionariesAndTopics) {
  // The file also has an empty Dictionary table, yet the Topics table decides the kind. The
  // doubled quote in the title is SQL's way to write a single one.
  const auto topics = import(database(
      "naves.topx",
      "CREATE TABLE Details(Description); INSERT INTO Details VALUES ('Nave''s Topics');"
      "CREATE TABLE Topics(Title, Notes); INSERT INTO Topics VALUES ('Faith',"
      " '{\\rtf1 Trust}'),('Abraham','Father');"
      "CREATE TABLE Dictionary(Topic, Definition);"));
  ASSERT_TRUE(topics) << topics.error().text();
  EXPECT_EQ(topics->metadata.kind, "topics");
  ASSERT_EQ(topics->entries.size(), 2u);
  // Abraham was inserted second but comes first; the second field is the lower-cased key.
  EXPECT_EQ(topics->entries[0], (module::Entry{"Abraham", "abraham", "", "Father"}));
  EXPECT_EQ(topics->entries[1], (module::Entry{"Faith", "faith", "", "Trust"}));

  // Asking for a Bible fails on a dictionary. A topics file that doesn't hold Jubilees still
  // imports, here with kind "book" where naves.topx above gave "topics".
  const struct {
    const char* name;
    const char* sql;
    std::string outcome;
    std::string kind;
  } as_bible[] = {
      {"words.dctx", "CREATE TABLE Dictionary(Topic, Definition);",
       "--as-bible applies only to scripture topics", ""},
      {"essays.topx",
       "CREATE TABLE Topics(Title, Notes); INSERT INTO Topics VALUES "
       "('a','b');",
       "success", "book"},
  };
  for (const auto& c : as_bible) {
    const auto read = import(database(c.name, c.sql), true);
    EXPECT_EQ(read ? "success" : read.error().text(), c.outcome) << c.name;
    // The kind is compared only after a successful import, so the empty kind of the dictionary
    // case is never looked at.
    if (read) {
      EXPECT_EQ(read->metadata.kind, c.kind) << c.name;
    }
  }
  EXPECT_EQ(
      outcome(database("empty.dctx", "CREATE TABLE Dictionary(Topic, Definition);")),
      "No verses or entries in source");
}

TEST_F(ESword, ReadsDevotionalsMapsAndHarmonies) {
  // The devotional wins over the Bible table in the same file. 29 February is accepted here, while
  // the 30th is refused in the first test.
  const auto devotional = import(
      database("daily.devx",
               "CREATE TABLE Devotional(Month, Day, Devotion); INSERT INTO Devotional "
               "VALUES (2,29,'Leap'),(1,5,'{\\rtf1 Fifth}'),(1,5,'again');"
               "CREATE TABLE Bible(Book, Chapter, Verse, Scripture);"));
  ASSERT_TRUE(devotional) << devotional.error().text();
  EXPECT_EQ(devotional->metadata.kind, "devotional");
  ASSERT_EQ(devotional->entries.size(), 3u);
  // Keys are month and day in two digits, so 5 January precedes 29 February whatever the row
  // order. The sort key is the position from zero, padded to nine digits.
  EXPECT_EQ(devotional->entries[0], (module::Entry{"01-05", "000000000", "", "Fifth"}));
  // The second reading for a date gets a number in its key, which keeps the two keys distinct.
  EXPECT_EQ(devotional->entries[1].key, "01-05 (2)");
  EXPECT_EQ(devotional->entries[2], (module::Entry{"02-29", "000000002", "", "Leap"}));

  const std::string maps_sql =
      std::string(
          "CREATE TABLE Graphics(Title, Details, Picture); INSERT INTO Graphics VALUES "
          "('Jerusalem', '{\\rtf1 The {\\b city}}', ") +
      gif + "), ('Galilee', NULL, " + gif + ");";
  const auto maps = import(database("maps.mapx", maps_sql.c_str()));
  ASSERT_TRUE(maps) << maps.error().text();
  EXPECT_EQ(maps->metadata.kind, "map");
  ASSERT_EQ(maps->resources.size(), 2u);
  // Keys count from 1, and the maps stay in row order: Jerusalem precedes Galilee.
  EXPECT_EQ(maps->resources[0].key, "1 \u00B7 Jerusalem");
  EXPECT_EQ(maps->resources[0].markup, "The <b>city</b>");
  // "R0lG" is base64 for the three bytes 47 49 46 that open the picture, so the stored bytes
  // arrive from their first byte on.
  EXPECT_TRUE(maps->resources[0].picture->starts_with("data:image/gif;base64,R0lG"));
  // NULL details give empty markup, not an error. The key counts from 1 but the sort key from 0,
  // hence 2 beside 000000001.
  EXPECT_EQ(maps->entries[1], (module::Entry{"2 \u00B7 Galilee", "000000001", "", ""}));

  // Table names are matched whatever their case, here "sections" and "PARTS". A file with sections
  // but no parts is refused in the first test.
  const auto harmony = import(
      database("gospels.hmyx",
               "CREATE TABLE sections(ID, Title); INSERT INTO sections VALUES "
               "(2,'Birth'),(1,'Prologue'); CREATE TABLE PARTS(Reference, Section, "
               "Part); INSERT INTO PARTS VALUES ('Luke 1:1-4',1,2),('John 1:1-18',"
               "1,1),('Matt 1:18-25',2,1);"));
  ASSERT_TRUE(harmony) << harmony.error().text();
  EXPECT_EQ(harmony->metadata.kind, "harmony");
  ASSERT_EQ(harmony->resources.size(), 2u);
  EXPECT_EQ(harmony->resources[0].key, "1 \u00B7 Prologue");
  // Passages follow the Part column: John is part 1 and comes before Luke, part 2, although its
  // row was inserted later. The sections likewise follow their ID.
  EXPECT_EQ(harmony->resources[0].passages,
            (std::vector<std::string>{"John 1:1-18", "Luke 1:1-4"}));
  EXPECT_FALSE(harmony->resources[0].picture);
}

}  // namespace
}  // namespace import
