/*
 * Stores small modules with module::write, changes the resulting SQLite files with direct SQL or
 * file operations, and checks what ModuleReader makes of them. Broken metadata, replaced tables
 * and a wrong place on disk must already fail the open, while a bad verse, note, entry or resource
 * fails the call that asks for it. Failures are compared by their full text, which also shows
 * which step of the reader gave up. Where a test changes a file after reading it, it opens a new
 * reader to see the change.
 */
#include "module/reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "markup/validate.h"
#include "module/testing_internal.h"
#include "module/writer.h"

namespace {

using module::testing::alter;
using module::testing::contents;
using reference::VerseRef;

class Reader : public module::testing::ModulesRoot {
 protected:
  // Stores the module under root_ and returns the path the writer gives. A failed write is
  // recorded as a test failure but does not stop the test: the caller then gets an empty path.
  std::filesystem::path write(const module::Module& m) {
    auto path = module::write(root_, m);
    EXPECT_TRUE(path) << path.error().text();
    return path.value_or(std::filesystem::path());
  }
};

// Flattens each verse to one string, so a text over verses 2 and 3 becomes "GEN 1:2-3" and part b
// of a split verse "ACT 8:37b-37". Comparing the lists checks order, range and part, but not the
// text.
std::vector<std::string> references_of(const std::vector<module::Verse>& verses) {
  std::vector<std::string> out;
  for (const auto& v : verses) {
    out.push_back(fmt::format("{} {}:{}{}-{}", v.reference.book, v.reference.chapter,
                              v.reference.verse, v.reference.part, v.end_verse));
  }
  return out;
}

// Keeps the order of the rows, so comparing the result also checks the order in which the reader
// returns them.
std::vector<std::string> markups_of(const std::vector<module::Commentary>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.markup);
  return out;
}

