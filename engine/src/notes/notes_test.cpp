/*
 * Runs the notes store against real SQLite files in a temporary folder and checks both what its
 * calls return and what they leave on disk. Each test goes in through the store's public calls,
 * then often looks at the same file through a second plain connection, or compares its bytes
 * before and after. Several tests first build a file by hand, in an older layout, a newer one or a
 * damaged one, and only then open the store on it. Saves carry the revision last returned, so a
 * test that saves twice must pass on the copy the first save gave back.
 */
#include "notes/notes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"
#include "json/value.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;
using notes::Item;
using notes::Notes;
using reference::VerseRef;

// The answer to a save whose revision is not the stored one, and also to a save that claims a
// revision for an id the store does not hold.
constexpr std::string_view stale =
    "This note changed in another window. Keep this text and reopen the saved note "
    "before "
    "merging.";
// The answer when kind, scheme or passage differ from the stored note although the revision is
// current.
constexpr std::string_view identity =
    "A note's identity and original passage cannot change";

// A fresh data folder for each test, removed afterwards.
class NotesStore : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the six X characters, so it needs a string it may change.
  // If it fails, the assertion ends the setup and the test body does not run.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-notes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Runs after the test body has returned, so the stores and connections held there are already
  // closed when their files go.
  void TearDown() override { fs::remove_all(folder_); }

  // Spelled out here instead of asking the store, so that a change of the file's place shows up as
  // a failure.
  fs::path database() const { return folder_ / "modules" / "notes" / "personal.sqlite"; }

  // Returns a value, so it can only use EXPECT; an ASSERT needs a void function. The error text is
  // read only when the expectation fails.
  Notes open() {
    auto notes = Notes::open(folder_);
    EXPECT_TRUE(notes.has_value()) << notes.error().text();
    return std::move(notes).value();
  }

  // A second connection to the file, for looking behind the store.
  sqlite::Connection raw() {
    // SQLite creates a missing file but not its folders, and some tests call this before any store
    // has been opened.
    fs::create_directories(database().parent_path());
    return sqlite::Connection::open_read_write(database(), true).value();
  }

  // The data folder given to the store. What a test writes stays below it, so removing it clears
  // everything.
  fs::path folder_;
  // Each call gives a note with an id of its own and no saved revision, so many can be saved in a
  // row without one being taken for a stale copy of another.
  static Item study(std::string_view title = "t") {
    Item item = Item::make("study");
    item.title = title;
    item.passage = VerseRef::make("MAT", 5, 3);
    return item;
  }
};

// The first column of the first row of `sql`, as text.
std::string single_text(sqlite::Connection& db, std::string_view sql) {
  // Tries the column as text and falls back to an integer, so a number such as user_version 2
  // comes back as "2" and every check can compare strings. The query must give at least one row.
  auto statement = db.prepare(sql).value();
  EXPECT_TRUE(statement.step().value());
  if (const auto text = statement.text(0)) return std::string(*text);
  return std::to_string(statement.int64(0).value());
}

// Reads without newline translation, so comparisons are byte for byte. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(NotesStore, OpeningAnEmptyFolderCreatesTheCurrentFormat) {
  {
    // The store lives only in this block, so it is closed before the file is looked at from
    // outside.
    Notes notes = open();
    EXPECT_EQ(notes.path(), database());
  }
  ASSERT_TRUE(fs::exists(database()));
  auto db = raw();
  EXPECT_EQ(single_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(single_text(db, "PRAGMA user_version"), "2");
  // The subquery hands the names over in order, and the type test keeps out the index SQLite makes
  // for the primary key. A further table would lengthen the string and fail the check.
  EXPECT_EQ(
      single_text(db,
                  "SELECT group_concat(name, ',') FROM "
                  "(SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)"),
      "items,preferences");
  // Opening again keeps the file as it is.
  db = sqlite::Connection::open_read_write(database(), false).value();
  Notes again = open();
  EXPECT_TRUE(again.summaries().value().empty());
}

