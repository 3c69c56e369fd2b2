/*
 * Exercises the module writer against real files under a temporary modules root, mostly by writing
 * a sample module, opening the result again and comparing what comes back. Content checks go
 * through ModuleReader, while schema, search table and row counts are read with plain SQL. The two
 * faster paths, produced and streamed verses, are held to the file that the checked path makes of
 * the same module. The refusal tests look at the kind's folder as well as at the error text,
 * because a failed write must leave neither a module nor a temporary file there. The last tests
 * kill a writer halfway and alter finished files before a download is recorded in them.
 */
#include "module/writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include "file/durable.h"
#include "markup/plain.h"
#include "markup/validate.h"
#include "module/reader.h"
#include "module/testing_internal.h"
#include "special/picture.h"
#include "sqlite/database.h"

namespace {

using module::testing::alter;
using module::testing::contents;
using reference::VerseRef;

class Writer : public module::testing::ModulesRoot {};

// Reads the table with SQL over the reader's own connection. Ordering by rowid gives the rows in
// the order they were inserted, so the result can be compared with Module::entries position by
// position; sorting by key would hide a change of order.
std::vector<module::Entry> stored_entries(module::ModuleReader& reader) {
  auto rows =
      reader.connection()
          .prepare("SELECT key,sort_key,strong,markup FROM entries ORDER BY rowid")
          .value();
  std::vector<module::Entry> entries;
  while (rows.step().value()) {
    entries.push_back({rows.string(0).value(), rows.string(1).value(),
                       rows.string(2).value(), rows.string(3).value()});
  }
  return entries;
}

// Takes the first column of each row as text, in whatever order `sql` asks for. Callers that
// compare with a list therefore need an ORDER BY in their statement.
std::vector<std::string> column_texts(module::ModuleReader& reader, const char* sql) {
  auto rows = reader.connection().prepare(sql).value();
  std::vector<std::string> texts;
  while (rows.step().value()) texts.push_back(rows.string(0).value());
  return texts;
}

TEST_F(Writer, BibleComesBackFieldForField) {
  const module::Module bible = module::testing::bible();
  const auto path = module::write(root_, bible);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, root_ / "bibles" / "kjv.bible");
  // The folder must hold this one name and nothing else, which shows that the temporary file
  // became the module by its rename and that no journal stayed beside it.
  EXPECT_EQ(names_in(root_ / "bibles"), std::vector<std::string>{"kjv.bible"});

  auto reader = module::ModuleReader::open(*path);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata(), bible.metadata);

  std::vector<module::Verse> read;
  // These chapters are listed by hand in the order in which the sample holds its verses, and the
  // runs read are joined into one list. A verse added to the sample in another chapter makes the
  // comparison below fail until its chapter is listed here.
  for (const auto& [book, chapter] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"GEN", 1}, {"GEN", 2}, {"PSA", 3}, {"ACT", 8}}) {
    auto verses = reader->chapter(book, chapter);
    ASSERT_TRUE(verses) << verses.error().text();
    read.insert(read.end(), verses->begin(), verses->end());
  }
  EXPECT_EQ(read, bible.verses);
  EXPECT_EQ(reader->books().value(), bible.books);
  EXPECT_EQ(column_texts(*reader, "SELECT message FROM warnings ORDER BY ordinal"),
            bible.warnings);
}

