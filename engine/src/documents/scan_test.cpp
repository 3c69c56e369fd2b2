/*
 * Checks how documents get from disk into the index: the stamp made of a file's size and time, the
 * cutting of long text, the walk over folders, whole passes, and the rows written for one
 * document. The tests work on real files in a folder of their own. Those of a pass share one path:
 * write files, hand options_ over with configure(), run pass(), then compare rows() with reads().
 * reads() takes its lines from a log that a child process leaves in the data folder, which tells a
 * document read again from one left alone. It also empties the log, so a test that wants the reads
 * of a later pass alone calls it before that pass.
 */
#include "documents/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "documents/index.h"
#include "documents/paths.h"
#include "documents/testing_internal.h"
#include "search/tokeniser.h"

namespace {

namespace fs = std::filesystem;
using documents::testing::read_file;
using documents::testing::single;
using documents::testing::write_file;

TEST(ScanStamp, WritesTheSizeAndTheModificationTime) {
  struct Row {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::string stamp;
  };
  // The size of the time picks the unit: whole seconds give s, below that ms, µs or ns. Trailing
  // zeros go, and zero itself is "0ns".
  for (const Row& row : {
           Row{1, 250'000'000, "1000:1.25s"},
           Row{0, 0, "1000:0ns"},
           Row{0, 500'000'000, "1000:500ms"},
           Row{-2, 500'000'000, "1000:-1.5s"},  // 1969-12-31 23:59:58.5
           Row{-1, 0, "1000:-1s"},
           Row{-1, 999'999'999, "1000:-1ns"},
           Row{0, 1'500, "1000:1.5µs"},
           Row{0, 1'234'567, "1000:1.234567ms"},
           Row{0, 999, "1000:999ns"},
           Row{1700000000, 123'456'789, "1000:1700000000.123456789s"},
           Row{1700000000, 100, "1000:1700000000.0000001s"},
       }) {
    documents::Examined examined{1000, std::pair(row.seconds, row.nanoseconds)};
    EXPECT_EQ(documents::stamp(examined), row.stamp)
        << row.seconds << " " << row.nanoseconds;
  }
  // A file without a time still has a stamp, so a change of its size can be noticed.
  EXPECT_EQ(documents::stamp({5, std::nullopt}), "5:undated");
}

TEST(ScanPieces, CutsLongTextBeforeASeparatorWithoutLosingAnything) {
  // With a limit of 4, the first four bytes are "ab c", and the cut goes back to the space at 2.
  // The space opens the next piece, so joining the pieces gives the text again.
  EXPECT_EQ(documents::pieces("ab cd ef", 4),
            (std::vector<std::string_view>{"ab", " cd", " ef"}));
  // Empty text gives no piece at all, not one empty piece.
  EXPECT_EQ(documents::pieces("", 4), std::vector<std::string_view>{});

  // 3 MiB of words: pieces of just under 1 MiB, each cut before a space.
  std::string words;
  while (words.size() < (3u << 20)) words += "word ";
  const auto cut = documents::pieces(words, documents::piece_limit);
  // Cutting before a space leaves each full piece a little short, so a fourth is needed. With a
  // limit of 1 MiB the 3145730 bytes fall into 1048574, 1048575, 1048575 and a rest of 6.
  ASSERT_EQ(cut.size(), 4u);
  std::string joined;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    EXPECT_LE(cut[i].size(), documents::piece_limit);
    // The first piece has no cut before it and starts with a letter.
    if (i > 0) {
      EXPECT_EQ(cut[i].front(), ' ');
    }
    // The last piece holds what is left and may be tiny. For the others a word with its space is 5
    // bytes, so the cut lies within 8 bytes of the limit.
    if (i + 1 < cut.size()) {
      EXPECT_GT(cut[i].size(), documents::piece_limit - 8);
    }
    joined += cut[i];
  }
  EXPECT_EQ(joined, words);

  // A run without any separator stays whole, and so does one of many-byte
  // characters.
  const std::string run(3u << 20, 'a');
  // The limit gives way here: one piece of 3 MiB comes back rather than a word cut in two.
  EXPECT_EQ(documents::pieces(run, documents::piece_limit).size(), 1u);
  std::string accents;
  for (int i = 0; i < 10; ++i) accents += "é";
  // Each é is two bytes in UTF-8, so this is 20 bytes against a limit of 5; a cut by bytes alone
  // would split a character.
  EXPECT_EQ(documents::pieces(accents, 5), std::vector<std::string_view>{accents});
  // The first word has 4 bytes and passes the limit of 3, so the cut waits for the next space
  // after it.
  EXPECT_EQ(documents::pieces("éé é", 3), (std::vector<std::string_view>{"éé", " é"}));
}

class Discover : public documents::testing::Folders {};

TEST_F(Discover, FindsRegularFilesAndSkipsLinksCopiesAndOtherEntries) {
  write_file(library_ / "a.txt", "a");
  write_file(library_ / ".hidden" / "b.txt", "b");
  write_file(library_ / "deep" / "er" / "c.txt", "c");
  // Only names that begin with exactly ".partial-" count as copies being made, even with nothing
  // after the dash. ".partial" and ".Partial-1234" are ordinary files.
  write_file(library_ / ".partial-1234", "copy being made");
  write_file(library_ / ".partial", "kept");
  write_file(library_ / ".Partial-1234", "kept");
  write_file(library_ / ".partial-", "copy being made");
  // A folder with such a name is passed over with all that lies below it.
  fs::create_directories(library_ / ".partial-9" / "inside");
  write_file(library_ / ".partial-9" / "inside" / "x.txt", "x");
  write_file(base_ / "outside" / "o.txt", "o");
  // Links inside the library are not followed, whether they lead to a file or to a folder, so
  // o.txt must not turn up under either name.
  fs::create_symlink(base_ / "outside" / "o.txt", library_ / "link.txt");
  fs::create_directory_symlink(base_ / "outside", library_ / "linked-folder");
  // A FIFO has an ordinary name here and is left out for its type alone.
  ASSERT_EQ(::mkfifo((library_ / "pipe.txt").c_str(), 0600), 0);

  documents::Found found;
  documents::discover(library_, found);
  const std::string l = library_.native();
  EXPECT_EQ(found.paths,
            (std::set<std::string>{l + "/.Partial-1234", l + "/.hidden/b.txt",
                                   l + "/.partial", l + "/a.txt", l + "/deep/er/c.txt"}));
  EXPECT_TRUE(found.problems.empty());

  // A library folder given as a link is walked.
  fs::create_directory_symlink(library_, base_ / "library-link");
  documents::Found through;
  documents::discover(base_ / "library-link", through);
  // The paths keep the folder as it was given: they start with library-link, not with the folder
  // the link leads to.
  EXPECT_EQ(through.paths.size(), 5u);
  EXPECT_TRUE(through.paths.contains((base_ / "library-link" / "a.txt").native()));
}

TEST_F(Discover, RecordsAFolderThatCannotBeListed) {
  documents::Found found;
  // This folder was never created. The walk reports it in problems, next to an empty set of paths,
  // so a caller can tell a missing folder from an empty one.
  documents::discover(base_ / "unplugged", found);
  EXPECT_TRUE(found.paths.empty());
  ASSERT_EQ(found.problems.size(), 1u);
  EXPECT_EQ(found.problems[0].first, base_ / "unplugged");
  EXPECT_EQ(found.problems[0].second, "No such file or directory (os error 2)");
}

// Passes over a library read by the stand-in child of this test program
// (documents_main_test.cpp).
class Scan : public documents::testing::Folders {
 protected:
  // Only prepares options_; the index knows nothing of them until configure() hands them over, and
  // a test may change them before that.
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
    options_.folders = {library_};
    options_.priority = "normal";
  }