// Every row of the table starts from a newly written Bible, damages it in one way and names the
// exact text open must fail with.
TEST_F(Reader, RefusesFilesThatBreakItsChecks) {
  struct Row {
    std::string name;
    // Returns the path to open afterwards, since some kinds of damage move the file.
    std::function<std::filesystem::path(const std::filesystem::path&)> damage;
    std::string error;
  };
  const auto with_sql = [](const char* sql) {
    return [sql](const std::filesystem::path& path) {
      alter(path, sql);
      return path;
    };
  };
  // The strings are captured by value because the returned function runs long after these
  // parameters are gone.
  const auto moved_to = [this](std::string folder, std::string name) {
    return [this, folder, name](const std::filesystem::path& path) {
      std::filesystem::create_directories(root_ / folder);
      const auto target = root_ / folder / name;
      std::filesystem::rename(path, target);
      return target;
    };
  };
  // The index in a column error counts the columns of the reader's own query: format_version is
  // read alone, hence 0, while imported_at is the eleventh column of the metadata query, hence 10.
  // A dropped table passes the check for stored tables, which looks just at those present, and
  // fails in the first query that needs it. In the "kind folder" row the extension still fits, and
  // in the two after it the folder does, so each message has one cause.
  const Row rows[] = {
      {"two metadata rows",
       with_sql(
           "INSERT INTO module SELECT format_version,'x',kind,title,short_name,language,"
           "direction,versification,licence,source,content_version,imported_at,"
           "importer_version,machine_read FROM module"),
       "A module must contain exactly one metadata row"},
      {"no metadata row", with_sql("DELETE FROM module"),
       "A module must contain exactly one metadata row"},
      {"newer format", with_sql("UPDATE module SET format_version=2"),
       "Module format version 2 is newer than supported version 1"},
      {"format 0", with_sql("UPDATE module SET format_version=0"),
       "Unsupported module format version 0"},
      {"format as text", with_sql("UPDATE module SET format_version='one'"),
       "Invalid column type Text at index: 0, name: format_version"},
      {"missing table", with_sql("DROP TABLE module"), "no such table: module"},
      {"import time as text", with_sql("UPDATE module SET imported_at='soon'"),
       "Invalid column type Text at index: 10, name: imported_at"},
      {"metadata rule", with_sql("UPDATE module SET direction='RTL'"),
       "Invalid module direction"},
      {"kind folder", moved_to("commentaries", "kjv.bible"),
       "Module folder disagrees with stored kind bible"},
      {"extension", moved_to("bibles", "kjv.commentary"),
       "Module extension disagrees with stored kind"},
      {"no extension", moved_to("bibles", "kjv"),
       "Module extension disagrees with stored kind"},
      {"not a database",
       [](const std::filesystem::path& path) {
         // The file needs some content here: SQLite takes an empty file for an empty database and
         // would complain of a missing table instead.
         std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
         return path;
       },
       "file is not a database"},
      {"truncated",
       [](const std::filesystem::path& path) {
         // The first half keeps the SQLite header, so the file still passes for a database but
         // lacks pages that it refers to.
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         return path;
       },
       "database disk image is malformed"},
      // Reading this view never ends: it must never be read.
      {"metadata as an endless view",
       with_sql("ALTER TABLE module RENAME TO m2; CREATE VIEW module AS WITH RECURSIVE "
                "c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT m2.* FROM m2, c"),
       "Module table module is not a stored table"},
      {"verses as a view, named in other letter case",
       with_sql(
           "ALTER TABLE verses RENAME TO v2; CREATE VIEW Verses AS SELECT * FROM v2"),
       "Module table Verses is not a stored table"},
      {"entries as a virtual table",
       with_sql("DROP TABLE entries; CREATE VIRTUAL TABLE entries USING "
                "fts5(key,sort_key,strong,markup)"),
       "Module table entries is not a stored table"},
      {"licence of 70,000 bytes",
       with_sql("UPDATE module SET licence=printf('%.*c', 70000, 'x')"),
       "Module metadata text exceeds the limit of 64 KiB"},
      // Opening a FIFO for reading waits for a writer.
      {"FIFO",
       [](const std::filesystem::path& path) {
         // mkfifo fails on a name that exists, so the module has to go first.
         std::filesystem::remove(path);
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "Not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the previous row left, such as a moved file or a FIFO, so that the next write
    // starts from nothing.
    std::filesystem::remove_all(root_);
    const auto path = row.damage(write(module::testing::bible()));
    const auto reader = module::ModuleReader::open(path);
    // Stops the test if the open succeeds, because there would be no error to read on the next
    // line.
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().text(), row.error);
  }

  // The stem is not compared with the id.
  std::filesystem::remove_all(root_);
  const auto other = moved_to("bibles", "other.bible")(write(module::testing::bible()));
  EXPECT_TRUE(module::ModuleReader::open(other));
}

TEST_F(Reader, ResolvesLegacyNumberingNames) {
  module::Module bible = module::testing::bible();
  // Open resolves this name before it validates the metadata, so metadata() shows the resolved
  // name.
  bible.metadata.versification = "source:kjv";
  auto reader = module::ModuleReader::open(write(bible)).value();
  EXPECT_EQ(reader.metadata().versification, "eng");
}

TEST_F(Reader, VerseRowsRangesAndParts) {
  auto reader = module::ModuleReader::open(write(module::testing::bible())).value();
  EXPECT_EQ(references_of(reader.verse_rows("GEN", 1, std::nullopt).value()),
            (std::vector<std::string>{"GEN 1:1-1", "GEN 1:2-3", "GEN 1:4-4"}));
  // No row starts at verse 3, but the one from 2 to 3 holds it (2 <= 3 and 3 <= 3).
  EXPECT_EQ(references_of(reader.verse_rows("GEN", 1, 3).value()),
            std::vector<std::string>{"GEN 1:2-3"});
  // A chapter without rows is an empty list, not an error.
  EXPECT_TRUE(reader.verse_rows("GEN", 7, std::nullopt).value().empty());
  // Verse 0 is a verse number like the others here; the whole chapter is asked for with nullopt.
  EXPECT_EQ(references_of(reader.verse_rows("PSA", 3, 0).value()),
            std::vector<std::string>{"PSA 3:0-0"});

  // Without a part the passage holds both halves of the split verse; with part "b" the other half
  // is dropped after the query.
  EXPECT_EQ(references_of(reader.passage(VerseRef::make("ACT", 8, 37)).value()),
            (std::vector<std::string>{"ACT 8:37a-37", "ACT 8:37b-37"}));
  EXPECT_EQ(references_of(reader.passage(VerseRef{"ACT", 8, 37, "b"}).value()),
            std::vector<std::string>{"ACT 8:37b-37"});
}

TEST_F(Reader, StoredTextIsCheckedAgainWhenRead) {
  const auto path = write(module::testing::bible());
  // Plants a forbidden element, an unfinished tag and a byte that is not UTF-8. Opening a Bible
  // reads none of these texts, so the open below still succeeds.
  alter(path,
        "UPDATE verses SET markup='<script/>' WHERE chapter=1 AND verse=4;"
        "UPDATE notes SET markup='<b' WHERE ordinal=1;"
        "UPDATE verses SET markup=CAST(x'ff' AS TEXT) WHERE book='PSA' AND verse=1;");
  auto reader = module::ModuleReader::open(path);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->verse_rows("GEN", 1, 4).error().text(),
            "Unsafe stored verse: Unsafe markup element: script");
  // The verse's own text is sound and just its note is broken, so the validator's error comes
  // without the "Unsafe stored verse" prefix.
  const auto note = reader->verse_rows("GEN", 1, 1);
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error().text(), markup::validate("<b").error().text());
  // The encoding is checked as the column is read, before any markup check; markup is column 3 of
  // the verse query.
  EXPECT_EQ(reader->verse_rows("PSA", 3, 1).error().text(),
            "Invalid UTF-8 text at index: 3, name: markup");
  EXPECT_TRUE(reader->verse_rows("GEN", 2, std::nullopt));  // other chapters still read
}