TEST_F(Writer, EveryKindComesBack) {
  const std::string png = special::picture(module::testing::small_png()).value();
  module::Module map;
  map.metadata = module::Metadata::make("bible-maps", "map", "Bible Maps");
  // The second resource has empty texts, no picture and an empty list, so that absent parts are
  // shown to survive the trip through JSON as well as filled ones.
  map.resources = {
      module::Resource{"1 · Canaan",
                       "Canaan",
                       "The land of <i>promise</i>",
                       png,
                       {"Gen 12:1-9", "Josh 1"}},
      module::Resource{"2 · Empty", "", "", std::nullopt, {}},
  };

  // One loop serves every kind: a module without entries or commentary simply compares empty
  // lists. The files stay under the root afterwards, and the commentary file is opened again
  // below.
  for (const module::Module& m :
       {module::testing::commentary(), module::testing::dictionary(),
        module::testing::lexicon(), module::testing::topics(), map}) {
    SCOPED_TRACE(m.metadata.kind);
    const auto path = module::write(root_, m);
    ASSERT_TRUE(path) << path.error().text();
    auto reader = module::ModuleReader::open(*path);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(reader->metadata(), m.metadata);
    EXPECT_EQ(stored_entries(*reader), m.entries);
    for (const module::Resource& resource : m.resources) {
      EXPECT_EQ(reader->resource(resource.key).value(), resource);
    }
    auto rows =
        reader->connection().prepare("SELECT id FROM commentary ORDER BY id").value();
    // Only the number of ids is compared here. What the commentary rows hold is checked after the
    // loop.
    std::vector<std::int64_t> ids;
    while (rows.step().value()) ids.push_back(rows.int64(0).value());
    EXPECT_EQ(ids.size(), m.commentary.size());
  }

  // The commentary's rows come back through the verses they cover.
  auto reader =
      module::ModuleReader::open(root_ / "commentaries" / "mhc.commentary").value();
  const auto commentary = module::testing::commentary().commentary;
  // Two rows cover Genesis 1:1 and both must come back, in stored order. Exodus 3:1 lies in the
  // range of the third row alone.
  EXPECT_EQ(reader.covering(VerseRef::make("GEN", 1, 1)).value(),
            (std::vector{commentary[0], commentary[1]}));
  EXPECT_EQ(reader.covering(VerseRef::make("EXO", 3, 1)).value(),
            std::vector{commentary[2]});
}

TEST_F(Writer, SchemaAndVersionAreTheFormats) {
  const auto path = module::write(root_, module::testing::bible()).value();
  auto db = sqlite::open_restricted(path).value();
  // The filter drops what SQLite adds by itself. Automatic indexes for PRIMARY KEY and UNIQUE have
  // a null sql, and FTS5 keeps its data in tables such as search_data. In LIKE the underscore
  // stands for exactly one character, so 'search_%' needs at least seven and the table named
  // search itself stays in the list. Rowid order is the order of creation, which the expected list
  // follows.
  auto schema = db.prepare(
                      "SELECT type,name,sql FROM sqlite_schema WHERE sql IS NOT NULL "
                      "AND name NOT LIKE 'search_%' ORDER BY rowid")
                    .value();
  std::vector<std::string> statements;
  while (schema.step().value()) statements.push_back(schema.string(2).value());
  // SQLite keeps the text of a CREATE statement almost as it was given, so even a changed space or
  // a reordered column in the writer's schema fails this comparison. Such a change alters the file
  // format and has to be weighed against files already written.
  const std::vector<std::string> expected{
      "CREATE TABLE module(format_version INTEGER NOT NULL,id TEXT PRIMARY KEY,kind TEXT "
      "NOT "
      "NULL,title TEXT NOT NULL,short_name TEXT NOT NULL,language TEXT NOT "
      "NULL,direction "
      "TEXT NOT NULL,versification TEXT NOT NULL,licence TEXT NOT NULL,source TEXT NOT "
      "NULL,content_version TEXT NOT NULL,imported_at INTEGER NOT NULL,importer_version "
      "TEXT NOT NULL,machine_read INTEGER NOT NULL CHECK(machine_read IN(0,1)))",
      "CREATE TABLE resources(key TEXT PRIMARY KEY, data TEXT NOT NULL)",
      "CREATE TABLE warnings(ordinal INTEGER PRIMARY KEY,message TEXT NOT NULL)",
      "CREATE TABLE books(code TEXT PRIMARY KEY,position INTEGER UNIQUE NOT NULL,name "
      "TEXT "
      "NOT NULL)",
      "CREATE TABLE verses(book TEXT REFERENCES books(code),chapter INTEGER NOT NULL "
      "CHECK(chapter>0),verse INTEGER NOT NULL CHECK(verse>=0),part TEXT NOT "
      "NULL,end_verse "
      "INTEGER NOT NULL CHECK(end_verse>=verse),markup TEXT NOT NULL,paragraph INTEGER "
      "NOT "
      "NULL,PRIMARY KEY(book,chapter,verse,part))",
      "CREATE TABLE notes(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal "
      "INTEGER,marker TEXT,kind TEXT,markup TEXT,PRIMARY "
      "KEY(book,chapter,verse,part,ordinal),FOREIGN KEY(book,chapter,verse,part) "
      "REFERENCES "
      "verses(book,chapter,verse,part))",
      "CREATE TABLE headings(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal "
      "INTEGER,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN "
      "KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part))",
      "CREATE TABLE entries(key TEXT PRIMARY KEY,sort_key TEXT NOT NULL,strong TEXT NOT "
      "NULL,markup TEXT NOT NULL)",
      "CREATE INDEX entry_sort ON entries(sort_key)",
      "CREATE TABLE commentary(id INTEGER PRIMARY KEY,book TEXT,chapter INTEGER,verse "
      "INTEGER,end_book TEXT,end_chapter INTEGER,end_verse INTEGER,markup TEXT)",
      "CREATE VIRTUAL TABLE search USING fts5(category UNINDEXED,key UNINDEXED,text)",
  };
  EXPECT_EQ(statements, expected);

  auto module_row =
      db.prepare("SELECT format_version,imported_at,machine_read FROM module").value();
  ASSERT_TRUE(module_row.step_row());
  // The number is written out rather than taken from module::format_version, so that raising the
  // constant fails here and has to be a deliberate change.
  EXPECT_EQ(module_row.int64(0).value(), 1);
  EXPECT_EQ(module_row.int64(1).value(), 1700000000);
  EXPECT_EQ(module_row.int64(2).value(), 0);

  auto search = db.prepare("SELECT category,key,text FROM search ORDER BY rowid").value();
  std::vector<std::string> rows;
  while (search.step().value()) {
    rows.push_back(search.string(0).value() + "|" + search.string(1).value() + "|" +
                   search.string(2).value());
  }
  // The keys show how a reference is spelt for the search table: book, space, chapter, colon,
  // verse, then the part without a gap, as in ACT 8:37a. Verse 0 is a legal number, used here for
  // the title of Psalm 3, and the table's check is verse>=0 for that reason.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "verse|GEN 1:1|In the beginning God created the heaven.");
  EXPECT_EQ(rows[4], "verse|PSA 3:0|A Psalm of David, when he fled.");
  EXPECT_EQ(rows[6], "verse|ACT 8:37a|And Philip said,");

  auto counts = db.prepare(
                      "SELECT (SELECT count(*) FROM notes),(SELECT count(*) FROM "
                      "headings),(SELECT group_concat(position) FROM books)")
                    .value();
  ASSERT_TRUE(counts.step_row());
  EXPECT_EQ(counts.int64(0).value(), 2);
  EXPECT_EQ(counts.int64(1).value(), 2);
  // Positions count from 0 in the order of the module's book list. The sample has verses in three
  // books only, so the fourth position shows that a book without verses is stored too.
  EXPECT_EQ(counts.string(2).value(), "0,1,2,3");
}