TEST_F(NotesStore, AVersionOneFileGainsSummariesForEveryRow) {
  // Fixed ids ending in 1 and 2 make the order of the summaries known, and the html is not empty
  // so that its absence from a summary means something.
  const Item first = [] {
    Item item = study("first");
    item.id = "00000000-0000-4000-8000-000000000001";
    item.revision = 3;
    item.html = "<p>one</p>";
    return item;
  }();
  Item second = first;
  second.id = "00000000-0000-4000-8000-000000000002";
  second.title = "second";
  {
    // Lays down the older format by hand: items has no summary column and the version is 1. The
    // connection closes with the block, before the store upgrades the file.
    auto db = raw();
    ASSERT_TRUE(db.execute("CREATE TABLE items(id TEXT PRIMARY KEY, revision INTEGER "
                           "NOT NULL, body TEXT NOT NULL); CREATE TABLE "
                           "preferences(key TEXT PRIMARY KEY,value TEXT NOT NULL); "
                           "PRAGMA user_version=1;")
                    .has_value());
    for (const Item& item : {first, second}) {
      auto insert =
          db.prepare("INSERT INTO items(id,revision,body) VALUES(?1,?2,?3)").value();
      insert.bind(1, item.id);
      insert.bind(2, std::int64_t{3});
      // The body is written by the store's own function, so only the table layout is old and the
      // text reads back as a note.
      insert.bind(3, notes::body_text(item));
      ASSERT_TRUE(insert.run().has_value());
    }
  }
  Notes notes = open();
  const std::vector<Item> summaries = notes.summaries().value();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].title, "first");
  EXPECT_EQ(summaries[1].title, "second");
  // The summary lacks the html while the full note still has it, so the upgrade filled the new
  // column and left the body alone.
  EXPECT_EQ(summaries[0].html, "");
  EXPECT_EQ(notes.get(first.id)->html, "<p>one</p>");

  auto db = raw();
  EXPECT_EQ(single_text(db, "PRAGMA user_version"), "2");
  // Counts the rows whose summary equals what SQLite computes from the body. A summary left NULL
  // compares as unknown and is not counted, so 2 means that both rows were filled.
  EXPECT_EQ(single_text(db,
                        "SELECT count(*) FROM items WHERE "
                        "summary=json_remove(body,'$.html','$.document')"),
            "2");
}

TEST_F(NotesStore, ANewerFileIsRefusedAndLeftByteForByte) {
  struct Row {
    std::string_view name;
    bool write_ahead;  // leave the newer program's writes in an unmerged log
  };
  // With a rollback journal the version lies in the main file. With a write-ahead log it is still
  // only in the log, so the store has to read through the log to see it, yet must not merge it.
  for (const Row row : {Row{"rollback journal", false}, Row{"write-ahead log", true}}) {
    SCOPED_TRACE(row.name);
    // Clears the file of the previous round together with any log beside it, so each row starts
    // from nothing.
    fs::remove_all(database().parent_path());
    {
      auto db = raw();
      if (row.write_ahead) {
        ASSERT_TRUE(db.execute("PRAGMA journal_mode=WAL").has_value());
        // SQLite merges the log into the file and deletes it when the last connection closes.
        // Without this call the second case would turn into the first.
        ASSERT_TRUE(db.set_checkpoint_on_close(false).has_value());
      }
      // Version 3 is one above the 2 that a fresh store gets, and this items table has columns the
      // store does not know.
      ASSERT_TRUE(db.execute("CREATE TABLE items(id TEXT PRIMARY KEY, body TEXT, "
                             "more TEXT); INSERT INTO items VALUES('a','b','c'); "
                             "PRAGMA user_version=3;")
                      .has_value());
    }
    const fs::path log = database().string() + "-wal";
    // Confirms that the case was really set up: a log is left over exactly when the row asks for
    // one.
    ASSERT_EQ(fs::exists(log), row.write_ahead);
    const std::string before = file_bytes(database());
    const std::string log_before = row.write_ahead ? file_bytes(log) : "";

    const auto notes = Notes::open(folder_);
    ASSERT_FALSE(notes.has_value());
    EXPECT_EQ(notes.error().text(), "Notes were created by a newer program");
    EXPECT_EQ(file_bytes(database()), before);
    if (row.write_ahead) {
      EXPECT_EQ(file_bytes(log), log_before);
    }
  }
}