TEST_F(Reader, CommentaryRangesCoverVerses) {
  module::Module m = module::testing::commentary();
  const auto path = write(m);
  // Row 7 goes in before row 5, so the answer for verse 31 shows that rows come back by id and not
  // in the order of insertion.
  alter(path,
        "INSERT INTO commentary VALUES(7,'GEN',1,31,'GEN',1,31,'seven');"
        "INSERT INTO commentary VALUES(5,'GEN',1,30,'GEN',1,31,'five');");
  auto reader = module::ModuleReader::open(path).value();
  const auto covering = [&](VerseRef ref) {
    return markups_of(reader.covering(ref).value());
  };
  const std::string creation = m.commentary[0].markup;
  const std::string exodus = m.commentary[2].markup;

  EXPECT_EQ(covering(VerseRef::make("GEN", 1, 31)),
            (std::vector<std::string>{creation, "five", "seven"}));
  // The end of a range belongs to it: 2:3 is still covered and 2:4, below, is not.
  EXPECT_EQ(covering(VerseRef::make("GEN", 2, 3)), std::vector{creation});
  // The part is dropped before the lookup, and verse 0 sorts before verse 1, so 2:0 lies inside a
  // range that runs from chapter 1 to 2:3.
  EXPECT_EQ(covering(VerseRef{"GEN", 2, 0, "b"}), std::vector{creation});
  EXPECT_TRUE(covering(VerseRef::make("GEN", 2, 4)).empty());
  EXPECT_EQ(covering(VerseRef::make("EXO", 1, 1)), std::vector{exodus});
  // Ranges compare by canonical book order, so a row that starts in Exodus can cover a verse of a
  // later book.
  EXPECT_EQ(covering(VerseRef::make("JUB", 50, 13)), std::vector{exodus});
  // A code without a key gives no rows, even though ranges ending in an unknown book reach past
  // every real verse. Codes are compared as written, so "gen" is not GEN.
  EXPECT_TRUE(covering(VerseRef::make("XYZ", 5, 5)).empty());
  EXPECT_TRUE(covering(VerseRef::make("gen", 1, 1)).empty());
}

TEST_F(Reader, OpeningACommentaryReadsItsRanges) {
  const auto bad_text = write(module::testing::commentary());
  // Open asks a commentary for GEN 1:0, so a row covering exactly that verse has its text read and
  // checked there.
  alter(bad_text, "INSERT INTO commentary VALUES(9,'GEN',1,0,'GEN',1,0,'<x/>')");
  EXPECT_EQ(module::ModuleReader::open(bad_text).error().text(),
            "Unsafe markup element: x");

  const auto bad_range = write(module::testing::commentary());
  // Column 5 is end_chapter in the query that loads the ranges; in the one that reads a single row
  // it would be 4. The failure thus comes before any text is read.
  alter(bad_range, "UPDATE commentary SET end_chapter='two' WHERE id=0");
  EXPECT_EQ(module::ModuleReader::open(bad_range).error().text(),
            "Invalid column type Text at index: 5, name: end_chapter");

  // Another kind loads its ranges only when asked, and an unknown book never.
  module::Module book;
  // A module of kind "book" skips the commentary lookup at open, which lets it open with the table
  // dropped.
  book.metadata = module::Metadata::make("notes", "book", "Notes");
  const auto path = write(book);
  alter(path, "DROP TABLE commentary");
  auto reader = module::ModuleReader::open(path).value();
  // XYZ has no key, so the call returns before it touches the table. GEN is the first lookup that
  // needs the ranges, and its query fails.
  EXPECT_TRUE(reader.covering(VerseRef::make("XYZ", 1, 1)).value().empty());
  EXPECT_EQ(reader.covering(VerseRef::make("GEN", 1, 1)).error().text(),
            "no such table: commentary");
}

