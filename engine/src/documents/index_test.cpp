/*
 * Checks documents::Index against a real SQLite file: the fixture opens an index in data_ for each
 * test, fills it through documents::store or a books.json, and asks the public methods for
 * answers. Where an answer cannot tell a hidden row from a deleted one, the tests read the tables
 * directly with single(). Raw SQL puts in rows without going through documents::store, such as a
 * failed document or a mention of a whole chapter. For pictures and languages, reads.log and
 * languages.json in the data folder count the reader's runs and steer its answers.
 */
#include "documents/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/scan.h"
#include "documents/testing_internal.h"
#include "json/writing.h"

namespace {

namespace fs = std::filesystem;
using documents::Hit;
using documents::Page;
using documents::testing::read_file;
using documents::testing::single;
using documents::testing::write_file;
using reference::VerseRef;

// Holds the index in an optional because Index has no public default constructor; SetUp fills it
// once the base class has done its own set-up. Inside a test the bare name Index means this
// fixture, hence the spelled-out documents::Index.
class Index : public documents::testing::Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
  }
  sqlite::Connection& db() { return index_->connection(); }
  // Gives every document the same stamp and the status "Ready". A failed ASSERT returns from this
  // helper only, so the calling test goes on.
  void store(std::string_view path, std::vector<Page> pages) {
    ASSERT_TRUE(documents::store(db(), path, "1:1s", "Ready", pages));
  }
  // Writes the list as books.json and installs it at once, so a second call in a test acts as an
  // updated list over the rows of the first.
  void builtins(std::string_view list) {
    write_file(base_ / "builtins" / "books.json", list);
    const auto installed = index_->install_builtins(base_ / "builtins");
    ASSERT_TRUE(installed) << installed.error().text();
  }
  // The path install_builtins stores for a listed file: the folder joined with the file name.
  // Pages must be stored under exactly this path to count as the built-in's.
  std::string builtin(std::string_view file) {
    return (base_ / "builtins" / file).native();
  }
  // Turns hits into "path#page" in the order they came, so comparing the result checks ranking or
  // path order as well as membership.
  std::vector<std::string> paths(const std::vector<Hit>& hits) {
    std::vector<std::string> out;
    for (const Hit& hit : hits) out.push_back(hit.path + "#" + std::to_string(hit.page));
    return out;
  }

  std::optional<documents::Index> index_;
};