TEST_F(NotesStore, OpeningFailsOnAFileThatIsNoDatabase) {
  fs::create_directories(database().parent_path());
  // 4096 letters fill a plausible page but lack SQLite's header. The file opens, and the error
  // comes once SQLite reads it.
  std::ofstream(database(), std::ios::binary) << std::string(4096, 'x');
  const std::string before = file_bytes(database());
  const auto notes = Notes::open(folder_);
  ASSERT_FALSE(notes.has_value());
  EXPECT_EQ(notes.error().text(), "file is not a database");
  EXPECT_EQ(file_bytes(database()), before);
}

// A store whose index of ids has lost a row (SQLite's whole check finds
// "row 10 missing from index", its quick check does not): refused before
// anything is written into it, and left byte for byte.
TEST_F(NotesStore, ADamagedIndexIsFoundBeforeAnyWrite) {
  {
    Notes notes = open();
    for (int i = 0; i < 10; ++i) {
      Item item = study();
      // Ascending ids put the tenth note, i = 9 and row 10, last in the index. That is the entry
      // removed below and the row named in the expected message.
      item.id = fmt::format("00000000-0000-4000-8000-{:012}", i);  // in key order
      ASSERT_TRUE(notes.save(item).has_value());
    }
  }  // closed: the log merged into the file
  // Drop the last cell of the index's one page, and give its room back to
  // the page's free space, so that the page itself stays well formed.
  std::uint32_t root = 0, page_size = 0;
  {
    auto db = raw();
    // The index SQLite made for the primary key. Its root is its only page here, since ten short
    // ids fit on one.
    root = static_cast<std::uint32_t>(std::stoul(single_text(
        db, "SELECT rootpage FROM sqlite_master WHERE name='sqlite_autoindex_items_1'")));
    page_size =
        static_cast<std::uint32_t>(std::stoul(single_text(db, "PRAGMA page_size")));
  }
  std::string bytes = file_bytes(database());
  // SQLite counts pages from 1, so with pages of 4096 bytes a root of 3 starts at (3 - 1) * 4096 =
  // 8192.
  const std::size_t page = static_cast<std::size_t>(root - 1) * page_size;
  // Page headers hold big-endian numbers. The casts keep a byte of 0x80 or more from turning
  // negative: 0x0F 0xA0 gives 4000.
  const auto u16 = [&](std::size_t at) {
    return (static_cast<unsigned char>(bytes[at]) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
  };
  const auto put16 = [&](std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
  };
  ASSERT_EQ(bytes[page], 0x0A);  // a leaf page of an index
  // In a page header the cell count is at offset 3 and the start of the cell area at offset 5. A
  // leaf's header is 8 bytes long, followed by a two-byte pointer for each cell in key order.
  const unsigned cells = static_cast<unsigned>(u16(page + 3));
  // With ten cells the last pointer is at page + 8 + 2 * 9, or page + 26.
  const std::size_t pointer = page + 8 + 2 * (cells - 1);
  const unsigned cell = static_cast<unsigned>(u16(pointer));
  // Cells are filled in from the end of the page towards its start, so the last one inserted lies
  // lowest. Only then can its room be freed by moving the start of the area.
  ASSERT_EQ(cell, static_cast<unsigned>(u16(page + 5)));  // the lowest cell
  // A cell is a length followed by that many bytes, and the length takes one byte while it is
  // below 128. Here a 36-character id, a one-byte row number and a three-byte record header make
  // 40, so the cell has 41 bytes.
  const unsigned cell_size = 1 + static_cast<unsigned char>(bytes[page + cell]);
  // The count, the start of the area and the pointer must change together. If only the count fell,
  // the cell's bytes would be unaccounted for and the page itself would count as malformed.
  put16(page + 3, cells - 1);
  put16(page + 5, cell + cell_size);
  put16(pointer, 0);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page + cell), cell_size, '\0');
  std::ofstream(database(), std::ios::binary | std::ios::trunc) << bytes;
  {
    auto db = raw();
    // Shows that the damage is of the intended kind: the quick check does not compare index
    // entries with table rows, the full check does.
    EXPECT_EQ(single_text(db, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(single_text(db, "PRAGMA integrity_check(1)"),
              "row 10 missing from index sqlite_autoindex_items_1");
  }
  // Removing a file that is not there is no error, so this works whether or not the closed
  // connection has already deleted it.
  fs::remove(database().string() + "-shm");
  const std::string before = file_bytes(database());

  const auto notes = Notes::open(folder_);
  ASSERT_FALSE(notes.has_value());
  EXPECT_EQ(notes.error().text(), notes::notes_damaged);
  EXPECT_EQ(file_bytes(database()), before);
}

// A store that could not be opened answers every operation with one
// sentence that says so and gives the reason, and touches nothing.
TEST_F(NotesStore, AnUnavailableStoreAnswersEveryOperationWithItsSentence) {
  Notes notes =
      Notes::unavailable(folder_, Error("Notes were created by a newer program"));
  EXPECT_FALSE(notes.available());
  EXPECT_EQ(notes.path(), database());
  // A fixed opening followed by the reason given to unavailable, unchanged.
  const std::string sentence =
      "The notes file could not be opened and was kept as it was: Notes were created "
      "by a newer program";
  // Generic because the operations return different result types. A failed ASSERT leaves only this
  // lambda, so the remaining operations are still tried.
  const auto answers = [&](const auto& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), sentence);
  };
  answers(notes.get("x"));
  answers(notes.list());
  answers(notes.summaries());
  answers(notes.save(study()));
  answers(notes.backup_folder());
  answers(notes.set_backup_folder(folder_ / "b"));
  answers(notes.backup(notes::manual_backup));
  answers(notes.backups());
  answers(notes.daily());
  answers(notes.preview(folder_ / "x.sqlite"));
  answers(notes.restore(folder_ / "x.sqlite"));
  answers(notes.import_topics(folder_ / "x.topx"));
  // The store's path lies below this folder, so its absence shows that not even the save or the
  // backup created anything.
  EXPECT_FALSE(fs::exists(folder_ / "modules"));
}

