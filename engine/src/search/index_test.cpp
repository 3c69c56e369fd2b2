/*
 * Writes small modules to a scratch folder, indexes them with index() and reads the resulting
 * SQLite tables back with plain queries to check rows, tokens and stamps. Most tests go through
 * the fixture's build(), which passes a cancel flag that stays lowered and, where wanted, a
 * recorder of progress counts; tests that cancel or touch the module midway call index() directly
 * with a callback of their own. The recorded counts also tell a build from a reuse, since a reuse
 * reports nothing. Several failure tests list the cache folder afterwards to show that no
 * temporary file is left.
 */
#include "search/index.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "markup/common_form.h"
#include "search/path_hash.h"
#include "search/testing_internal.h"

namespace search {
namespace {

using testing::column;
using testing::verse;
using Strings = std::vector<std::string>;

// A progress callback that records its counts.
struct Counts {
  // Counts in call order; still empty after a successful call when a finished index was reused.
  std::vector<std::uint64_t> seen;
  // The returned function captures this object by pointer, so the Counts must outlive the call to
  // index().
  Progress callback() {
    return [this](std::uint64_t n) { seen.push_back(n); };
  }
};

// Sets access and modification time alike, so a test can move a module's stamp without waiting for
// the clock or changing the size. A failed ASSERT_EQ returns from this helper only; the calling
// test carries on.
void set_mtime(const std::filesystem::path& path, std::int64_t seconds,
               long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Index : public testing::SearchFolder {
 protected:
  // Without `counts` the Progress is an empty std::function, so builds through here also show that
  // index() accepts a callback with no target.
  Result<sqlite::Connection> build(const std::filesystem::path& module,
                                   Counts* counts = nullptr) {
    return index(module, cache_, lowered_, counts ? counts->callback() : Progress());
  }
  // Passed by reference and left lowered by all tests; those that cancel use a flag of their own.
  CancelFlag lowered_{false};
};

TEST(IndexPath, NamesTheFileAfterThePathHash) {
  const std::filesystem::path folder = "/cache/search";
  const auto path = index_path("/m/kjv.bible", folder);
  EXPECT_EQ(path, folder / ("search-" + path_hash_hex("/m/kjv.bible") + ".sqlite"));
  // Doubled separators and "." components do not reach the hash, so these spellings share one
  // cache file.
  EXPECT_EQ(index_path("/m//kjv.bible", folder), path);
  EXPECT_EQ(index_path("/m/./kjv.bible", folder), path);
  EXPECT_NE(index_path("/m/kjv2.bible", folder), path);
}

TEST_F(Index, StampNamesPathSizeAndModificationTime) {
  const auto path = root_ / "kjv.bible";
  // The temporary stream closes at the end of this statement, so all 300 bytes are written before
  // the time is set; a later flush would move the time again.
  std::ofstream(path) << std::string(300, 'x');
  set_mtime(path, 86400, 5);
  EXPECT_EQ(stamp(path).value(),
            root_.string() +
                "/kjv.bible:300:SystemTime { tv_sec: 86400, tv_nsec: 5 }:search-v1");
  EXPECT_EQ(stamp(root_ / "missing.bible").error().text(),
            "No such file or directory (os error 2)");
}

TEST(PlainText, KeepsCharacterDataAndSeparatesLinesAndHeadings) {
  struct Row {
    std::string_view markup;
    std::string_view text;
  };
  // br adds one space; p, l and h add one at each end, while b, w and note add none. In the row
  // with l inside p the text grows as " one", " two", a space for the end of l, a space for the
  // end of p, then "three", hence the two spaces before "three".
  for (const Row& row : std::initializer_list<Row>{
           {"In the <b>beginning</b><br/>God", "In the beginning God"},
           {"a&amp;b &#233; <w strong=\"H1\">word</w><note marker=\"a\" kind=\"x\"/>",
            "a&b \u00e9 word"},
           {"<l>first</l><l>second</l>", " first  second "},
           {"<h>Title</h>Text", " Title Text"},
           {"<p>one<l>two</l></p>three", " one two  three"},
           {"", ""},
       }) {
    SCOPED_TRACE(row.markup);
    EXPECT_EQ(plain_text(row.markup).value(), row.text);
  }
  // The open b meets the closing tag of the root wrapped around the text, which makes it
  // malformed.
  EXPECT_FALSE(plain_text("<b>open"));
}

TEST_F(Index, BuildsOneRecordPerVerseInBookChapterVerseAndPartOrder) {
  // Given out of order so that the ids must come from sorting: books by their code as text (EXO
  // before GEN), chapters as numbers (10 after 4), and part "a" before "b".
  const auto path = write(testing::bible({
      verse("EXO", 1, 1, "Now these"),
      verse("GEN", 10, 1, "ten"),
      verse("GEN", 2, 1, "In the <b>beginning</b><br/>God"),
      verse("GEN", 2, 2, "second", "b"),
      verse("GEN", 2, 2, "first", "a"),
      verse("GEN", 3, 1,
            "<w strong=\"H7225 H0430\">Beginning</w> <w>God</w> <w "
            "strong=\"G26\">love</w>"),
      verse("GEN", 4, 1, "<l>first</l><l>second</l>"),
  }));
  Counts counts;
  auto db = build(path, &counts);
  ASSERT_TRUE(db) << db.error().text();
  // Seven records stay below the first report at 500, leaving only the opening 0 and the closing
  // total.
  EXPECT_EQ(counts.seen, (std::vector<std::uint64_t>{0, 7}));
  EXPECT_EQ(
      column(*db,
             "SELECT id||' '||book||' '||chapter||':'||verse||part||' ['||label||'] '||"
             "text FROM records ORDER BY id"),
      (Strings{"1 EXO 1:1 [] Now these", "2 GEN 2:1 [] In the beginning God",
               "3 GEN 2:2a [] first", "4 GEN 2:2b [] second",
               "5 GEN 3:1 [] Beginning God love", "6 GEN 4:1 []  first  second ",
               "7 GEN 10:1 [] ten"}));
  EXPECT_EQ(column(*db, "SELECT markup FROM records WHERE id=2"),
            Strings{"In the <b>beginning</b><br/>God"});
  // A token is "x" plus the hex of its bytes, so "in" is x696e. Strong's numbers lose leading
  // zeros first: H0430 is stored as x48343330, which is "H430". A w without a strong attribute
  // adds nothing to that column.
  EXPECT_EQ(
      column(*db,
             "SELECT rowid||'|'||folded||'|'||strong FROM words WHERE rowid IN (2,5,6)"),
      (Strings{"2|x696e x746865 x626567696e6e696e67 x676f64|",
               "5|x626567696e6e696e67 x676f64 x6c6f7665|x4837323235 x48343330 x473236",
               "6|x6669727374 x7365636f6e64|"}));
  EXPECT_EQ(column(*db, "SELECT stamp FROM source"), Strings{stamp(path).value()});
  // Listed while the connection is still open, so it also shows that reading creates no side file
  // next to the index.
  EXPECT_EQ(names_in(cache_), Strings{index_path(path, cache_).filename()});
}

// Stored texts that the fast reading leaves to the full one index as the
// same texts written in the common form do.
TEST_F(Index, TextsReadTheFullWayIndexAsTheirCommonForms) {
  struct Pair {
    // Two spellings of one text: read_common accepts `common` and refuses `other`.
    std::string_view common, other;
  };
  // What makes each `other` uncommon: a character reference and a CDATA section, a nested root
  // element, a no-break space after the number, and a namespace declaration.
  const std::vector<Pair> pairs{
      {"<w strong=\"H0430 G26\">God</w> <p>is</p><br/>love",
       "<w strong=\"H0430&#x20;G26\"><![CDATA[God]]></w> <p>is</p><br/>love"},
      {"<l>a</l><h>b</h> c", "<root><l>a</l><h>b</h></root> c"},
      {"<w strong=\"G0001\">x</w>", "<w strong=\"G0001\u00a0\">x</w>"},
      {"<foreign lang=\"he\" dir=\"rtl\">y</foreign>",
       "<foreign lang=\"he\" dir=\"rtl\" xmlns:x=\"urn:a\">y</foreign>"},
  };
  std::vector<module::Verse> verses;
  std::uint32_t number = 0;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.other);
    // Discards what it is given, because only read_common's verdict on the text matters here.
    struct Ignore final : markup::CommonSink {
      void text(std::string_view) override {}
      void open(markup::StoredElement,
                std::span<const markup::CommonAttribute>) override {}
      void close(markup::StoredElement) override {}
    } ignore;
    // Guards the premise of the test: if read_common accepted an `other` text, the comparison
    // below would no longer exercise the full reading.
    EXPECT_TRUE(markup::read_common(pair.common, ignore));
    EXPECT_FALSE(markup::read_common(pair.other, ignore));
    // Pair i takes verses 2i+1 and 2i+2 of one chapter, so after sorting its records stand at
    // result positions 2i and 2i+1.
    verses.push_back(verse("GEN", 1, ++number, std::string(pair.common)));
    verses.push_back(verse("GEN", 1, ++number, std::string(pair.other)));
  }
  auto db = build(write(testing::bible(std::move(verses))));
  ASSERT_TRUE(db) << db.error().text();
  const Strings records = column(*db, "SELECT text FROM records ORDER BY id");
  const Strings words =
      column(*db, "SELECT folded||'|'||exact||'|'||strong FROM words ORDER BY rowid");
  ASSERT_EQ(records.size(), 2 * pairs.size());
  ASSERT_EQ(words.size(), 2 * pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(records[2 * i], records[2 * i + 1]) << pairs[i].other;
    EXPECT_EQ(words[2 * i], words[2 * i + 1]) << pairs[i].other;
  }
  // Fixed values as well, since the comparisons above would pass if both readings were wrong in
  // the same way. Each double space is one separator from p beside the literal space or the br.
  EXPECT_EQ(records[0], "God  is  love");
  EXPECT_EQ(words[0],
            "x676f64 x6973 x6c6f7665|x676f64 x6973 x6c6f7665|x48343330 x473236");
}

TEST_F(Index, KeepsFoldedAndExactTokensApart) {
  const auto path =
      write(testing::bible({verse("GEN", 1, 1, "\u00c9l\u00e9phant caf\u00e9 cafe")}));
  auto db = build(path);
  ASSERT_TRUE(db) << db.error().text();
  // Folding drops case and accents, so both spellings of "cafe" become one token with exact 0. The
  // exact tokens are lower-cased too but keep the accent, decomposed into a letter and U+0301, and
  // so stay two.
  EXPECT_EQ(column(*db, "SELECT exact||' '||token FROM vocabulary ORDER BY exact, token"),
            (Strings{"0 cafe", "0 elephant", "1 cafe", "1 cafe\u0301",
                     "1 e\u0301le\u0301phant"}));
  // The bytes cc81 are U+0301 in UTF-8. The column keeps the word order of the text, unlike the
  // sorted vocabulary.
  EXPECT_EQ(column(*db, "SELECT exact FROM words"),
            Strings{"x65cc816c65cc817068616e74 x63616665cc81 x63616665"});
}

TEST_F(Index, IndexesEntriesAndCommentaryRanges) {
  module::Module dictionary;
  dictionary.metadata = module::Metadata::make("words", "dictionary", "Words");
  // Sorted by the second field, then the first: Zion leads with "a", and Aaron comes before Abba
  // because both have "b".
  dictionary.entries = {{"Zion", "a", "", "mount"},
                        {"Abba", "b", "", "father"},
                        {"Aaron", "b", "", "priest"}};
  module::Module notes;
  notes.metadata = module::Metadata::make("notes", "commentary", "Notes");
  notes.add_book("GEN", "Genesis");
  notes.commentary = {{reference::VerseRef::make("GEN", 1, 1),
                       reference::VerseRef::make("GEN", 1, 5), "The days"}};
  auto entries = build(write(dictionary));
  ASSERT_TRUE(entries) << entries.error().text();
  // Entries have no verse reference, so book and part are empty and chapter and verse are 0.
  EXPECT_EQ(column(*entries,
                   "SELECT id||' ['||book||'] '||chapter||':'||verse||' ['||part||'] '||"
                   "label||' '||text FROM records"),
            (Strings{"1 [] 0:0 [] Zion mount", "2 [] 0:0 [] Aaron priest",
                     "3 [] 0:0 [] Abba father"}));
  auto ranges = build(write(notes));
  ASSERT_TRUE(ranges) << ranges.error().text();
  // The columns hold only the start of the range; its end appears in the label alone.
  EXPECT_EQ(
      column(
          *ranges,
          "SELECT book||' '||chapter||':'||verse||' ['||part||'] '||label FROM records"),
      Strings{"GEN 1:1 [] GEN 1:1\u2013GEN 1:5"});
}

TEST_F(Index, ReportsProgressEveryFiveHundredRecords) {
  Counts counts;
  ASSERT_TRUE(build(write(testing::repeated_bible(1000, "word")), &counts));
  // 1000 comes twice: once as a multiple of 500 and once as the closing total.
  EXPECT_EQ(counts.seen, (std::vector<std::uint64_t>{0, 500, 1000, 1000}));

  // No records is a valid build: the opening and closing reports are both 0 and the tables exist
  // without rows.
  module::Module empty;
  empty.metadata = module::Metadata::make("empty", "dictionary", "Empty");
  Counts none;
  auto db = build(write(empty), &none);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(none.seen, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(column(*db, "SELECT count(*) FROM records"), Strings{"0"});
}

TEST_F(Index, ReusesAnUnchangedIndexAndRebuildsAStaleOne) {
  const auto path = write(testing::repeated_bible(3, "word"));
  Counts first;
  ASSERT_TRUE(build(path, &first));
  EXPECT_EQ(first.seen, (std::vector<std::uint64_t>{0, 3}));

  Counts second;
  ASSERT_TRUE(build(path, &second));
  EXPECT_TRUE(second.seen.empty());

  // The module replaced by another text at the same path, its time moved.
  const auto replaced = write(testing::repeated_bible(4, "other", "many"));
  ASSERT_EQ(replaced, path);
  // The two files could have equal sizes and nearly equal times, so the time is set explicitly to
  // make the stamp differ.
  set_mtime(path, 1000, 0);
  Counts third;
  auto db = build(path, &third);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(third.seen, (std::vector<std::uint64_t>{0, 4}));
  EXPECT_EQ(column(*db, "SELECT text FROM records WHERE id=4"), Strings{"other"});
  EXPECT_EQ(names_in(cache_).size(), 1u);
}

TEST_F(Index, RebuildsAnIndexFileThatIsDamagedOrForeign) {
  const auto path = write(testing::repeated_bible(2, "word"));
  const auto target = index_path(path, cache_);
  // No build has run yet, and an ofstream does not create missing folders.
  std::filesystem::create_directories(cache_);
  // The two contents fail differently: SQLite rejects the text as no database, but opens an empty
  // file as a database without tables.
  for (const char* content : {"not a database at all", ""}) {
    SCOPED_TRACE(content);
    std::ofstream(target, std::ios::trunc) << content;
    Counts counts;
    auto db = build(path, &counts);
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ(counts.seen, (std::vector<std::uint64_t>{0, 2}));
  }
  {
    // The file is now a complete index left by the loop, and only its stamp is altered. The scope
    // closes the connection before the rebuild.
    auto foreign = sqlite::Connection::open_read_write(target, false);
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(foreign->execute("UPDATE source SET stamp='other:search-v0'"));
  }
  Counts counts;
  ASSERT_TRUE(build(path, &counts));
  EXPECT_EQ(counts.seen, (std::vector<std::uint64_t>{0, 2}));
}

TEST_F(Index, RefusesKindsWithoutAnIndexAndLeavesNoTemporaryFile) {
  module::Module topics;
  topics.metadata = module::Metadata::make("topics", "topics", "Topics");
  topics.entries = {{"Faith", "faith", "", "trust"}};
  Counts counts;
  auto db = build(write(topics), &counts);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "This source does not support search yet");
  // The kind is refused after the opening report, so the empty folder below shows cleanup after a
  // build that had begun.
  EXPECT_EQ(counts.seen, std::vector<std::uint64_t>{0});
  EXPECT_EQ(names_in(cache_), Strings{});
}

TEST_F(Index, CancelledBuildLeavesNoIndexAndAnOlderOneUntouched) {
  const auto path = write(testing::repeated_bible(1200, "word"));
  CancelFlag raised{true};
  auto early = index(path, cache_, raised, {});
  EXPECT_EQ(early.error().text(), "Search cancelled");
  // A flag raised beforehand stops the call before it even creates the cache folder.
  EXPECT_FALSE(std::filesystem::exists(cache_));

  CancelFlag flag{false};
  // Runs on the thread that writes the records, so the flag is up before record 501, with 700 of
  // the 1200 still to come.
  auto raise_at_500 = [&](std::uint64_t n) {
    if (n == 500) flag = true;
  };
  auto during = index(path, cache_, flag, raise_at_500);
  EXPECT_EQ(during.error().text(), "Search cancelled");
  EXPECT_EQ(names_in(cache_), Strings{});

  // An index built before stays exactly as it was.
  ASSERT_TRUE(build(path));
  // Makes the existing index stale. Otherwise the next call would reuse it, report no progress and
  // so never raise the flag.
  set_mtime(path, 2000, 0);
  // The previous run left the flag raised, which would end the next call before its build started.
  flag = false;
  auto again = index(path, cache_, flag, raise_at_500);
  EXPECT_EQ(again.error().text(), "Search cancelled");
  EXPECT_EQ(names_in(cache_), Strings{index_path(path, cache_).filename()});
  auto kept = sqlite::open_restricted(index_path(path, cache_));
  ASSERT_TRUE(kept);
  // The stamp on disk still differs from the module's current one, so the file is the older index
  // and not a replacement.
  EXPECT_NE(column(*kept, "SELECT stamp FROM source"), Strings{stamp(path).value()});
}

TEST_F(Index, FailsWhenTheModuleChangesWhileIndexing) {
  const auto path = write(testing::repeated_bible(3, "word"));
  // The opening report comes between the two stamps of a build, so moving the time here changes
  // the module during indexing.
  auto touch = [&](std::uint64_t n) {
    if (n == 0) set_mtime(path, 3000, 0);
  };
  auto db = index(path, cache_, lowered_, touch);
  EXPECT_EQ(db.error().text(), "Module changed while indexing; search again");
  EXPECT_EQ(names_in(cache_), Strings{});
}

TEST_F(Index, OneBadRecordFailsTheWholeBuild) {
  const auto path = write(testing::repeated_bible(3, "word"));
  {
    auto db = sqlite::Connection::open_read_write(path, false);
    ASSERT_TRUE(db);
    // Edits the stored row directly, so the bad markup first meets a check when the index is
    // built.
    ASSERT_TRUE(db->execute("UPDATE verses SET markup='<x>bad</x>' WHERE verse=2"));
  }
  auto db = build(path);
  EXPECT_EQ(db.error().text(), "Unsafe markup element: x");
  EXPECT_EQ(names_in(cache_), Strings{});

  const auto missing =
      index(root_ / "modules" / "bibles" / "gone.bible", cache_, lowered_, {});
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

// A record the build cannot take fails it with that record's own error
// wherever it stands among many (the first, one far into the records, the
// last), after the progress of every record before it, and leaves no file.
TEST_F(Index, ABadRecordAnywhereFailsWithItsOwnErrorAfterTheRecordsBefore) {
  struct Case {
    std::uint32_t verse;
    const char* change;  // SQL applied to that verse of the module
    const char* error;
    // The reports expected before the failure: 0 and each multiple of 500 among the records ahead
    // of the bad one. With verse 1500 bad only 1499 precede it, so 1500 is not reported, and the
    // closing total is missing in all cases.
    std::vector<std::uint64_t> progress;
  };
  const Case cases[] = {
      {1, "markup='<x>bad</x>'", "Unsafe markup element: x", {0}},
      {1234,
       "markup='<p>open'",
       "Malformed XML (mismatched tag) at line 1, column 8",
       {0, 500, 1000}},
      {1234, "markup='<x>bad</x>'", "Unsafe markup element: x", {0, 500, 1000}},
      // A chapter stored as text sorts after every number: the last record.
      {1234,
       "chapter='one'",
       "Invalid column type Text at index: 1, name: chapter",
       {0, 500, 1000, 1500}},
      {1500,
       "part=x'ff'",
       "Invalid column type Blob at index: 3, name: part",
       {0, 500, 1000}},
      {2000, "markup='<x>bad</x>'", "Unsafe markup element: x", {0, 500, 1000, 1500}},
  };
  const auto clean = testing::repeated_bible(2000, "<p>word</p>");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " at " + std::to_string(c.verse));
    // Removes what the previous case left, so the folder listing below speaks for this case alone.
    std::filesystem::remove_all(cache_);
    // Writing the unchanged module again undoes the previous case's edit.
    const auto path = write(clean);
    {
      auto db = sqlite::Connection::open_read_write(path, false);
      ASSERT_TRUE(db);
      auto change = db->prepare(
          fmt::format("UPDATE verses SET {} WHERE verse={}", c.change, c.verse));
      ASSERT_TRUE(change) << change.error().text();
      ASSERT_TRUE(change->run());
    }
    Counts counts;
    auto db = build(path, &counts);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().text(), c.error);
    // The records are read on a second thread that may run ahead, yet the error must surface only
    // at its record's turn, after the reports before it.
    EXPECT_EQ(counts.seen, c.progress);
    EXPECT_EQ(names_in(cache_), Strings{});
  }
}

}  // namespace
}  // namespace search