TEST_F(Index, OpensInAWriteAheadLogAndKeepsWhatIsThere) {
  const fs::path nested = base_ / "a" / "b" / "data";
  {
    // The inner block closes this connection before the folder is opened again below, so the
    // second open reads what reached the file.
    auto opened = documents::Index::open(nested).value();
    EXPECT_EQ(single(opened.connection(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(single(opened.connection(), "PRAGMA synchronous"), "2");
    // The filters drop SQLite's automatic indexes and the tables FTS5 makes for itself, such as
    // words_data. "words" itself stays, since the pattern 'words_%' asks for at least one more
    // character.
    EXPECT_EQ(single(opened.connection(),
                     "SELECT group_concat(name,' ') FROM (SELECT name FROM sqlite_master "
                     "WHERE type IN ('table','index') AND name NOT LIKE 'sqlite%' AND "
                     "name NOT LIKE 'words_%' ORDER BY name)"),
              "builtins documents mention_page mention_verse mentions pages settings "
              "vocabulary words");
    ASSERT_TRUE(opened.connection().execute(
        "INSERT INTO documents VALUES('/kept.txt','1:1s','Ready')"));
  }
  auto again = documents::Index::open(nested).value();
  EXPECT_EQ(again.list().value(),
            (std::vector<documents::Document>{{"/kept.txt", "Ready", 0}}));
  EXPECT_EQ(again.data(), nested);
}

TEST_F(Index, ListsPagesAndSearches) {
  store("/b.txt", {{1, "grace upon grace", false}, {2, "Grâce alone", true}});
  // The match stands after 300 other characters, past the 250 that a hit's text shows, so the
  // excerpt is expected to be the start of the page and not the surroundings of the match.
  store("/a.txt", {{1, std::string(300, 'x') + " grace", false}});
  // A document that could not be read has a row but no pages; the list must still show it, with
  // its failure as status and a count of 0.
  ASSERT_TRUE(db().execute(
      "INSERT INTO documents VALUES('/failed.txt','1:1s','Could not read: x')"));

  EXPECT_EQ(index_->list().value(),
            (std::vector<documents::Document>{{"/a.txt", "Ready", 1},
                                              {"/b.txt", "Ready", 2},
                                              {"/failed.txt", "Could not read: x", 0}}));
  EXPECT_EQ(
      index_->pages("/b.txt").value(),
      (std::vector<Page>{{1, "grace upon grace", false}, {2, "Grâce alone", true}}));
  EXPECT_TRUE(index_->pages("/unknown").value().empty());

  // Three hits because the accents are folded: "grace" also matches "Grâce" on page 2 of /b.txt.
  // The loop picks hits by path and page, so this test does not depend on how they rank.
  const auto found = index_->search("grace").value();
  ASSERT_EQ(found.size(), 3u);
  for (const Hit& hit : found) {
    if (hit.path == "/a.txt") {
      EXPECT_EQ(hit.text, std::string(250, 'x'));
    }
    if (hit.page == 2) {
      EXPECT_TRUE(hit.machine_read);
    }
  }
  EXPECT_EQ(paths(index_->search("grâce alone").value()),
            std::vector<std::string>{"/b.txt#2"});
  // The ideographic space counts as white space, so this is an empty search without a failure. The
  // text on the next line is not blank but holds no word, and that is an error.
  EXPECT_TRUE(index_->search(" \t\u3000").value().empty());
  EXPECT_EQ(index_->search("…!").error().text(), "Enter a word or Strong’s number");

  search::Query exact;
  exact.text = "grâce";
  exact.exact_accents = true;
  EXPECT_EQ(paths(index_->search_query(exact).value()),
            std::vector<std::string>{"/b.txt#2"});
}

TEST_F(Index, ClampsTheNumberOfHits) {
  std::vector<Page> pages;
  // One page more than the 500 hits a search may answer, so that the upper limit is seen to cut.
  for (std::uint32_t n = 1; n <= 501; ++n) pages.push_back({n, "word", false});
  store("/many.txt", pages);
  struct Row {
    std::uint64_t limit;
    std::uint64_t offset;
    std::size_t hits;
  };
  // Limit 0 is raised to 1 and 10000 lowered to 500; offset 400 leaves 501 - 400 = 101 pages. The
  // largest offset does not fit SQLite's signed integers: cast plainly it would become -1, which
  // SQLite treats as 0, and 10 hits would come back instead of none.
  for (const Row& row : {Row{0, 0, 1}, Row{10000, 0, 500}, Row{200, 0, 200},
                         Row{500, 400, 101}, Row{10, ~std::uint64_t{0}, 0}}) {
    search::Query query;
    query.text = "word";
    query.limit = row.limit;
    query.offset = row.offset;
    EXPECT_EQ(index_->search_query(query).value().size(), row.hits) << row.limit;
  }
  EXPECT_EQ(index_->search("word").value().size(), 500u);
}

TEST_F(Index, FindsMentionsAcrossNumberings) {
  store("/b.txt", {{1, "See Rom 8:28-30.", false}, {2, "Mal 4:1 and Rom 8:29", false}});
  store("/a.txt", {{3, "Rom 8:29", false}});
  // The row with NULL verses mentions the whole of Romans 8. The 1 Corinthians row gives /a.txt a
  // second book for the order check at the end.
  ASSERT_TRUE(
      db().execute("INSERT INTO mentions VALUES('/b.txt',1,'ROM',8,NULL,NULL);"
                   "INSERT INTO mentions VALUES('/a.txt',3,'1CO',13,4,4);"));

  EXPECT_EQ(paths(index_->mentions(VerseRef::make("ROM", 8, 29)).value()),
            (std::vector<std::string>{"/a.txt#3", "/b.txt#1", "/b.txt#2"}));
  // Verse 31 lies outside 28-30, and the whole-chapter row on the same page does not count as
  // covering it.
  EXPECT_EQ(paths(index_->mentions(VerseRef::make("ROM", 8, 31)).value()),
            std::vector<std::string>{});

  // The message stays empty when the numbering is known, even if it does not hold the verse or
  // nothing is found. In the last row 8:28 becomes 8:29 and 8:30; /b.txt page 1 covers both and
  // must appear once.
  struct Row {
    VerseRef verse;
    std::string scheme;
    std::vector<std::string> hits;
    std::optional<std::string> message;
  };
  for (const Row& row : {
           Row{VerseRef::make("MAL", 4, 1), "eng", {"/b.txt#2"}, std::nullopt},
           // Malachi 4 of English Bibles is Malachi 3:19-24 of the original.
           Row{VerseRef::make("MAL", 3, 19), "org", {"/b.txt#2"}, std::nullopt},
           Row{VerseRef::make("MAL", 3, 19), "eng", {}, std::nullopt},
           Row{VerseRef::make("MAL", 4, 1),
               "nonesuch",
               {"/b.txt#2"},
               std::string(documents::numbering_unknown)},
           Row{VerseRef::make("MAL", 4, 1),
               "vrs:broken text",
               {"/b.txt#2"},
               std::string(documents::numbering_unknown)},
           // A verse the numbering does not hold.
           Row{VerseRef::make("ROM", 8, 0), "org", {}, std::nullopt},
           // One verse standing for two: each page once, where it first matched.
           Row{VerseRef::make("ROM", 8, 28),
               "vrs:ROM 8:28 = ROM 8:29-30\n",
               {"/a.txt#3", "/b.txt#1", "/b.txt#2"},
               std::nullopt},
       }) {
    SCOPED_TRACE(row.scheme);
    const auto results = index_->mapped_mentions(row.verse, row.scheme);
    ASSERT_TRUE(results) << results.error().text();
    EXPECT_EQ(paths(results->hits), row.hits);
    EXPECT_EQ(results->message, row.message);
  }

  // The first verse of each mention, whole chapters left out, codes in text
  // order.
  const auto verses = index_->page_references("/a.txt", 3).value();
  // "1CO" comes before "ROM" because the codes are compared as text and digits sort before
  // letters.
  EXPECT_EQ(verses, (std::vector<VerseRef>{VerseRef::make("1CO", 13, 4),
                                           VerseRef::make("ROM", 8, 29)}));
  // The mention of 28-30 answers only 28, and the whole-chapter row adds nothing.
  EXPECT_EQ(index_->page_references("/b.txt", 1).value(),
            std::vector<VerseRef>{VerseRef::make("ROM", 8, 28)});
}

TEST_F(Index, AnswersPagePicturesOfStoredPdfPagesThroughAReaderEachTime) {
  // The upper-case extension shows that the check for "pdf" ignores case.
  const std::string pdf = (library_ / "paper.PDF").native();
  store(pdf, {{1, "one", false}, {2, "two", true}});
  store((library_ / "book.epub").native(), {{1, "chapter", false}});
  store((library_ / "number.pdf").native(), {{1, "x", false}});
  // Counts the lines of reads.log, one for each run of the reader that draws a picture.
  const auto reads = [&] {
    const std::string log = read_file(data_ / "reads.log");
    return std::count(log.begin(), log.end(), '\n');
  };
  EXPECT_EQ(index_->image(pdf, 2).value(), "data:image/png;base64,page 2");
  EXPECT_EQ(index_->image(pdf, 2).value(), "data:image/png;base64,page 2");
  EXPECT_EQ(reads(), 2);  // nothing is cached
  struct Row {
    std::string path;
    std::uint32_t page;
    std::string error;
  };
  // The stored page is checked before the extension: book.epub has a page 1 and so reaches the
  // second check, while unknown.pdf fails at the first. Only number.pdf gets as far as the reader,
  // whose answer 7 is no string, which takes the count from 2 to 3.
  for (const Row& row : {
           Row{pdf, 3, "Document page is no longer indexed"},
           Row{pdf, 0, "Document page is no longer indexed"},
           Row{(library_ / "unknown.pdf").native(), 1,
               "Document page is no longer indexed"},
           Row{(library_ / "book.epub").native(), 1, "This document has a text view"},
           Row{(library_ / "number.pdf").native(), 1,
               "invalid type: integer `7`, expected a string"},
       }) {
    EXPECT_EQ(index_->image(row.path, row.page).error().text(), row.error) << row.path;
  }
  EXPECT_EQ(reads(), 3);  // the refusals start no reader
}

TEST_F(Index, AnswersTheInstalledLanguagesThroughAReader) {
  EXPECT_EQ(index_->languages().value(), (std::vector<std::string>{"eng", "heb"}));
  // The reader now answers with this file's content. An object fails as a whole; in the next case
  // the list is right but its second element is not.
  write_file(data_ / "languages.json", R"({"eng":1})");
  EXPECT_EQ(index_->languages().error().text(), "invalid type: map, expected a sequence");
  write_file(data_ / "languages.json", R"(["eng",2])");
  EXPECT_EQ(index_->languages().error().text(),
            "invalid type: integer `2`, expected a string");
}

TEST_F(Index, HidesTheRowsOfHiddenBuiltIns) {
  write_file(base_ / "builtins" / "guide.txt", "x");
  builtins(R"([{"id":"guide","file":"guide.txt","title":"Guide"}])");
  const std::string guide = builtin("guide.txt");
  // The text holds both a searchable word and a verse, so that each of the five queries below has
  // something to lose when the document is hidden.
  store(guide, {{1, "hidden treasure John 3:16", false}});

  const auto visible_everywhere = [&](bool visible) {
    EXPECT_EQ(index_->list().value().size(), visible ? 1u : 0u);
    EXPECT_EQ(index_->pages(guide).value().size(), visible ? 1u : 0u);
    EXPECT_EQ(index_->search("treasure").value().size(), visible ? 1u : 0u);
    EXPECT_EQ(index_->mentions(VerseRef::make("JHN", 3, 16)).value().size(),
              visible ? 1u : 0u);
    EXPECT_EQ(index_->page_references(guide, 1).value().size(), visible ? 1u : 0u);
  };
  // Seeing one result everywhere first makes the later zeros meaningful: they come from the hidden
  // flag and not from missing rows.
  visible_everywhere(true);
  EXPECT_EQ(index_->show_builtin("guide", false).value(), guide);
  visible_everywhere(false);
  // Hiding filters the answers but deletes nothing, which is why showing the guide again needs no
  // new scan.
  EXPECT_EQ(single(db(), "SELECT count(*) FROM pages"), "1");
  EXPECT_EQ(index_->show_builtin("guide", true).value(), guide);
  visible_everywhere(true);

  EXPECT_EQ(index_->show_builtin("nonesuch", false).error().text(),
            "Unknown built-in document");
  EXPECT_EQ(single(db(), "SELECT hidden FROM builtins"), "0");
}

TEST_F(Index, InstallsBuiltInsAsOneChange) {
  // No list at all is no failure; an empty one changes nothing.
  ASSERT_TRUE(index_->install_builtins(base_ / "nowhere"));
  builtins("[]");
  EXPECT_TRUE(index_->builtins().value().empty());

  // The entry's own "path" is stored as written in information, but builtins() answers the row's
  // path in its place. Keys are sorted at every depth, so "x" moves before "y" inside "z".
  builtins(
      R"([{"id":"b","file":"b.pdf","title":"Bee","path":"ignored","z":{"y":1,"x":2}},)"
      R"({"id":"a","file":"a.pdf"}])");
  EXPECT_EQ(
      single(db(), "SELECT information FROM builtins WHERE id='b'"),
      R"({"file":"b.pdf","id":"b","path":"ignored","title":"Bee","z":{"x":2,"y":1}})");
  ASSERT_TRUE(index_->show_builtin("b", false));
  // Sorted by id, so "a" comes first though it was listed second.
  const auto listed = index_->builtins().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(
      json::write_compact(listed[0]),
      R"({"file":"a.pdf","hidden":false,"id":"a","path":")" + builtin("a.pdf") + R"("})");
  EXPECT_EQ(json::write_compact(listed[1]),
            R"({"file":"b.pdf","hidden":true,"id":"b","path":")" + builtin("b.pdf") +
                R"(","title":"Bee","z":{"x":2,"y":1}})");

  // A bad entry anywhere keeps the whole list from taking effect.
  struct Row {
    std::string list;
    std::string error;
  };
  // Several lists start with a valid entry "c" before the bad one; if entries took effect one by
  // one, the count would reach 3 instead of staying at 2. In the UNIQUE case "e" claims a.pdf,
  // which already belongs to "a".
  for (const Row& row : {
           Row{R"([{"id":"c","file":"c.pdf"},{"id":"d","file":"sub/d.pdf"}])",
               "Invalid built-in path"},
           Row{R"([{"id":"c","file":"./c.pdf"}])", "Invalid built-in path"},
           Row{R"([{"id":"c","file":"c/"}])", "Invalid built-in path"},
           Row{R"([{"id":"c","file":".."}])", "Invalid built-in path"},
           Row{R"([{"id":"c","file":""}])", "Invalid built-in path"},
           Row{R"([{"id":"c"}])", "Built-in file missing"},
           Row{R"([{"id":"c","file":3}])", "Built-in file missing"},
           Row{R"(["c.pdf"])", "Built-in file missing"},
           Row{R"([{"file":"c.pdf"}])", "Built-in identifier missing"},
           Row{R"([{"id":"c","file":"c.pdf"},{"id":"e","file":"a.pdf"}])",
               "UNIQUE constraint failed: builtins.path"},
           Row{R"({"id":"c"})", "invalid type: map, expected a sequence"},
       }) {
    SCOPED_TRACE(row.list);
    write_file(base_ / "builtins" / "books.json", row.list);
    const auto installed = index_->install_builtins(base_ / "builtins");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), row.error);
    EXPECT_EQ(single(db(), "SELECT count(*) FROM builtins"), "2");
  }
}