TEST_F(NotesStore, SavesRaiseTheRevisionAndRefuseStaleCopies) {
  Notes notes = open();
  // Read before the save, and again after it, to enclose the stored time. Both ends are cut to
  // whole milliseconds: a start at 1000.9 ms becomes 1000, so a stamp of 1000 still passes.
  const auto start = std::chrono::system_clock::now();
  const Item draft = study();
  const Item first = notes.save(draft).value();
  EXPECT_EQ(first.revision, 1u);
  const auto since_epoch = [](auto time) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch())
            .count());
  };
  EXPECT_GE(first.changed, since_epoch(start));
  EXPECT_LE(first.changed, since_epoch(std::chrono::system_clock::now()));

  // Saves the copy the first save returned, not the draft, since only that copy carries revision
  // 1.
  const Item second = notes.save(first).value();
  EXPECT_EQ(second.revision, 2u);
  EXPECT_EQ(notes.get(draft.id).value(), second);

  // The stored revision is now 2, so the unsaved draft and the copy with revision 1 are both
  // behind.
  for (const Item& old : {draft, first}) {
    SCOPED_TRACE(old.revision);
    const auto refused = notes.save(old);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), stale);
  }
  // A refused save changed nothing.
  EXPECT_EQ(notes.get(draft.id).value(), second);

  // An id the store has never seen, with a revision as if it had been saved. It is refused and not
  // taken as new, and the get below shows that no row was made.
  Item unknown = study();
  unknown.revision = 5;
  EXPECT_EQ(notes.save(unknown).error().text(), stale);
  EXPECT_EQ(notes.get(unknown.id).error().text(), "Query returned no rows");
}