  // A failed ASSERT in a helper like this or pass() marks the test as failed but returns only from
  // the helper; the test body goes on.
  void configure() { ASSERT_TRUE(index_->configure(options_, false)); }
  void pass() {
    const auto done = index_->scan();
    ASSERT_TRUE(done) << done.error().text();
  }

  // One documents row with the number of its pages. The default comparison lets a test check all
  // three fields at once.
  struct Row {
    std::string stamp;
    std::string status;
    std::uint32_t pages;
    bool operator==(const Row&) const = default;
  };
  std::map<std::string, Row> rows() {
    std::map<std::string, Row> out;
    // The pages are counted in a subquery so that a document without pages still gives a row, with
    // 0.
    auto statement = index_->connection()
                         .prepare(
                             "SELECT path,stamp,status,(SELECT count(*) FROM pages p "
                             "WHERE p.path=d.path) FROM documents d")
                         .value();
    while (statement.step().value()) {
      out[statement.string(0).value()] = {statement.string(1).value(),
                                          statement.string(2).value(),
                                          statement.u32(3).value()};
    }
    return out;
  }
  // The documents the stand-in child read, in order, since the last call.
  std::vector<std::string> reads() {
    std::vector<std::string> lines;
    // When no document was read there is no log; read_file then gives an empty string and the
    // result is an empty list.
    std::istringstream log(read_file(data_ / "reads.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // The next call must see only later reads. Removing a log that is not there is no error.
    fs::remove(data_ / "reads.log");
    return lines;
  }
  std::string path(std::string_view name) { return (library_ / name).native(); }

  std::optional<documents::Index> index_;
  documents::Options options_;
};

TEST_F(Scan, ReadsNewDocumentsInPathOrderAndLeavesUnchangedOnesAlone) {
  // Each file holds its own name, which is why the page text checked below is "a.txt".
  for (const char* name : {"b.txt", "a.txt", "A.txt"}) write_file(library_ / name, name);
  configure();
  pass();
  // Path order is by bytes: upper case comes before lower case, whatever the order of writing.
  EXPECT_EQ(reads(),
            (std::vector<std::string>{path("A.txt"), path("a.txt"), path("b.txt")}));
  const auto first = rows();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first.at(path("a.txt")).status, "Ready");
  EXPECT_EQ(first.at(path("a.txt")).pages, 1u);
  EXPECT_EQ(index_->pages(path("a.txt")).value()[0].text, "a.txt");

  // A second pass reads nothing; a touched file alone is read again.
  pass();
  EXPECT_TRUE(reads().empty());
  // Only the modification time is set; UTIME_OMIT leaves the access time alone. The bytes stay the
  // same, so the changed stamp is the sole reason to read the file again.
  const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("b.txt").c_str(), times, 0), 0);
  pass();
  EXPECT_EQ(reads(), std::vector<std::string>{path("b.txt")});
  // "b.txt" is 5 bytes long, and 5 nanoseconds fill nine decimal places.
  EXPECT_EQ(rows().at(path("b.txt")).stamp, "5:1234567890.000000005s");
}