TEST_F(Writer, CommentaryAndEntriesGetSearchKeys) {
  module::Module m = module::testing::commentary();
  ASSERT_TRUE(module::write(root_, m));
  auto reader =
      module::ModuleReader::open(root_ / "commentaries" / "mhc.commentary").value();
  // Commentary rows are found by their id, stored as decimal text and counted from 0, while the
  // dictionary's search lines below hold the text of the entry with its markup taken away.
  EXPECT_EQ(column_texts(reader, "SELECT key FROM search ORDER BY rowid"),
            (std::vector<std::string>{"0", "1", "2", "3"}));
  ASSERT_TRUE(module::write(root_, module::testing::dictionary()));
  auto dictionary =
      module::ModuleReader::open(root_ / "dictionaries" / "easton.dictionary").value();
  EXPECT_EQ(column_texts(dictionary, "SELECT text FROM search ORDER BY rowid"),
            (std::vector<std::string>{"Aaron, the brother of Moses.",
                                      "Father; see Mark 14:36."}));
}

// Verses handed over by a producer of stored markup with their plain lines
// make the file write() makes of the same module; what is not a verse is
// still checked, and lines that do not match the verses are refused.
TEST_F(Writer, ProducedVersesMakeTheSameFile) {
  module::Module bible = module::testing::bible();
  module::ProducedVerses produced;
  for (const module::Verse& verse : bible.verses) {
    produced.plain.push_back(markup::plain(verse.markup).value());
  }
  // Each way of writing gets a root of its own. Under one root both would give the same path, and
  // the second file would replace the first before they could be compared.
  const auto checked = module::write(root_ / "checked", bible);
  ASSERT_TRUE(checked) << checked.error().text();
  const auto trusted = module::write_produced(root_ / "produced", bible, produced);
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(contents(*trusted), contents(*checked));

  module::ProducedVerses fewer = produced;
  fewer.plain.pop_back();
  const auto mismatched = module::write_produced(root_, bible, fewer);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().text(), "Produced verses do not match the module");

  // Only the verses are exempt from the markup check. The entry added here carries an attribute
  // that stored markup may not have, and the write has to fail on it although the produced lines
  // match.
  bible.entries.push_back(module::testing::entry("k", "k", "", "<p a='1'/>"));
  const auto entry = module::write_produced(root_, bible, produced);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().text(), "Unsafe markup attribute: a");
  EXPECT_TRUE(names_in(root_ / "bibles").empty());
}

