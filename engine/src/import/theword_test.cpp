/*
 * Writes small theWord files and databases, imports them through the public entry point and
 * compares the resulting module or error text. In the text Bible tests each generated line holds
 * its own number, so looking up a verse by its text shows where that line landed. The database
 * tests build their tables from SQL, with compressed entries passed as hex blob literals. Failures
 * are mostly kept in tables of cases, each pairing an input with the exact outcome expected.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "import/import.h"
#include "import/outside_testing_internal.h"

namespace import {
namespace {

using TheWord = testing::OutsideFiles;

// `count` verse lines, line n holding "L{n}", then `tail`.
std::string numbered_lines(std::size_t count, std::string_view tail = "") {
  // numbered_lines(2, "x") gives "L1", "L2" and "x" on lines of their own. The tail starts on a
  // fresh line, which is where the information lines belong.
  std::string text;
  for (std::size_t n = 1; n <= count; ++n) text += "L" + std::to_string(n) + "\n";
  return text + std::string(tail);
}

// The reference of the verse whose text is `markup`.
std::string where(const module::Module& module, std::string_view markup) {
  // Returns the first match, so it is exact only while the texts differ, as numbered lines do.
  // "none" makes a missing verse show up in the failed comparison.
  for (const auto& verse : module.verses) {
    if (verse.markup == markup) {
      return verse.reference.book + " " + std::to_string(verse.reference.chapter) + ":" +
             std::to_string(verse.reference.verse);
    }
  }
  return "none";
}

TEST_F(TheWord, PlacesEachLineAtItsVerse) {
  const auto whole = import(write("kjv.ont", numbered_lines(31102)));
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->verses.size(), 31102u);
  EXPECT_EQ(whole->books.size(), 66u);
  EXPECT_EQ(where(*whole, "L1"), "GEN 1:1");
  EXPECT_EQ(where(*whole, "L23145"), "MAL 4:6");
  EXPECT_EQ(where(*whole, "L23146"), "MAT 1:1");
  EXPECT_EQ(where(*whole, "L31102"), "REV 22:21");
  EXPECT_EQ(whole->metadata.source, "kjv.ont (theWord)");
  EXPECT_EQ(whole->metadata.versification, "source:kjv");

  // The capital extension also shows that letter case does not matter when the testament is
  // chosen.
  const auto old = import(write("kjv.OT", numbered_lines(23145)));
  ASSERT_TRUE(old) << old.error().text();
  EXPECT_EQ(old->verses.size(), 23145u);
  EXPECT_EQ(old->books.back().code, "MAL");

  const auto nt = import(write("kjv.nt", numbered_lines(7957)));
  ASSERT_TRUE(nt) << nt.error().text();
  EXPECT_EQ(where(*nt, "L1"), "MAT 1:1");
  // 3 John 1 has 14 lines and Revelation 12 17.
  std::size_t at = 0;
  // Stops at the verse before the border. If it is not found, `at` equals the size and the
  // ASSERT_LT below fails, so the index at + 1 is never read out of range.
  for (; at < nt->verses.size(); ++at)
    if (nt->verses[at].reference == reference::VerseRef::make("3JN", 1, 14)) break;
  ASSERT_LT(at + 1, nt->verses.size());
  EXPECT_EQ(nt->verses[at + 1].reference, reference::VerseRef::make("JUD", 1, 1));
  for (at = 0; at < nt->verses.size(); ++at)
    if (nt->verses[at].reference == reference::VerseRef::make("REV", 12, 17)) break;
  ASSERT_LT(at + 1, nt->verses.size());
  EXPECT_EQ(nt->verses[at + 1].reference, reference::VerseRef::make("REV", 13, 1));
}

TEST_F(TheWord, ReadsLinesAndInformation) {
  // As many line feeds as the New Testament has verses: no line is missing, yet none holds text.
  // One fewer gives the other error, for missing lines.
  const std::string empty_bible(7957, '\n');
  // In "spaced.nt" the leading space makes the first line ordinary verse text, as that check wants
  // "encryption=" at the very start. In "key.nt" the same key stands after the verses, where key
  // and value are trimmed, so "encryption = 0 " means not locked. In "latin1.nt" the bad byte
  // follows "caf", and the reader counts it from 1 as byte 4.
  const struct {
    std::string name;
    std::string text;
    std::string outcome;
  } cases[] = {
      {"empty.nt", empty_bible, "No verses in theWord Bible"},
      {"short.nt", std::string(7956, '\n'),
       "Incomplete theWord Bible: missing verse lines"},
      {"locked.nt", "encryption=1\n" + std::string(7956, '\n'), "Locked, not opened"},
      {"spaced.nt", " encryption=1\n" + std::string(7956, '\n'), "success"},
      {"key.nt", numbered_lines(7957, "encryption = 0 \n"), "success"},
      {"zeros.nt", numbered_lines(7957, "encryption=00\n"), "Locked, not opened"},
      {"unfinished.nt", numbered_lines(7957, "about=one\\\n"),
       "Unfinished theWord information line"},
      {"no-equals.nt", numbered_lines(7957, "about\n"),
       "Invalid theWord information line"},
      {"latin1.nt", "caf\xE9\n" + std::string(7956, '\n'),
       "Source must be Unicode text: invalid UTF-8 in line 1 at byte 4"},
  };
  // The file name is added to a failure, as it tells the cases apart.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(write(c.name, c.text)), c.outcome) << c.name;

  // Two lines are written by hand and 7955 are generated, 7957 together. The first loses two byte
  // order marks and its CR, the second is empty once its mark is gone, and so "L1" is the third
  // line.
  const auto read =
      import(write("info.nt",
                   "\xEF\xBB\xBF\xEF\xBB\xBF"
                   "First\r\n\xEF\xBB\xBF\r\n" +
                       numbered_lines(7955,
                                      "# a comment\n\nLang =en\ndescription= King James\n"
                                      "short.title=KJV\nabout=line one\\\n\n# between\n"
                                      "line two\ncopyright=later\n")));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(where(*read, "First"), "MAT 1:1");
  EXPECT_EQ(where(*read, "L1"), "MAT 1:3");  // the line of U+FEFF alone is no verse
  EXPECT_EQ(read->metadata.language, "en");
  // The space after "=" stays, because only the key is trimmed.
  EXPECT_EQ(read->metadata.title, " King James");
  EXPECT_EQ(read->metadata.short_name, "KJV");
  EXPECT_EQ(read->metadata.licence, "later");

  const auto continued = import(write(
      "continued.nt", numbered_lines(7957, "about=line one\\\n\n# between\nline two\n")));
  ASSERT_TRUE(continued);
  // The blank line and the comment between the two parts leave no trace in the value.
  EXPECT_EQ(continued->metadata.licence, "line one\nline two");

  // A blank title keeps the file's name; a language that is no tag warns.
  const auto blank =
      import(write("blank.nt", numbered_lines(7957, "description= \nlang=en_US\n")));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->metadata.title, "blank");
  EXPECT_EQ(blank->metadata.language, "und");
  EXPECT_EQ(blank->warnings,
            std::vector<std::string>{
                "Source language en_US is not a language tag; language unset"});
}

// Writes each byte as two hex digits in an SQL blob literal: "c" becomes X'63'. This carries zero
// bytes and quotes through the SQL text unharmed. The loop reads unsigned char because a negative
// value would give an index outside `digits`.
std::string sql_blob(std::string_view bytes) {
  std::string hex = "X'";
  for (const unsigned char c : bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "'";
}

// compressBound gives the largest size the result can have; compress then writes the real length
// into `size`, and the resize cuts off the unused rest.
std::string compressed(std::string_view text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

TEST_F(TheWord, ReadsCommentaryAndTopicModules) {
  // The empty topics table is there on purpose: with both tables present, bible_refs must decide
  // the kind. 'Secure' set to '0' shows that the flag's name may have capitals and that zero does
  // not lock.
  const auto commentary = import(database(
      "mhcc.twm",
      "CREATE TABLE config(name, value); INSERT INTO config VALUES"
      " ('title','Matthew Henry'),('abbrev','MHCC'),('lang','en'),"
      " ('about','{\\rtf1 Public {\\b domain}}'),('Secure','0');"
      "CREATE TABLE content(topic_id, data);"
      "INSERT INTO content VALUES (1,'<p>In the <b>beginning</b></p>'),(2,'one');"
      "CREATE TABLE bible_refs(topic_id, bi, ci, fvi, tvi);"
      "INSERT INTO bible_refs VALUES (1,1,1,1,3),(2,66,22,21,21);"
      "CREATE TABLE topics(id, subject, rel_order);"));
  ASSERT_TRUE(commentary) << commentary.error().text();
  EXPECT_EQ(commentary->metadata.kind, "commentary");
  EXPECT_EQ(commentary->metadata.title, "Matthew Henry");
  EXPECT_EQ(commentary->metadata.short_name, "MHCC");
  EXPECT_EQ(commentary->metadata.licence, "Public domain");
  EXPECT_EQ(commentary->metadata.source, "mhcc.twm (theWord)");
  ASSERT_EQ(commentary->commentary.size(), 2u);
  // The row (1,1,1,1,3) reads as topic 1, book 1, chapter 1, verses 1 to 3.
  EXPECT_EQ(commentary->commentary[0],
            (module::Commentary{reference::VerseRef::make("GEN", 1, 1),
                                reference::VerseRef::make("GEN", 1, 3),
                                "<p>In the <b>beginning</b></p>"}));
  EXPECT_EQ(commentary->commentary[1].end, reference::VerseRef::make("REV", 22, 21));

  // The two leading spaces must neither hide the RTF from recognition nor be lost from the markup.
  const std::string rtf = compressed("  {\\rtf1 Faith is {\\i sure}}");
  // Here the flags are integers, not text. rel_order puts topic 2 first, then 1, then 3, so the
  // entries do not follow their ids.
  const std::string topics_sql =
      "CREATE TABLE config(name, value); INSERT INTO config VALUES ('secure', 0),"
      " ('compressed', 1); CREATE TABLE content(topic_id, data);"
      "INSERT INTO content VALUES (1, " +
      sql_blob(rtf) + "), (2, " + sql_blob(compressed("<b>b</b>")) + "), (3, " +
      sql_blob(compressed("c")) +
      ");"
      "CREATE TABLE topics(id, subject, rel_order);"
      "INSERT INTO topics VALUES (1,'Faith',2),(2,'faith',1),(3,'faith',3);";
  const auto topics = import(database("topics.twm", topics_sql.c_str()));
  ASSERT_TRUE(topics) << topics.error().text();
  EXPECT_EQ(topics->metadata.kind, "dictionary");
  ASSERT_EQ(topics->entries.size(), 3u);
  EXPECT_EQ(topics->entries[0], (module::Entry{"faith", "faith", "", "<b>b</b>"}));
  EXPECT_EQ(topics->entries[1].markup, "  Faith is <i>sure</i>");
  // "Faith" and "faith" differ as keys, so neither is renamed; only the second "faith" gets a
  // number.
  EXPECT_EQ(topics->entries[1].key, "Faith");
  // A repeated subject is kept under a key of its own.
  EXPECT_EQ(topics->entries[2].key, "faith (2)");
  EXPECT_EQ(topics->warnings, std::vector<std::string>{
                                  "Source entry faith appears more than once; stored as "
                                  "faith (2)"});
}

TEST_F(TheWord, RefusesBadModules) {
  // One byte over the limit for an entry, though far smaller once compressed, so only the inflated
  // size can give it away.
  const std::string stream = compressed(std::string(16'000'001, 'a'));
  const std::string large_sql =
      "CREATE TABLE config(name, value); INSERT INTO config VALUES ('compressed','1');"
      "CREATE TABLE content(topic_id, data); INSERT INTO content VALUES (1, " +
      sql_blob(stream) +
      ");"
      "CREATE TABLE topics(id, subject, rel_order); INSERT INTO topics VALUES (1,'a',1);";
  const std::string broken_sql =
      "CREATE TABLE config(name, value); INSERT INTO config VALUES ('compressed','1');"
      "CREATE TABLE content(topic_id, data); INSERT INTO content VALUES (1, " +
      sql_blob(stream.substr(0, 100)) +
      ");"
      "CREATE TABLE topics(id, subject, rel_order); INSERT INTO topics VALUES (1,'a',1);";
  // An empty 'compressed' value counts as off, so the zlib bytes are taken as text. The first byte
  // is plain ASCII and the second is not valid UTF-8. This message counts from 0 and so names byte
  // 1, unlike the line reader's.
  const std::string plain_bytes_sql =
      "CREATE TABLE config(name, value); INSERT INTO config VALUES ('compressed','');"
      "CREATE TABLE content(topic_id, data); INSERT INTO content VALUES (1, " +
      sql_blob(compressed("x")) +
      ");"
      "CREATE TABLE topics(id, subject, rel_order); INSERT INTO topics VALUES (1,'a',1);";
  // In "encrypted.twm" a single space is enough to lock, since only an empty value or "0" is off.
  // "reversed.twm" runs from verse 4 to verse 3. "stored.twm" goes one byte over the limit without
  // compression, which tests the size check on plain entries.
  const struct {
    std::string name;
    std::string sql;
    std::string outcome;
  } cases[] = {
      {"secure.twm",
       "CREATE TABLE config(name, value); INSERT INTO config VALUES "
       "('secure','1');",
       "Locked, not opened"},
      {"encrypted.twm",
       "CREATE TABLE config(name, value); INSERT INTO config VALUES "
       "('Encryption',' ');",
       "Locked, not opened"},
      {"licensed.twm",
       "CREATE TABLE config(name, value); CREATE TABLE "
       "sqliteplus_license(x);",
       "Locked, not opened"},
      {"no-config.twm", "CREATE TABLE content(topic_id, data);", "no such table: config"},
      {"reversed.twm",
       "CREATE TABLE config(name, value); CREATE TABLE content(topic_id, "
       "data); INSERT INTO content VALUES (1,'a'); CREATE TABLE "
       "bible_refs(topic_id, bi, ci, fvi, tvi); INSERT INTO bible_refs "
       "VALUES (1,1,1,4,3);",
       "Reversed theWord commentary range"},
      {"book93.twm",
       "CREATE TABLE config(name, value); CREATE TABLE content(topic_id, "
       "data); INSERT INTO content VALUES (1,'a'); CREATE TABLE "
       "bible_refs(topic_id, bi, ci, fvi, tvi); INSERT INTO bible_refs "
       "VALUES (1,93,1,1,1);",
       "Unknown source book number"},
      {"empty.twm",
       "CREATE TABLE config(name, value); CREATE TABLE content(topic_id, "
       "data); CREATE TABLE topics(id, subject, rel_order);",
       "No reading entries in theWord module"},
      {"large.twm", large_sql, "theWord entry is too large"},
      {"stored.twm",
       "CREATE TABLE config(name, value); CREATE TABLE content(topic_id, data); INSERT "
       "INTO "
       "content VALUES (1, zeroblob(16000001)); CREATE TABLE topics(id, subject, "
       "rel_order); INSERT INTO topics VALUES (1,'a',1);",
       "theWord entry is too large"},
      {"broken.twm", broken_sql,
       "Could not read compressed theWord entry: unexpected end of stream"},
      {"plain.twm", plain_bytes_sql,
       "theWord entry is not Unicode text: invalid UTF-8 sequence at byte 1"},
  };
  for (const auto& c : cases) {
    const auto path = database(c.name, c.sql.c_str());
    EXPECT_EQ(outcome(path), c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace import