TEST_F(Scan, ReadsOnlyTheChosenKindsReadmesAndBuiltIns) {
  for (const char* name : {"photo.heic", "notes", "README", "readme.txt", "Readme.docx",
                           "readme-notes.txt"}) {
    write_file(library_ / name, "text");
  }
  write_file(base_ / "builtins" / "guide.epub", "guide");
  write_file(base_ / "builtins" / "books.json",
             R"([{"id":"guide","file":"guide.epub"}])");
  ASSERT_TRUE(index_->install_builtins(base_ / "builtins"));
  // None of the files is a PDF. A file called readme, in any case and with any or no extension, is
  // read all the same, and so is the built-in; "readme-notes" is another name and is not.
  options_.kinds = {"pdf"};
  configure();
  pass();
  const std::string guide = (base_ / "builtins" / "guide.epub").native();
  EXPECT_EQ(reads(), (std::vector<std::string>{guide, path("README"), path("Readme.docx"),
                                               path("readme.txt")}));
  const auto stored = rows();
  // The time depends on when the test ran, so the expected stamp borrows it from the stored one.
  // What is checked is the size: "text" has 4 bytes.
  EXPECT_EQ(stored.at(path("photo.heic")),
            (Row{"4:" + stored.at(path("photo.heic")).stamp.substr(2),
                 "Could not read: Not supported or excluded file kind: heic", 0}));
  // A name without a dot has an empty kind, so the sentence ends after the colon and space.
  EXPECT_EQ(stored.at(path("notes")).status,
            "Could not read: Not supported or excluded file kind: ");
  EXPECT_EQ(stored.at(path("readme-notes.txt")).status,
            "Could not read: Not supported or excluded file kind: txt");
  EXPECT_EQ(stored.at(guide).status, "Ready");

  // Excluded files are not looked at again until they change; a built-in
  // the user hides loses its rows at the next pass.
  ASSERT_TRUE(index_->show_builtin("guide", false));
  pass();
  // The log was emptied by the first check, so an empty list means that the second pass read
  // nothing.
  EXPECT_TRUE(reads().empty());
  EXPECT_FALSE(rows().contains(guide));
  // The six files of the library remain, the three excluded ones among them: they keep a row with
  // their stamp and the reason.
  EXPECT_EQ(rows().size(), 6u);
}