TEST_F(Reader, StrongEntriesMatchWholeNumbers) {
  auto reader = module::ModuleReader::open(write(module::testing::lexicon())).value();
  const auto lexicon = module::testing::lexicon();
  // Both entries name G25, by their key or as a whole word of their strong text.
  EXPECT_EQ(reader.strong_entries("G25").value(),
            (std::vector{lexicon.entries[0].markup, lexicon.entries[1].markup}));
  // The argument is matched against keys too, so a plain word finds its entry.
  EXPECT_EQ(reader.strong_entries("love").value(),
            std::vector{lexicon.entries[3].markup});
  // Letter case counts: "g25" is not G25.
  EXPECT_TRUE(reader.strong_entries("g25").value().empty());
  alter(std::filesystem::path(root_ / "lexicons" / "strongs-greek.lexicon"),
        "UPDATE entries SET markup='<i>' WHERE key='G26'");
  auto damaged =
      module::ModuleReader::open(root_ / "lexicons" / "strongs-greek.lexicon").value();
  // The entry G26 is among those found for G25, so its broken markup fails the whole call rather
  // than being left out.
  EXPECT_EQ(damaged.strong_entries("G25").error().text(),
            markup::validate("<i>").error().text());
}

TEST_F(Reader, FirstReferenceAndBooks) {
  auto bible = module::ModuleReader::open(write(module::testing::bible())).value();
  // The first verse in the books' order, not the first row of the verses'
  // key (ACT 8:37, "ACT" sorting before "GEN").
  EXPECT_EQ(bible.first_reference().value(), VerseRef::make("GEN", 1, 1));
  // The number is the highest chapter that has verses, not a count of chapters. Malachi is listed
  // without verses and gets 0.
  EXPECT_EQ(bible.available().value(),
            (std::vector<module::Available>{{"GEN", "Genesis", 2},
                                            {"PSA", "Psalms", 3},
                                            {"ACT", "Acts", 8},
                                            {"MAL", "Malachi", 0}}));

  auto commentary =
      module::ModuleReader::open(write(module::testing::commentary())).value();
  // With no verses stored, the reader's second query answers, from the commentary rows.
  EXPECT_EQ(commentary.first_reference().value(), VerseRef::make("GEN", 1, 1));
  // Chapters are taken from the verses table alone, so commentary rows do not raise them.
  EXPECT_EQ(
      commentary.available().value(),
      (std::vector<module::Available>{{"GEN", "Genesis", 0}, {"EXO", "Exodus", 0}}));

  auto dictionary =
      module::ModuleReader::open(write(module::testing::dictionary())).value();
  // A module with neither verses nor commentary is a success with an empty value, not an error.
  EXPECT_EQ(dictionary.first_reference().value(), std::nullopt);
}

TEST_F(Reader, TopicIndex) {
  auto reader = module::ModuleReader::open(write(module::testing::topics())).value();
  const module::TopicIndex* index = reader.topics();
  ASSERT_NE(index, nullptr);  // built at open for a topical module
  EXPECT_EQ(index->keys, (std::vector<std::string>{"CREATION", "LIGHT", "NOTHING"}));
  // Each key is book, chapter and verse, and each list holds positions in keys. Verse 1:3 is named
  // by entries 0 and 1, CREATION and LIGHT, in the order they were read. NOTHING names no verse,
  // yet keeps its place in keys.
  const std::map<reference::TopicKey, std::vector<std::uint32_t>> expected{
      {{0, 1, 1}, {0}}, {{0, 1, 2}, {0}}, {{0, 1, 3}, {0, 1}}};
  EXPECT_EQ(index->verses, expected);

  // Nave's index is recognised by its short name whatever its kind.
  module::Module naves = module::testing::topics();
  naves.metadata.kind = "dictionary";
  naves.metadata.short_name = "NAVE";
  // The pointer belongs to a temporary reader that is gone after this statement, so it is compared
  // with nullptr and not kept.
  EXPECT_NE(module::ModuleReader::open(write(naves))->topics(), nullptr);

  auto dictionary =
      module::ModuleReader::open(write(module::testing::dictionary())).value();
  // A plain dictionary opens without an index; prime_topics builds it on request.
  EXPECT_EQ(dictionary.topics(), nullptr);
  ASSERT_TRUE(dictionary.prime_topics());
  ASSERT_NE(dictionary.topics(), nullptr);
  EXPECT_EQ(dictionary.topics()->verses.size(), 1u);  // Mark 14:36
}