TEST_F(NotesStore, IdentityAndPassageStayWhileTheRestMayChange) {
  Notes notes = open();
  // A note without a passage is needed as well, because adding one later is as forbidden as
  // removing one.
  Item bookmark = study();
  bookmark.passage.reset();
  const Item loose = notes.save(bookmark).value();
  const Item anchored = notes.save(study()).value();

  // One change to a saved note and whether a save may carry it. The base is held by reference, so
  // both notes must outlive the table.
  struct Row {
    std::string_view change;
    const Item& base;
    void (*apply)(Item&);
    bool allowed;
  };
  const std::vector<Row> rows{
      {"kind", anchored, [](Item& i) { i.kind = "topic"; }, false},
      {"scheme", anchored, [](Item& i) { i.scheme = "org"; }, false},
      {"verse", anchored, [](Item& i) { i.passage->verse = 4; }, false},
      {"part", anchored, [](Item& i) { i.passage->part = "a"; }, false},
      {"passage removed", anchored, [](Item& i) { i.passage.reset(); }, false},
      {"passage added", loose, [](Item& i) { i.passage = VerseRef::make("GEN", 1, 1); },
       false},
      {"title", anchored, [](Item& i) { i.title = "new"; }, true},
      {"folder", anchored, [](Item& i) { i.folder = "f"; }, true},
      {"color", anchored, [](Item& i) { i.color = "red"; }, true},
      {"label", anchored, [](Item& i) { i.label = "l"; }, true},
      {"html", anchored, [](Item& i) { i.html = "<p>x</p>"; }, true},
      {"document", anchored,
       [](Item& i) { i.document = Json::parse(R"({"type":"doc"})"); }, true},
      {"deleted", anchored, [](Item& i) { i.deleted = true; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    // Reads the note afresh for each row. An allowed change raises the revision, so from the next
    // row on the copy made at the start would be refused as stale and hide the answer being
    // tested.
    Item changed = notes.get(row.base.id).value();
    row.apply(changed);
    const auto saved = notes.save(changed);
    if (row.allowed) {
      ASSERT_TRUE(saved.has_value()) << saved.error().text();
      EXPECT_EQ(saved->revision, changed.revision + 1);
      // Takes over the two fields a save sets itself. The comparison that follows then proves that
      // everything else was stored as sent.
      changed.revision = saved->revision;
      changed.changed = saved->changed;
      EXPECT_EQ(notes.get(row.base.id).value(), changed);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().text(), identity);
    }
  }
}

TEST_F(NotesStore, ChecksComeBeforeAnyWrite) {
  Notes notes = open();
  struct Row {
    std::string_view problem;
    void (*apply)(Item&);
    std::string_view message;
  };
  // Rows named "before" break two rules at once, and the message shows which check comes first.
  // The others break one rule in a note that would otherwise be accepted.
  const std::vector<Row> rows{
      {"id", [](Item& i) { i.id = "note-1"; }, "Invalid note identity"},
      {"id before kind",
       [](Item& i) {
         i.id = "";
         i.kind = "x";
       },
       "Invalid note identity"},
      {"kind case", [](Item& i) { i.kind = "Study"; }, "Unknown note kind"},
      {"kind before document",
       [](Item& i) {
         i.kind = "";
         i.document = Json();
       },
       "Unknown note kind"},
      {"document type",
       [](Item& i) { i.document = Json::parse(R"({"type":"paragraph"})"); },
       "Invalid editor document"},
      {"document null", [](Item& i) { i.document = Json(); }, "Invalid editor document"},
      {"document without type", [](Item& i) { i.document = Json::object(); },
       "Invalid editor document"},
      {"document array", [](Item& i) { i.document = Json::parse(R"(["doc"])"); },
       "Invalid editor document"},
      {"html", [](Item& i) { i.html.assign(notes::max_html_bytes + 1, 'a'); },
       "Note is too large"},
      {"document size",
       [](Item& i) { i.document["pad"] = std::string(notes::max_document_bytes, 'a'); },
       "Note is too large"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.problem);
    Item item = study();
    row.apply(item);
    const auto saved = notes.save(item);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), row.message);
  }
  // Reading the store after all the refusals shows that none of them left a row behind.
  EXPECT_EQ(notes.summaries().value().size(), 0u);

  // The deepest document whose note can still be read back, and one deeper.
  const auto nested = [](std::size_t levels) {
    // The document itself counts as level 1, so nested(3) gives {"type":"doc","c":{"c":{}}}. The
    // pointer stays valid because a parent is not touched again once its child has been added.
    Json document = Json::parse(R"({"type":"doc"})");
    Json* inner = &document;
    for (std::size_t level = 1; level < levels; ++level) {
      inner = &((*inner)["c"] = Json::object());
    }
    return document;
  };
  Item deepest = study();
  // The document is a member of the note's own JSON object, which takes one level. At max_depth -
  // 1 the whole body reaches exactly max_depth, and one more level is refused on saving.
  deepest.document = nested(json::max_depth - 1);
  ASSERT_TRUE(notes.save(deepest).has_value());
  EXPECT_TRUE(json::equal(notes.get(deepest.id)->document, deepest.document));
  Item deeper = study();
  deeper.document = nested(json::max_depth);
  EXPECT_EQ(notes.save(deeper).error().text(), "Invalid editor document");

  // A document of type "doc" alone is enough.
  Item bare = study();
  bare.document = Json::parse(R"({"type":"doc"})");
  EXPECT_TRUE(notes.save(bare).has_value());
}