// Verses arriving in runs while the file is written make the very file
// write_produced makes; a producer's failure, at the first run or later,
// and a run whose lines do not match its verses leave nothing behind.
TEST_F(Writer, StreamedVersesMakeTheSameFile) {
  const module::Module bible = module::testing::bible();
  module::ProducedVerses produced;
  for (const module::Verse& verse : bible.verses) {
    produced.plain.push_back(markup::plain(verse.markup).value());
  }
  const auto whole = module::write_produced(root_ / "whole", bible, produced);
  ASSERT_TRUE(whole) << whole.error().text();
  // The head is stripped of everything that write_streamed must take from elsewhere. The full
  // module serves as tail below, its verses still in place, so reading verses from the tail as
  // well would repeat keys that the verses table holds to be unique.
  module::Module head = bible;
  head.verses.clear();
  head.entries.clear();
  head.commentary.clear();

  // Runs of `length` verses, their texts found valid first when `check`;
  // the run numbered `failing` fails instead, and the one numbered
  // `short_run` lacks a line.
  const auto runs = [&](std::size_t length, std::size_t failing, std::size_t short_run,
                        bool check = false) {
    // The numbers are captured by value because the returned function outlives this call and
    // references to the parameters would dangle; the module and its lines belong to the test and
    // may be captured by reference. `given` and `run_number` live in the function object and carry
    // its progress from one run to the next, hence mutable.
    return [&, length, failing, short_run, check, given = std::size_t{0},
            run_number = std::size_t{0}](module::VerseRun& run) mutable -> Result<void> {
      // The count is raised before it is compared, so runs are numbered from 1 and a `failing` or
      // `short_run` of 0 matches none.
      if (++run_number == failing) return fail("The producer failed");
      // Continues where the last run stopped. Five verses in runs of two would come as 2, 2 and 1;
      // the next call adds nothing, and that empty run is what ends the verses.
      for (; given < bible.verses.size() && run.verses.size() < length; ++given) {
        run.verses.push_back(bible.verses[given]);
        run.plain.push_back(produced.plain[given]);
      }
      if (run_number == short_run && !run.plain.empty()) run.plain.pop_back();
      if (check) return module::check_texts(run);
      return {};
    };
  };
  // Runs of one verse, runs of two and a single run with everything: the split into runs must
  // leave no trace in the file.
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, bible.verses.size()}) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(::testing::Message() << length << (check ? " checked" : ""));
      const auto folder = root_ / fmt::format("streamed-{}-{}", length, check);
      std::size_t given_back = 0;
      const auto streamed = module::write_streamed(
          folder, head, runs(length, 0, 0, check), bible,
          [&](module::VerseRun&& run) { given_back += run.verses.size(); });
      ASSERT_TRUE(streamed) << streamed.error().text();
      EXPECT_EQ(contents(*streamed), contents(*whole));
      // Runs are counted as they are handed back, so the sum shows that every verse stored was
      // also returned to the producer's side.
      EXPECT_EQ(given_back, bible.verses.size());
    }
  }
  // A producer's check refuses any text that is not UTF-8, as the writer's
  // own would.
  for (const auto& spoil : std::vector<std::function<void(module::VerseRun&)>>{
           [](module::VerseRun& run) { run.verses[0].markup += "\xFF"; },
           [](module::VerseRun& run) { run.plain[0] += "\xC3"; },
           [](module::VerseRun& run) {
             run.verses[0].notes.push_back({"a", "study", "\xFF"});
           }}) {
    // The untouched run has to pass first, so that the refusal can only come from the spoilt text.
    // The flag is then cleared by hand; otherwise the last expectation would see the true left by
    // the first check. A byte 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character
    // whose second byte is lacking.
    module::VerseRun run{{bible.verses[0]}, {produced.plain[0]}, false};
    ASSERT_TRUE(module::check_texts(run));
    EXPECT_TRUE(run.checked);
    run.checked = false;
    spoil(run);
    const auto refused = module::check_texts(run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), sqlite::invalid_text_to_store);
    EXPECT_FALSE(run.checked);
  }
  struct Row {
    std::size_t failing;
    std::size_t short_run;
    std::string error;
  };
  // With one verse in each run, failing at run 1 stops before any verse is stored, and failing at
  // run 3 stops after two, when there is already work to throw away. In the last row the second
  // run arrives with one verse and no line. No `spent` is passed, so the writer frees the runs
  // itself.
  for (const Row& row :
       {Row{1, 0, "The producer failed"}, Row{3, 0, "The producer failed"},
        Row{0, 2, "Produced verses do not match the module"}}) {
    SCOPED_TRACE(row.error);
    const auto refused =
        module::write_streamed(root_, head, runs(1, row.failing, row.short_run), bible);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), row.error);
    EXPECT_TRUE(names_in(root_ / "bibles").empty());
  }
}