TEST_F(Reader, Resources) {
  module::Module map;
  map.metadata = module::Metadata::make("maps", "map", "Maps");
  map.resources = {module::Resource{"a", "A", "", std::nullopt, {"Gen 1"}}};
  const auto path = write(map);
  // Resources are found by the table's key column, not by the key inside the JSON, so these rows
  // answer to "broken" and "unsafe" although their JSON says b and u. Opening a map reads no
  // resource, so both stay unnoticed until asked for.
  alter(path,
        "INSERT INTO resources VALUES('broken','{\"key\":\"b\"}');"
        "INSERT INTO resources VALUES('unsafe','{\"key\":\"u\",\"title\":\"\","
        "\"markup\":\"\",\"picture\":\"data:image/png;base64,QQ==\",\"passages\":[]}')");
  auto reader = module::ModuleReader::open(path).value();
  EXPECT_EQ(reader.resource("a").value(), map.resources[0]);
  EXPECT_EQ(reader.resource("absent").error().text(), "Query returned no rows");
  EXPECT_EQ(reader.resource("broken").error().text(), "missing field `title`");
  EXPECT_EQ(reader.resource("unsafe").error().text(), "Unrecognised map picture format");
}

TEST_F(Reader, TriggersAndViewsInAFileNeverRun) {
  const auto path = write(module::testing::bible());
  // A hostile file: triggers that would change it, views that call
  // functions with side effects, and a table replaced by such a view.
  alter(path,
        "CREATE TRIGGER wipe AFTER UPDATE ON module BEGIN DELETE FROM verses; END;"
        "CREATE TRIGGER spy AFTER INSERT ON warnings BEGIN "
        "SELECT load_extension('/nonexistent/spy'); END;"
        "CREATE VIEW extension AS SELECT load_extension('/nonexistent/x') AS x;"
        "CREATE VIEW upper_verses AS SELECT upper(markup) AS markup FROM verses;");
  // Taken after the triggers and views are added, so a later difference could only come from the
  // reader's use of the file.
  const std::string before = contents(path);

  auto reader = module::ModuleReader::open(path);
  // The open succeeds because none of the added views bears the name of a table the reader
  // queries.
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->chapter("GEN", 1)->size(), 3u);
  // SQLite refuses the function while preparing the statement, before a single row is read.
  EXPECT_EQ(reader->connection().prepare("SELECT x FROM extension").error().text(),
            "unsafe use of load_extension()");
  // A view that calls a built-in function without side effects stays usable on this connection.
  auto harmless = reader->connection().prepare("SELECT markup FROM upper_verses LIMIT 1");
  ASSERT_TRUE(harmless);
  ASSERT_TRUE(harmless->step().value());
  // This update would set off the trigger "wipe"; the write is refused, so the verses stay.
  EXPECT_EQ(reader->connection().execute("UPDATE module SET title='x'").error().text(),
            "attempt to write a readonly database");
  // Assigning an error destroys the statement held here, since statements must be finished before
  // the reader goes away.
  harmless = std::unexpected(Error("done"));

  EXPECT_EQ(contents(path), before);
  // Reading must not leave a journal or other side file next to the module either.
  EXPECT_EQ(module::testing::ModulesRoot::names_in(path.parent_path()),
            std::vector<std::string>{"kjv.bible"});

  // A table of the module replaced by such a view: the file is refused as a
  // whole before anything reads it.
  alter(path,
        "ALTER TABLE books RENAME TO book_rows;"
        "CREATE VIEW books AS SELECT code, position, name || "
        "coalesce(load_extension('/nonexistent/y'),'') AS name FROM book_rows;");
  // The table check looks at what kind of object bears the name, so the view fails without its
  // query being run.
  EXPECT_EQ(module::ModuleReader::open(path).error().text(),
            "Module table books is not a stored table");
}

// A book's name goes to the interface with the metadata and is bounded
// alike, before it is read into memory.
TEST_F(Reader, BookNamesAreBoundedLikeMetadata) {
  const auto path = write(module::testing::bible());
  // 70,000 bytes is above the bound of 64 KiB, which is 65,536. Open does not read book names, so
  // it still succeeds and the listing is what fails.
  alter(path, "UPDATE books SET name=printf('%.*c', 70000, 'x') WHERE code='PSA'");
  auto reader = module::ModuleReader::open(path);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->available().error().text(), module::metadata_text_too_long);
  // The bound holds for the listing alone: longer verse texts still read.
  alter(path, "UPDATE verses SET markup=printf('%.*c', 70000, 'x') WHERE verse=1");
  reader = module::ModuleReader::open(path);
  ASSERT_TRUE(reader) << reader.error().text();
  // The first row is GEN 1:1, one of the verses just lengthened; it comes back whole although it
  // is longer than the metadata bound.
  EXPECT_EQ(reader->chapter("GEN", 1)->front().markup.size(), 70000u);
}

}  // namespace