TEST_F(NotesStore, SizeLimitsAreInclusive) {
  Notes notes = open();
  Item item = study();
  // Exactly at the limit, as is the document below, so a check with "at least" in place of "more
  // than" would fail here.
  item.html.assign(notes::max_html_bytes, 'a');
  // {"type":"doc","pad":"…"} is 23 bytes around the padding.
  item.document = Json::parse(R"({"type":"doc"})");
  item.document["pad"] = std::string(notes::max_document_bytes - 23, 'b');
  ASSERT_EQ(item.document.dump().size(), notes::max_document_bytes);
  const auto saved = notes.save(item);
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  // Plain letters pass through the cleaning unchanged, so the stored html is also exactly at its
  // limit.
  EXPECT_EQ(saved->html.size(), notes::max_html_bytes);

  // Starts from the saved copy so that its revision is current. Padding of the limit minus 22,
  // plus the 23 bytes around it, is one byte too many, leaving size as the only ground for
  // refusal.
  Item over = *saved;
  over.document["pad"] = std::string(notes::max_document_bytes - 22, 'b');
  EXPECT_EQ(notes.save(over).error().text(), "Note is too large");
}

// Cleaning lengthens a text of links (each gains its rel attribute and an
// end tag): a save whose html is within the limit as sent but not as it
// would be stored is refused, so that no stored note is beyond saving.
TEST_F(NotesStore, TheSizeLimitHoldsForTheTextAsStored) {
  Notes notes = open();
  // The loop below adds links of 18 bytes while they fit, ending with 361,111 of them, or
  // 6,499,998 bytes.
  Item item = study();
  while (item.html.size() + 18 <= 6'500'000) item.html += "<a href=https://x>";
  EXPECT_EQ(notes.save(item).error().text(), "Note is too large");
  EXPECT_TRUE(notes.summaries()->empty());
}

TEST_F(NotesStore, SavedHtmlIsCleanedAndIdsAreKeptAsGiven) {
  Notes notes = open();
  // The same identifier in two spellings, braced and without hyphens. Each is saved as a new note,
  // so ids are compared as text: were they brought to one form, the second save would meet the
  // first row and be stale.
  for (const std::string_view id :
       {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "0F8FAD5BD9CB469FA16570867728950E"}) {
    SCOPED_TRACE(id);
    Item item = study();
    item.id = id;
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    item.html = R"h(<p onclick="x()">hi<script>alert(1)</script></p>)h";
    const Item saved = notes.save(item).value();
    EXPECT_EQ(saved.id, id);
    // The handler attribute goes but its element stays, while the script goes together with its
    // content.
    EXPECT_EQ(saved.html, "<p>hi</p>");
    EXPECT_EQ(notes.get(id).value(), saved);
  }
}

