/*
 * Checks the CSV reader and the eBible catalogue parser built over the same format, using small
 * tables written inline. The CSV tests pull records one at a time and compare either the rows or
 * the error sentence. The catalogue tests pass a whole table and an origin to ebible and inspect
 * the resulting books, or the sentence that replaces them. No network or file is touched, so the
 * origins are only text that reappears in urls.
 */
#include "book_downloads/catalog/ebible.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_downloads/catalog/csv.h"

namespace {

using book_downloads::catalog::CsvReader;
using book_downloads::catalog::ebible;

// Drains a reader into rows, the header row included. The next call reports three outcomes: true
// with a record in fields, false at the end, or an error, which is recorded as a test failure and
// also ends the loop.
std::vector<std::vector<std::string>> records(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::vector<std::string>> all;
  std::vector<std::string> fields;
  while (true) {
    const auto more = reader.next(fields);
    EXPECT_TRUE(more) << more.error().text();
    if (!more || !*more) break;
    all.push_back(fields);
  }
  return all;
}

TEST(Csv, ReadsQuotesLineEndsAndEmptyFields) {
  using Rows = std::vector<std::vector<std::string>>;
  // The cases pin edge rules: a last record needs no line end, blank lines yield no record, a line
  // of two commas is still three empty fields, and spaces around a value are kept.
  const std::pair<std::string, Rows> cases[] = {
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n\n1,2\n\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n\"x, y\",\"say \"\"hi\"\"\"\n", {{"a", "b"}, {"x, y", "say \"hi\""}}},
      // A line end inside quotes belongs to the field.
      {"a,b\n\"one\r\ntwo\",3\n", {{"a", "b"}, {"one\r\ntwo", "3"}}},
      {"a,b,c\n,,\n", {{"a", "b", "c"}, {"", "", ""}}},
      {"a,b\n x , y \n", {{"a", "b"}, {" x ", " y "}}},
  };
  for (const auto& [text, rows] : cases) EXPECT_EQ(records(text), rows) << text;
}

TEST(Csv, RefusesAWrongWidthAndBrokenText) {
  // Records are counted with the header as number 1, so the first data row is reported as record
  // 2.
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\n1,2\n1,2,3\n", "CSV record 3 has 3 fields, but the header has 2"},
      {"a,b\n1\n", "CSV record 2 has 1 fields, but the header has 2"},
      {"a,b\n\xff,2\n", "CSV record 2 is not valid UTF-8"},
  };
  for (const auto& [text, sentence] : cases) {
    CsvReader reader(text);
    std::vector<std::string> fields;
    // Starting from true lets the loop make its first call. It stops on the end or on an error,
    // and the assertion below tells them apart, since a clean end still holds a value.
    Result<bool> more = true;
    while (more && *more) more = reader.next(fields);
    ASSERT_FALSE(more) << text;
    EXPECT_EQ(more.error().text(), sentence);
  }
}

constexpr std::string_view header =
    "languageCode,translationId,Redistributable,title,Copyright,downloadable,"
    "textDirection,UpdateDate\n";

TEST(Ebible, BuildsTheBooksItKeeps) {
  const std::string table = "\xEF\xBB\xBF" + std::string(header) +
                            "en,eng_Web,True,\"World English Bible, with notes\",public "
                            "domain,TRUE,ltr,2024-01-02\n"
                            "he,hebWLC,true,Hebrew,\"(c) x\nline 2\",true,rtl,\n"
                            "ar,arbX,true,Arabic,x,true,RTL,\n";
  const auto books = ebible(table, "https://ebible.test");
  ASSERT_TRUE(books) << books.error().text();
  ASSERT_EQ(books->size(), 3u);
  const auto& web = (*books)[0];
  // The id is lower-cased with the underscore turned into a hyphen, while source_id and the url
  // keep the source's own spelling.
  EXPECT_EQ(web.id, "ebible-eng-web");
  EXPECT_EQ(web.source_id, "eng_Web");
  EXPECT_EQ(web.url, "https://ebible.test/Scriptures/eng_Web_usfm.zip");
  EXPECT_EQ(web.name, "World English Bible, with notes");
  EXPECT_EQ(web.language, "en");
  EXPECT_EQ(web.direction, "ltr");
  EXPECT_EQ(web.kind, "bible");
  EXPECT_EQ(web.source, "eBible");
  EXPECT_EQ(web.version, "2024-01-02");
  EXPECT_EQ(web.licence,
            "public domain\neBible catalogue: downloadable and redistributable. Full "
            "terms are retained from the archive.");
  EXPECT_FALSE(web.size);
  EXPECT_EQ(web.size_note, "Size not supplied by source");
  EXPECT_FALSE(web.checksum);
  EXPECT_FALSE(web.links_url);
  EXPECT_EQ((*books)[1].direction, "rtl");
  EXPECT_TRUE((*books)[1].licence.starts_with("(c) x\nline 2\n"));
  EXPECT_EQ((*books)[2].direction, "ltr");  // only "rtl" exactly
}

TEST(Ebible, LeavesOutWhatMayNotBePassedOn) {
  const std::string rows[] = {
      "en,a.b,true,T,c,true,,\n", "en,a b,true,T,c,true,,\n",
      "en,,true,T,c,true,,\n",    "en,x,yes,T,c,true,,\n",
      "en,x,true,T,c,1,,\n",      "en,x,true,T,c, true,,\n",
      "en,x,true,T,c,true ,,\n",  "en,x,true,T,\" \t\",true,,\n",
      "en,x,false,T,c,true,,\n",
  };
  for (const std::string& row : rows) {
    const auto books = ebible(std::string(header) + row, "https://e");
    ASSERT_FALSE(books) << row;
    EXPECT_EQ(books.error().text(),
              "eBible changed its list, or no free books were found");
  }
}

TEST(Ebible, Failures) {
  // A missing required column is told apart from a table without rows, and a good row does not
  // rescue a table with a later malformed one.
  const std::pair<std::string, std::string> cases[] = {
      {"", "eBible changed its translation list"},
      {"translationId,title,languageCode,Copyright,downloadable\nx,T,en,c,true\n",
       "eBible changed its translation list"},
      {"translationId,title,languageCode,Copyright,downloadable,Redistributable\n",
       "eBible changed its list, or no free books were found"},
      {"translationId,title,languageCode,Copyright,downloadable,Redistributable\n"
       "x,T,en,c,true,true\ny,T,en,c,true,true,extra\n",
       "CSV record 3 has 7 fields, but the header has 6"},
  };
  for (const auto& [table, sentence] : cases) {
    const auto books = ebible(table, "https://e");
    ASSERT_FALSE(books) << table;
    EXPECT_EQ(books.error().text(), sentence);
  }
  // Without the two optional columns: left to right, no version.
  const auto books = ebible(
      "translationId,title,languageCode,Copyright,downloadable,Redistributable\n"
      "x,T,en,c,true,true\n",
      "https://e");
  ASSERT_TRUE(books);
  EXPECT_EQ((*books)[0].direction, "ltr");
  EXPECT_EQ((*books)[0].version, "");
}

}  // namespace