TEST_F(Scan, KeepsTheDocumentsOfAFolderThatWentAway) {
  write_file(base_ / "drive" / "a.txt", "alpha");
  write_file(library_ / "b.txt", "beta");
  options_.folders = {library_, base_ / "drive"};
  configure();
  pass();
  // An unplugged drive: its folder is gone, its documents stay searchable;
  // a file deleted elsewhere goes.
  fs::rename(base_ / "drive", base_ / "unplugged");
  // Its folder can still be listed, so the absence of this file means that it was deleted.
  fs::remove(library_ / "b.txt");
  pass();
  const std::string drive = (base_ / "drive").native();
  auto stored = rows();
  EXPECT_FALSE(stored.contains(path("b.txt")));
  EXPECT_EQ(stored.at(drive + "/a.txt").status, "Ready");
  // The folder that cannot be listed gets a row under its own path, with the word "unavailable" in
  // place of a stamp and no pages.
  EXPECT_EQ(
      stored.at(drive),
      (Row{"unavailable",
           "Could not read folder or file: No such file or directory (os error 2)", 0}));
  EXPECT_EQ(index_->search("alpha").value().size(), 1u);

  // Back again: the folder's row goes, its unchanged document stays.
  fs::rename(base_ / "unplugged", base_ / "drive");
  // Drops the reads of the earlier passes, so that the check at the end sees the last pass alone.
  // Renaming the folder left size and time of a.txt as they were, so its stamp still matches.
  reads();
  pass();
  stored = rows();
  EXPECT_FALSE(stored.contains(drive));
  EXPECT_EQ(stored.at(drive + "/a.txt").status, "Ready");
  EXPECT_TRUE(reads().empty());
}

TEST_F(Scan, KeepsTheDocumentOfAConfiguredFileThatIsMissing) {
  write_file(base_ / "single.txt", "single");
  // A file named in the options is treated unlike one found in a folder: when it goes missing its
  // row stays.
  options_.files = {base_ / "single.txt"};
  configure();
  pass();
  fs::remove(base_ / "single.txt");
  pass();
  // The page of the first reading is kept, hence the 1, while stamp and status are overwritten.
  // "unavailable" equals no stamp of a real file, so the file is read again once it is back.
  EXPECT_EQ(rows().at((base_ / "single.txt").native()),
            (Row{"unavailable", "Could not read folder or file: File is missing", 1}));
  // Back again, it is read at the next pass.
  write_file(base_ / "single.txt", "single again");
  pass();
  EXPECT_EQ(rows().at((base_ / "single.txt").native()).status, "Ready");
}

TEST_F(Scan, StoresNothingForAFileThatChangedWhileItWasRead) {
  write_file(library_ / "grows.txt", "start");
  configure();
  pass();
  EXPECT_EQ(reads().size(), 1u);
  // Without a row the document is new to the next pass, which therefore reads it again instead of
  // taking it for unchanged.
  EXPECT_TRUE(rows().empty());
  // It grows at every reading, so every pass reads it and stores nothing.
  pass();
  EXPECT_EQ(reads().size(), 1u);
  EXPECT_TRUE(rows().empty());
}

TEST_F(Scan, RecordsAFailedReadingAndReplacesTheOldPages) {
  write_file(library_ / "a.txt", "first text");
  configure();
  pass();
  ASSERT_EQ(rows().at(path("a.txt")).pages, 1u);
  // Content that starts with "fail:" makes the child fail with the rest as its message. The length
  // goes from 10 to 15 bytes, so the stamp differs even if the clock has not moved on.
  write_file(library_ / "a.txt", "fail:broken now");
  pass();
  EXPECT_EQ(rows().at(path("a.txt")).status,
            "Could not read: Reader failed (exit status: 1): Could not read: broken now");
  EXPECT_EQ(rows().at(path("a.txt")).pages, 0u);
  // The old words must go with the old pages, or a search would find text that the document no
  // longer shows.
  EXPECT_TRUE(index_->search("first").value().empty());
}