// A conversion killed while it wrote left its temporary file (and journal)
// in the kind's folder: the next write there removes it; a file another
// writer still holds stays.
TEST_F(Writer, TemporaryFilesOfKilledWritersAreRemoved) {
  const auto bibles = root_ / "bibles";
  std::filesystem::create_directories(bibles);
  const auto left = bibles / ".import-Killed";
  std::ofstream(left) << "half a module";
  std::ofstream(left.native() + "-journal") << "journal";
  // This object stays in scope during the write below, so its lock is still held when stale files
  // are looked for.
  auto held = file::TemporaryFile::create_locked(bibles, ".import-").value();
  for (const auto& path :
       {left, std::filesystem::path(left.native() + "-journal"), held.path()}) {
    // Sets the modification time to 2001 and leaves the access time alone. Files just made would
    // be younger than stale_temporary_age and would be kept for that reason. The held file is aged
    // as well, so that its lock is the only thing that can spare it.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(module::write(root_, module::testing::bible()));
  EXPECT_EQ(names_in(bibles),
            (std::vector<std::string>{held.path().filename(), "kjv.bible"}));
}

TEST_F(Writer, RefusalsLeaveNothingBehind) {
  struct Row {
    std::string name;
    std::function<void(module::Module&)> change;
    std::string error;
  };
  using module::testing::verse;
  // Some rows are refused by the writer's own checks and others by SQLite's constraints, and both
  // must end with an empty folder. The row for an unlisted book depends on foreign keys being
  // enforced, which SQLite by default leaves off for each connection. The book name is 65537 bytes
  // long, one more than 64 KiB.
  const Row rows[] = {
      {"metadata", [](auto& m) { m.metadata.direction = "LTR"; },
       "Invalid module direction"},
      {"lower-case book code", [](auto& m) { m.add_book("gen", "g"); },
       "Invalid book code: gen"},
      {"two-letter book code", [](auto& m) { m.add_book("GE", "g"); },
       "Invalid book code: GE"},
      {"four-letter book code", [](auto& m) { m.add_book("GENE", "g"); },
       "Invalid book code: GENE"},
      {"book name over 64 KiB",
       [](auto& m) { m.add_book("EXO", std::string(65537, 'x')); },
       "Module metadata text exceeds the limit of 64 KiB"},
      {"verse of an unlisted book",
       [](auto& m) { m.verses.push_back(verse("EXO", 1, 1, "x")); },
       "FOREIGN KEY constraint failed"},
      {"repeated verse part",
       [](auto& m) { m.verses.push_back(verse("ACT", 8, 37, "again", "a")); },
       "UNIQUE constraint failed: verses.book, verses.chapter, verses.verse, "
       "verses.part"},
      {"chapter 0", [](auto& m) { m.verses.push_back(verse("GEN", 0, 1, "x")); },
       "CHECK constraint failed: chapter>0"},
      {"end before verse",
       [](auto& m) {
         // Genesis 3:5 is not in the sample, so the key is new and the check on end_verse is the
         // only constraint that can fail: 4 lies before 5.
         m.verses.push_back(verse("GEN", 3, 5, "x"));
         m.verses.back().end_verse = 4;
       },
       "CHECK constraint failed: end_verse>=verse"},
      {"verse markup", [](auto& m) { m.verses[2].markup = "<script/>"; },
       "Unsafe markup element: script"},
      {"note markup", [](auto& m) { m.verses[0].notes[1].markup = "<b>"; },
       markup::validate("<b>").error().text()},
      {"heading markup", [](auto& m) { m.verses[0].headings[0] = "<!-- c -->"; },
       "Processing instructions and comments are not permitted in stored markup"},
      {"entry markup",
       [](auto& m) {
         m.entries.push_back(module::testing::entry("k", "k", "", "<p a='1'/>"));
       },
       "Unsafe markup attribute: a"},
      {"repeated entry key",
       [](auto& m) {
         m.entries.push_back(module::testing::entry("k", "k", "", ""));
         m.entries.push_back(module::testing::entry("k", "k", "", ""));
       },
       "UNIQUE constraint failed: entries.key"},
      {"commentary markup",
       [](auto& m) {
         m.commentary.push_back(module::testing::comment(VerseRef::make("GEN", 1, 1),
                                                         VerseRef::make("GEN", 1, 1),
                                                         "<w strong='g1'/>"));
       },
       "Invalid Strong's number"},
      {"resource", [](auto& m) { m.resources.push_back(module::Resource{}); },
       "Missing reading entry name"},
      {"text that is not UTF-8", [](auto& m) { m.books[0].name = "\xC0"; },
       "Text to store is not valid UTF-8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh sample, so that one change cannot cause the error expected of
    // the next.
    module::Module m = module::testing::bible();
    row.change(m);
    const auto result = module::write(root_, m);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
    EXPECT_TRUE(names_in(root_ / "bibles").empty());
  }
}

TEST_F(Writer, EmptyModuleIsWrittenAndAnExistingFileReplaced) {
  module::Module empty;
  empty.metadata = module::Metadata::make("blank", "book", "Blank");
  // Neither folder of this root exists yet, so the write has to create the whole chain down to the
  // kind's folder.
  const auto path = module::write(root_ / "deeper" / "modules", empty);
  ASSERT_TRUE(path) << path.error().text();
  auto reader = module::ModuleReader::open(*path).value();
  EXPECT_EQ(reader.first_reference().value(), std::nullopt);
  EXPECT_TRUE(reader.available().value().empty());

  empty.metadata.title = "Blank, second edition";
  ASSERT_TRUE(module::write(root_ / "deeper" / "modules", empty));
  // The file is opened anew because a rename leaves an open connection on the file it replaced;
  // the reader from above would still show the first title.
  EXPECT_EQ(module::ModuleReader::open(*path)->metadata().title, "Blank, second edition");
  EXPECT_EQ(names_in(path->parent_path()), std::vector<std::string>{"blank.book"});
}

// A module large enough that killing its writer lands inside the write.
module::Module large_bible() {
  // Sixty chapters of forty verses make 2400 rows with about 960 KB of text, before the search
  // table adds its share. The book list of the sample is kept, since the verses refer to PSA in
  // it.
  module::Module m = module::testing::bible("big");
  m.verses.clear();
  const std::string text(400, 'x');
  for (std::uint32_t chapter = 1; chapter <= 60; ++chapter) {
    for (std::uint32_t v = 1; v <= 40; ++v) {
      m.verses.push_back(
          module::testing::verse("PSA", chapter, v, "<p>" + text + "</p>"));
    }
  }
  return m;
}

TEST_F(Writer, KilledWriterNeverLeavesAHalfWrittenModule) {
  const module::Module m = large_bible();
  // The time of one undisturbed write is the scale for the kills below: round 0 kills at once,
  // round 4 after half of it and round 7 after seven eighths.
  const auto started = std::chrono::steady_clock::now();
  const auto target = module::write(root_, m).value();
  const auto duration = std::chrono::steady_clock::now() - started;

  // Kill a writer of a changed module at moments spread over the time a
  // write takes; each time the final name must hold a whole module file.
  int killed_inside = 0;
  constexpr int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string before = contents(target);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes under the same id and so aims at the same final name. It leaves by _exit,
    // which runs no exit handlers and no destructors of the objects copied from the parent, such
    // as the test fixture.
    if (child == 0) {
      module::Module changed = m;
      changed.metadata.title = "Changed";
      (void)module::write(root_, changed);
      ::_exit(0);
    }
    std::this_thread::sleep_for(duration * round / rounds);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure that the child is gone before the file is looked at. Its status is not
    // examined, because a child that finished before the signal is as acceptable as one that was
    // killed. Until it is waited for its process id stays taken, so the signal cannot reach
    // another process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    auto reader = module::ModuleReader::open(target);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(reader->chapter("PSA", 60)->size(), 40u);
    // The title tells on which side of the rename the child stopped. With the old title the file
    // must also equal the copy read before the fork.
    if (reader->metadata().title == m.metadata.title) {
      EXPECT_EQ(contents(target), before);  // untouched by the killed writer
      ++killed_inside;
    } else {
      // The writer got as far as its rename: the file is the whole new one.
      EXPECT_EQ(reader->metadata().title, "Changed");
    }
    // Whatever else is left is a temporary file, never under a module name.
    for (const std::string& name : names_in(target.parent_path())) {
      // A journal has the name of its database with a suffix, so it passes by the same prefix.
      EXPECT_TRUE(name == "big.bible" || name.starts_with(".import-")) << name;
    }
    if (reader->metadata().title != m.metadata.title) {
      // Without this the file would already carry the title "Changed", and the next round could
      // not tell an untouched file from a replaced one.
      ASSERT_TRUE(module::write(root_, m));  // back to the original for the next round
    }
  }
  // If every child had finished its rename, the rounds would have shown nothing about an
  // interrupted write, so at least one has to have left the old file in place.
  EXPECT_GT(killed_inside, 0);
}

TEST_F(Writer, RecordDownloadAppendsProvenance) {
  const auto path = module::write(root_, module::testing::dictionary()).value();
  ASSERT_TRUE(module::record_download(path, "Downloaded from https://example.org/a.zip",
                                      1800000000));
  auto reader = module::ModuleReader::open(path).value();
  // The sample's source is empty, so the stored text begins with the line feed that separates the
  // provenance from what stood before it.
  EXPECT_EQ(reader.metadata().source, "\nDownloaded from https://example.org/a.zip");
  EXPECT_EQ(reader.metadata().imported_at, 1800000000u);

  // The length is given because a string made from the bare literal would end at the NUL and
  // become "a", which is a valid provenance.
  for (const std::string& provenance : {std::string(), std::string("a\0b", 3)}) {
    const auto missing = root_ / "absent.dictionary";
    // The path names no file, so this message also proves the order of the checks: had the file
    // been opened first, the error would be the one expected further down.
    EXPECT_EQ(module::record_download(missing, provenance, 1).error().text(),
              "Download provenance is required");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  EXPECT_EQ(module::record_download(root_ / "absent.dictionary", "x", 1).error().text(),
            "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(root_ / "absent.dictionary"));
}

TEST_F(Writer, RecordDownloadRefusesAndLeavesTheFileAsItWas) {
  struct Row {
    std::string name;
    const char* sql;
    std::string error;
  };
  // A second metadata row needs another id, as id is the primary key; the update then changes two
  // rows, which is refused just as none is. With the table dropped the update itself fails, and
  // SQLite's message follows as the cause. The trigger would delete the entries as soon as the
  // update ran, so it has to be found before anything is changed.
  const Row rows[] = {
      {"no metadata row", "DELETE FROM module",
       "The downloaded book has no metadata row"},
      {"two metadata rows",
       "INSERT INTO module SELECT format_version,'other',kind,title,short_name,language,"
       "direction,versification,licence,source,content_version,imported_at,importer_"
       "version,"
       "machine_read FROM module",
       "The downloaded book has no metadata row"},
      {"no module table", "DROP TABLE module",
       "The downloaded book has no metadata row: no such table: module"},
      {"trigger",
       "CREATE TRIGGER t AFTER UPDATE ON module BEGIN DELETE FROM entries; END",
       "The downloaded book holds triggers or views that a module never has. Nothing was "
       "installed"},
      {"view", "CREATE VIEW v AS SELECT load_extension('/nonexistent') AS x",
       "The downloaded book holds triggers or views that a module never has. Nothing was "
       "installed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Writing again replaces the file altered in the previous row, so each statement meets a whole
    // module.
    const auto path = module::write(root_, module::testing::dictionary()).value();
    alter(path, row.sql);
    // Read after the alteration, since the refusal must keep the file as it was handed over, not
    // as it was first written.
    const std::string before = contents(path);
    const auto result = module::record_download(path, "From the catalogue", 5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(names_in(path.parent_path()),
              std::vector<std::string>{"easton.dictionary"});
  }
}

}  // namespace