TEST_F(NotesStore, ListsAndSummariesComeInIdOrder) {
  Notes notes = open();
  // Saved first although its id sorts last, so the order of saving cannot pass for the order of
  // ids. It is also marked deleted, which must not drop it from either list.
  Item later = study("later");
  later.id = "ffffffff-0000-4000-8000-000000000000";
  later.deleted = true;
  later.html = "<p>gone</p>";
  Item earlier = study("earlier");
  earlier.id = "00000000-0000-4000-8000-000000000000";
  ASSERT_TRUE(notes.save(later).has_value());
  ASSERT_TRUE(notes.save(earlier).has_value());

  const std::vector<Item> summaries = notes.summaries().value();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].title, "earlier");
  EXPECT_EQ(summaries[1].title, "later");
  EXPECT_TRUE(summaries[1].deleted);
  for (const Item& summary : summaries) {
    EXPECT_EQ(summary.html, "");
    EXPECT_TRUE(summary.document.is_null());
    EXPECT_EQ(summary.passage, VerseRef::make("MAT", 5, 3));
  }
  const std::vector<Item> full = notes.list().value();
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[1].html, "<p>gone</p>");
  // Shows that the full list carries the document as well, which the summaries above give as null.
  EXPECT_EQ(full[0].document, earlier.document);
}

// Forty notes and one whose stored body no longer reads as a note: the lists
// give the forty, the broken one is reported by its id and left as it is,
// and only its own get fails.
TEST_F(NotesStore, ABrokenBodyIsLeftOutOfTheListsAndFailsOnlyItsOwnGet) {
  Notes notes = open();
  std::vector<Item> saved;
  for (int i = 0; i < 40; ++i) saved.push_back(notes.save(study()).value());
  // The ids do not come in the order of saving, and the lists are sorted by id, so the expected
  // notes are sorted the same way.
  std::sort(saved.begin(), saved.end(),
            [](const Item& a, const Item& b) { return a.id < b.id; });
  {
    auto db = raw();
    // Written past the store, since a save would refuse this id. The text is valid JSON but its id
    // is a number, and it fills both body and summary so that both lists meet it.
    ASSERT_TRUE(db.execute("INSERT INTO items VALUES('0-broken',1,'{\"id\":1}',"
                           "'{\"id\":1}')")
                    .has_value());
  }
  const std::string message = "invalid type: integer `1`, expected a string";
  ::testing::internal::CaptureStderr();
  const auto listed = notes.list();
  const auto summaries = notes.summaries();
  // Ends the capture before the first assertion that could leave the test, so the error stream is
  // not left redirected.
  const std::string reported = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_TRUE(summaries) << summaries.error().text();
  EXPECT_EQ(*listed, saved);
  ASSERT_EQ(summaries->size(), 40u);
  EXPECT_EQ(summaries->front().id, saved.front().id);
  const std::string line =
      "Note 0-broken could not be read and was left out: " + message + "\n";
  // Twice the same line, once from list and once from summaries.
  EXPECT_EQ(reported, line + line);
  EXPECT_EQ(notes.get("0-broken").error().text(), message);
  EXPECT_EQ(notes.get(saved[7].id).value(), saved[7]);
  // Looks at the row behind the store: leaving the note out of the lists neither deleted nor
  // rewrote its body.
  auto db = raw();
  auto body = db.prepare("SELECT body FROM items WHERE id='0-broken'").value();
  ASSERT_TRUE(body.step().value());
  EXPECT_EQ(body.text(0).value(), "{\"id\":1}");
}

}  // namespace