TEST_F(Scan, FindsANameThatIsNotTextUnderItsRepairedName) {
  // The byte FF cannot occur in UTF-8. The dot after it also ends the hex escape; a letter from a
  // to f there would be taken into it.
  write_file(library_ / "bad\xff.txt", "bytes");
  configure();
  pass();
  // EF BF BD is U+FFFD, the replacement character. No file has the repaired name, so looking it up
  // fails and the document is stored as unavailable.
  EXPECT_EQ(
      rows().at(path("bad\xEF\xBF\xBD.txt")),
      (Row{"unavailable",
           "Could not read folder or file: No such file or directory (os error 2)", 0}));
}

TEST_F(Scan, EndsAtAChangeOfOptionsWithoutDroppingAnything) {
  write_file(library_ / "old.txt", "old");
  configure();
  pass();
  reads();
  fs::remove(library_ / "old.txt");
  // The child changes the options while it reads this file. The name sorts before later.txt, so
  // that one is still waiting when the pass ends.
  write_file(library_ / "changes-options.txt", "text");
  write_file(library_ / "later.txt", "later");
  pass();
  // The reading that saw the change is not stored, nothing after it is read
  // and the vanished document keeps its row.
  EXPECT_EQ(reads(), std::vector<std::string>{path("changes-options.txt")});
  const auto stored = rows();
  EXPECT_TRUE(stored.contains(path("old.txt")));
  EXPECT_FALSE(stored.contains(path("changes-options.txt")));
}

TEST_F(Scan, DoesNothingWhilePaused) {
  write_file(library_ / "a.txt", "a");
  configure();
  pass();
  fs::remove(library_ / "a.txt");
  write_file(library_ / "b.txt", "b");
  // Pausing takes effect through configure(), not by setting the field.
  options_.paused = true;
  configure();
  pass();
  // A paused pass succeeds but neither adds b.txt nor drops the deleted a.txt.
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(rows().contains(path("a.txt")));
}

TEST_F(Scan, RemovesTheReadDocumentsPageCache) {
  write_file(library_ / "a.txt", "a");
  const fs::path cache =
      documents::document_cache(data_ / "document-cache", path("a.txt")).value();
  // The cache is put in place by hand before the document is first read, so its absence afterwards
  // is the work of the pass.
  write_file(cache / "key" / "1.json", "{}");
  configure();
  pass();
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(Scan, RemovesThePageCacheOfDroppedDocumentsAndKeepsAFailedOnes) {
  write_file(library_ / "gone.txt", "a");
  write_file(library_ / "failing.txt", "b");
  configure();
  pass();
  const auto cache = [&](std::string_view name) {
    return documents::document_cache(data_ / "document-cache", path(name)).value();
  };
  // The caches are made after the first pass, because a successful reading removes the cache of
  // its document.
  write_file(cache("gone.txt") / "key" / "1.json", "{}");
  write_file(cache("failing.txt") / "key" / "1.json", "{}");
  fs::remove(library_ / "gone.txt");
  write_file(library_ / "failing.txt", "fail:Indexing settings changed");
  pass();
  // One document was dropped and the other failed to read: only the first loses its cache.
  EXPECT_FALSE(fs::exists(cache("gone.txt")));
  EXPECT_TRUE(fs::exists(cache("failing.txt") / "key" / "1.json"));
  EXPECT_EQ(rows().count(path("gone.txt")), 0u);
}

// Calls store() directly on the index's connection, with no options, pass or child process
// involved.
class Store : public documents::testing::Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
  }
  std::optional<documents::Index> index_;
};