TEST_F(Index, MovesABuiltInToItsNewFileKeepingItsHiddenFlag) {
  builtins(R"([{"id":"guide","file":"old.txt"}])");
  store(builtin("old.txt"), {{1, "old words", false}});
  ASSERT_TRUE(index_->show_builtin("guide", false));
  builtins(R"([{"id":"guide","file":"new.txt","title":"New"}])");
  // The row is found by its id, so the new file replaces the path while the hidden flag, 1,
  // survives.
  EXPECT_EQ(single(db(), "SELECT path || ' ' || hidden FROM builtins"),
            builtin("new.txt") + " 1");
  // Pages and words of the old file must both go: words rows are found through the pages rows, so
  // any left behind could no longer be reached by path.
  EXPECT_EQ(single(db(), "SELECT count(*) FROM pages"), "0");
  EXPECT_EQ(single(db(), "SELECT count(*) FROM words"), "0");
  // A built-in no longer listed keeps its row.
  builtins(R"([])");
  EXPECT_EQ(single(db(), "SELECT count(*) FROM builtins"), "1");
}

TEST_F(Index, ListsABuiltInWhoseInformationDoesNotParse) {
  // The first text is not JSON; the second parses but is no object. Both count as {}, leaving just
  // the two keys set from the row.
  ASSERT_TRUE(
      db().execute("INSERT INTO builtins VALUES('/x.pdf','x',1,'not json');"
                   "INSERT INTO builtins VALUES('/y.pdf','y',0,'[1]');"));
  const auto listed = index_->builtins().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(json::write_compact(listed[0]), R"({"hidden":true,"path":"/x.pdf"})");
  EXPECT_EQ(json::write_compact(listed[1]), R"({"hidden":false,"path":"/y.pdf"})");
}

TEST_F(Index, RemovesEveryRowOfOneDocument) {
  // Both documents share a word and a verse, so a removal that went by content instead of path
  // would show up in /b.txt.
  store("/a.txt", {{1, "alpha Rom 1:1", false}, {2, "beta", false}});
  store("/b.txt", {{1, "alpha Rom 1:1", false}});
  ASSERT_TRUE(documents::remove(db(), "/a.txt"));
  EXPECT_EQ(single(db(), "SELECT group_concat(path) FROM documents"), "/b.txt");
  EXPECT_EQ(single(db(), "SELECT group_concat(path) FROM pages"), "/b.txt");
  EXPECT_EQ(single(db(), "SELECT group_concat(path) FROM words"), "/b.txt");
  EXPECT_EQ(single(db(), "SELECT group_concat(path) FROM mentions"), "/b.txt");
  EXPECT_EQ(paths(index_->search("alpha").value()), std::vector<std::string>{"/b.txt#1"});
}

}  // namespace