TEST_F(Store, WritesPagesWordsVocabularyAndMentionsAndReplacesThemWhole) {
  auto& db = index_->connection();
  const std::vector<documents::Page> pages = {
      {1, "Café: Rom 8:28 and Rom 8:28 again", false},
      {2, "", true},
  };
  ASSERT_TRUE(documents::store(db, "/d.txt", "1:1s", "Ready", pages));
  EXPECT_EQ(single(db, "SELECT count(*) FROM pages"), "2");
  // The empty second page has a words row too, so pages and words stay in step.
  EXPECT_EQ(single(db, "SELECT count(*) FROM words"), "2");
  // A verse cited twice is stored twice.
  EXPECT_EQ(single(db, "SELECT count(*) FROM mentions WHERE book='ROM' AND first=28"),
            "2");
  // Each token is an x and the hex of its UTF-8 bytes: "Café" is folded to cafe, 63 61 66 65. The
  // colon of 8:28 separates, giving x38 and x3238.
  EXPECT_EQ(single(db, "SELECT folded FROM words WHERE page=1"),
            "x63616665 x726f6d x38 x3238 x616e64 x726f6d x38 x3238 x616761696e");
  // The exact column keeps the accent, so the expected token comes from the tokeniser itself and
  // is then encoded the same way.
  const std::string cafe = search::tokens("Café", true).at(0);
  EXPECT_TRUE(single(db, "SELECT exact FROM words WHERE page=1")
                  .starts_with(search::encoded(cafe) + " "));
  // Unlike the words columns, the vocabulary holds tokens as plain text, once for each form they
  // occur in.
  auto exact =
      db.prepare("SELECT count(*) FROM vocabulary WHERE token=?1 AND exact=1").value();
  exact.bind(1, cafe);
  ASSERT_TRUE(exact.step().value());
  EXPECT_EQ(exact.int64(0).value(), 1);
  EXPECT_EQ(single(db, "SELECT count(*) FROM vocabulary WHERE token='cafe' AND exact=0"),
            "1");
  // An empty page leaves both word columns empty, and the 1 is the true of its third field: "" |
  // "" | 1.
  EXPECT_EQ(
      single(db,
             "SELECT folded || '|' || exact || '|' || machine FROM words WHERE page=2"),
      "||1");
  // Each words row under the rowid of its pages row.
  EXPECT_EQ(single(db,
                   "SELECT count(*) FROM words w JOIN pages p ON p.rowid=w.rowid "
                   "AND p.path=w.path AND p.number=w.page"),
            "2");

  // The new version has one page and one verse, so counts of 1 show that the two pages and both
  // mentions of Romans are gone.
  ASSERT_TRUE(documents::store(db, "/d.txt", "2:1s", "Ready", {{1, "Gen 1:1", false}}));
  EXPECT_EQ(single(db, "SELECT count(*) FROM words"), "1");
  EXPECT_EQ(single(db, "SELECT count(*) FROM mentions"), "1");
  EXPECT_EQ(index_->search("again").value().size(), 0u);
  // The vocabulary is never pruned.
  EXPECT_EQ(single(db, "SELECT count(*) FROM vocabulary WHERE token='again'"), "2");
}

TEST_F(Store, KeepsAHugePageInOneRow) {
  std::string text;
  while (text.size() < (3u << 20)) text += "lorem ipsum ";
  // The text is longer than piece_limit, yet it must remain one row: split over several, one page
  // could be found more than once.
  ASSERT_TRUE(documents::store(index_->connection(), "/big.txt", "1:1s", "Ready",
                               {{1, text, false}}));
  EXPECT_EQ(single(index_->connection(), "SELECT count(*) FROM words"), "1");
  EXPECT_EQ(index_->search("ipsum").value().size(), 1u);
}

TEST_F(Store, LeavesTheOldRowsWhenItFails) {
  auto& db = index_->connection();
  ASSERT_TRUE(documents::store(db, "/d.txt", "1:1s", "Ready", {{1, "old text", false}}));
  // Two pages of one number break the pages key.
  EXPECT_FALSE(documents::store(db, "/d.txt", "2:1s", "Ready",
                                {{1, "new", false}, {1, "again", false}}));
  // Stamp and text must stay old together. A new stamp over the old pages would make the next pass
  // take the document for unchanged.
  EXPECT_EQ(single(db, "SELECT stamp FROM documents"), "1:1s");
  EXPECT_EQ(index_->search("old").value().size(), 1u);
}

}  // namespace
