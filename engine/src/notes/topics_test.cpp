/*
 * Imports small topic databases, written by the tests themselves, into a fresh store and checks
 * the notes that result or the reason for refusal. The source files lie beside the store's data
 * folder, and the store runs on a fixed clock, so a note's time can be compared exactly. Expected
 * ids are computed here from the source's canonical path and row number, the same pair the import
 * uses, which is how a test finds the note of a given topic. Refused files are followed by a look
 * at the store, which must still be empty.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writing.h"
#include "notes/notes.h"
#include "sqlite/database.h"
#include "uuid/uuid.h"

namespace {

namespace fs = std::filesystem;
using notes::Item;
using notes::Notes;

// Repeated from the import, where it is local to its source file, so a change of wording there has
// to be made here too.
constexpr std::string_view wrong_extension =
    "Only verified unlocked topic notes (.topx) are supported. Study notes, journal, "
    "bookmarks and highlight schemas are not yet confirmed.";

// What the store's clock returns in these tests, in milliseconds. Imported notes must carry
// exactly this value.
constexpr std::uint64_t import_instant = 1'717'171'717'171;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One row of the source table. An absent value is stored as NULL and an empty string as empty
// text, two cases the import must treat alike.
struct Topic {
  std::optional<std::string> title;
  std::optional<std::string> notes;
};

void bind_text(sqlite::Statement& statement, int position,
               const std::optional<std::string>& text) {
  if (text) {
    statement.bind(position, *text);
  } else {
    statement.bind_null(position);
  }
}

// An e-Sword topic-notes file: a Topics table of titles and RTF texts, the
// rows numbered from 1 unless `first_row` says otherwise.
void write_topics(const fs::path& path, const std::vector<Topic>& topics,
                  std::string_view extra_sql = "", std::int64_t first_row = 1) {
  // A void function, so ASSERT may be used. After a failure it returns early and the test that
  // called it goes on.
  auto db = sqlite::Connection::open_read_write(path, true).value();
  ASSERT_TRUE(db.execute("CREATE TABLE Topics (Title NVARCHAR(100), Notes TEXT)"));
  // Runs after the table exists and before its rows are added, so it can put further objects
  // beside Topics.
  if (!extra_sql.empty()) {
    ASSERT_TRUE(db.execute(std::string(extra_sql).c_str()));
  }
  {
    // The statement has a block of its own so that it is finalized before the connection is closed
    // and the result of closing is checked.
    auto insert =
        db.prepare("INSERT INTO Topics(rowid,Title,Notes) VALUES(?,?,?)").value();
    std::int64_t row = first_row;
    for (const Topic& topic : topics) {
      // SQLite refuses new values for a statement that has run until it is reset.
      insert.reset();
      insert.bind(1, row++);
      bind_text(insert, 2, topic.title);
      bind_text(insert, 3, topic.notes);
      ASSERT_TRUE(insert.run().has_value());
    }
  }
  ASSERT_TRUE(db.close().has_value());
}

class TopicImport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-topics-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The store gets a subfolder, which keeps the source files outside its data. It is held in an
    // optional because it can only be opened once the folder exists.
    notes_.emplace(Notes::open(folder_ / "data", [] { return import_instant; }).value());
  }
  void TearDown() override {
    // Closes the store before its files are deleted; as a member it would otherwise outlive this
    // function.
    notes_.reset();
    fs::remove_all(folder_);
  }

  // Reports a failed import and then returns zero counts, so the caller can go on without reading
  // a value that is not there.
  notes::TopicImport import(const fs::path& path) {
    auto done = notes_->import_topics(path);
    EXPECT_TRUE(done.has_value()) << done.error().text();
    return done.value_or(notes::TopicImport{});
  }

  // An import that unexpectedly succeeds gives an empty string, which matches none of the expected
  // messages.
  std::string refusal(const fs::path& path) {
    auto done = notes_->import_topics(path);
    EXPECT_FALSE(done.has_value());
    return done ? std::string() : done.error().text();
  }

  std::vector<Item> stored() { return notes_->list().value(); }

  // Must follow the import's own formula to the letter. The file has to exist, since canonical
  // resolves links and relative parts on disk.
  static std::string id_for(const fs::path& path, std::int64_t row) {
    return uuid::url_name_uuid(
               fmt::format("esword-topic:{}:{}", fs::canonical(path).string(), row))
        .value();
  }

  fs::path folder_;
  std::optional<Notes> notes_;
};

TEST_F(TopicImport, EachTopicBecomesATopicNoteOnce) {
  const fs::path file = folder_ / "My Topics.topx";
  // In RTF one space ends a control word, so of the two spaces after \b0 the second is text and
  // "favour" keeps its gap. The title of two spaces is not empty and is therefore kept.
  write_topics(file, {{"Grace", R"({\rtf1 Grace is \b unmerited\b0  favour.})"},
                      {"Faith", R"({\rtf1 Hebrews 11:1})"},
                      {"  ", R"({\rtf1 spaces})"}});
  const std::string before = file_bytes(file);

  const notes::TopicImport first = import(file);
  EXPECT_EQ(first.inserted, 3u);
  EXPECT_EQ(first.skipped, 0u);
  std::vector<Item> notes = stored();
  ASSERT_EQ(notes.size(), 3u);
  std::vector<std::string> titles;
  for (const Item& note : notes) {
    SCOPED_TRACE(note.title);
    titles.push_back(note.title);
    EXPECT_EQ(note.kind, "topic");
    EXPECT_EQ(note.folder, "Imported e-Sword topics");
    EXPECT_EQ(note.revision, 1u);
    EXPECT_EQ(note.changed, import_instant);
    EXPECT_EQ(note.scheme, "eng");
    EXPECT_EQ(note.color, "#ffe08a");
    EXPECT_FALSE(note.passage.has_value());
    EXPECT_FALSE(note.deleted);
  }
  // The list comes in id order and the ids are derived from path and row, so the titles are sorted
  // before comparing.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"  ", "Faith", "Grace"}));

  const Item grace = notes_->get(id_for(file, 1)).value();
  EXPECT_EQ(grace.title, "Grace");
  EXPECT_EQ(grace.html, "Grace is <b>unmerited</b> favour.");
  EXPECT_EQ(json::write_compact(grace.document),
            R"({"content":[{"content":[{"marks":[],"text":"Grace is ","type":"text"},)"
            R"({"marks":[{"type":"bold"}],"text":"unmerited","type":"text"},)"
            R"({"marks":[],"text":" favour.","type":"text"}],"type":"paragraph"}],)"
            R"("type":"doc"})");
  EXPECT_EQ(notes_->get(id_for(file, 2)).value().title, "Faith");

  // Again, by the same path or any other way of naming the same file.
  fs::create_symlink(file, folder_ / "link.topx");
  const fs::path relative = fs::relative(file, fs::current_path());
  // Each of these resolves to the same canonical path and so to the same ids. The insert skips ids
  // that exist, and the count of changed rows stays 0.
  for (const fs::path& again : {file, folder_ / "link.topx", relative,
                                folder_ / "data" / ".." / "My Topics.topx"}) {
    SCOPED_TRACE(again.string());
    EXPECT_EQ(import(again).inserted, 0u);
  }
  EXPECT_EQ(stored(), notes);
  EXPECT_EQ(file_bytes(file), before);  // the outside file is only read

  // A copy elsewhere is another source.
  fs::create_directories(folder_ / "copy");
  fs::copy_file(file, folder_ / "copy" / "My Topics.topx");
  // The copy has another canonical path, so its three topics get new ids and are added although
  // their content is the same.
  EXPECT_EQ(import(folder_ / "copy" / "My Topics.topx").inserted, 3u);
  EXPECT_EQ(stored().size(), 6u);
}

TEST_F(TopicImport, ADeletedImportStaysDeleted) {
  const fs::path file = folder_ / "t.topx";
  write_topics(file, {{"One", "one"}});
  ASSERT_EQ(import(file).inserted, 1u);
  Item note = notes_->get(id_for(file, 1)).value();
  // Deleting only sets a flag and keeps the row. That row still holds the id, so a second import
  // passes over it and the topic does not come back.
  note.deleted = true;
  note = notes_->save(note).value();
  EXPECT_EQ(import(file).inserted, 0u);
  EXPECT_EQ(notes_->get(note.id).value(), note);
}

TEST_F(TopicImport, DefaultTitlesAndEmptyTopics) {
  const fs::path file = folder_ / "t.TOPX";
  // Rows start at 7, which shows that default titles use the source's row number and not a running
  // count: the first note is "Imported topic 7". The upper-case extension is accepted too.
  write_topics(file, {{std::nullopt, std::nullopt}, {"", ""}, {"Breaks", "a\\line b"}},
               "", 7);
  ASSERT_EQ(import(file).inserted, 3u);

  for (const std::int64_t row : {7, 8}) {
    SCOPED_TRACE(row);
    const Item note = notes_->get(id_for(file, row)).value();
    EXPECT_EQ(note.title, fmt::format("Imported topic {}", row));
    EXPECT_EQ(note.html, "");
    EXPECT_EQ(json::write_compact(note.document),
              R"({"content":[{"content":[],"type":"paragraph"}],"type":"doc"})");
  }
  const Item breaks = notes_->get(id_for(file, 9)).value();
  // The source text is a\line b. The space only ends the control word, so the text after the break
  // is "b" without a leading space.
  EXPECT_EQ(json::write_compact(breaks.document["content"][0]["content"]),
            R"([{"marks":[],"text":"a","type":"text"},{"type":"hardBreak"},)"
            R"({"marks":[],"text":"b","type":"text"}])");
}

TEST_F(TopicImport, OnlyUnlockedTopicFilesAreRead) {
  // The table is empty and its name is in mixed case: the mere presence of the name, compared in
  // lower case, marks the file as locked.
  write_topics(folder_ / "locked.topx", {{"Secret", "x"}},
               "CREATE TABLE SqlitePlus_License(Key TEXT)");
  EXPECT_EQ(refusal(folder_ / "locked.topx"), "Locked e-Sword files are not imported");

  // Only the last extension counts, and a name that is just ".topx" has none.
  for (const std::string_view name :
       {"notes.topx.bak", "notes.bdb", ".topx", "notes", "notes.topx2", "notes.\xff"}) {
    SCOPED_TRACE(name);
    // Each file is a proper topics database, so nothing but its name can be the ground for
    // refusal.
    write_topics(folder_ / name, {{"T", "x"}});
    EXPECT_EQ(refusal(folder_ / name), wrong_extension);
  }
  EXPECT_EQ(refusal(folder_ / "missing.topx"), "unable to open database file");
  // The trailing separator leaves an empty file name and so no extension. The path is refused
  // before anything tries to open it, unlike the one above.
  EXPECT_EQ(refusal(folder_ / "missing.topx" / ""), wrong_extension);
  EXPECT_TRUE(stored().empty());
}

TEST_F(TopicImport, AFileThatIsNotATopicsDatabaseWritesNothing) {
  const fs::path text = folder_ / "text.topx";
  {
    // The stream's block ends before the import, so the text has been written out by then.
    std::ofstream out(text);
    out << std::string(4096, 't');
  }
  EXPECT_EQ(refusal(text), "file is not a database");

  const fs::path other = folder_ / "other.topx";
  auto db = sqlite::Connection::open_read_write(other, true).value();
  ASSERT_TRUE(db.execute("CREATE TABLE Notes(Title TEXT)"));
  ASSERT_TRUE(db.close());
  EXPECT_EQ(refusal(other), "no such table: Topics");

  // A value that is not text fails the whole file, earlier topics included.
  const fs::path mixed = folder_ / "mixed.topx";
  write_topics(mixed, {{"Fine", "fine"}, {"Number", "x"}});
  auto change = sqlite::Connection::open_read_write(mixed, false).value();
  // A blob keeps its type even in a text column. Row 1 is converted and inserted before row 2
  // fails, so the empty store at the end shows that the transaction was rolled back. Index 2
  // counts from zero and means the third column.
  ASSERT_TRUE(change.execute("UPDATE Topics SET Notes=x'00' WHERE rowid=2"));
  ASSERT_TRUE(change.close());
  EXPECT_EQ(refusal(mixed),
            "Invalid column type Blob at index: 2, name: COALESCE(Notes,'')");

  write_topics(folder_ / "empty.topx", {});
  // A table without rows is no error; the import succeeds with nothing to add.
  EXPECT_EQ(import(folder_ / "empty.topx").inserted, 0u);
  EXPECT_TRUE(stored().empty());
}

// The topics file's schema runs nothing of its own: a view that would write
// is stopped by the read-only, query-only connection.
TEST_F(TopicImport, TheFilesOwnSchemaIsRestricted) {
  const fs::path file = folder_ / "view.topx";
  {
    auto db = sqlite::Connection::open_read_write(file, true).value();
    // Topics is a view here, with the row number, title and notes the import asks for. The
    // import's query does not name the extra column t, yet the function in it is enough to fail
    // the file.
    ASSERT_TRUE(db.execute(
        "CREATE TABLE Real(Title TEXT, Notes TEXT); INSERT INTO Real VALUES('a','b');"
        "CREATE VIEW Topics AS SELECT rowid, Title, Notes, fts3_tokenizer('x') AS t FROM "
        "Real;"));
    ASSERT_TRUE(db.close());
  }
  const std::string message = refusal(file);
  // Looks only for the function's name, so the test does not depend on the rest of SQLite's
  // wording.
  EXPECT_NE(message.find("fts3_tokenizer"), std::string::npos) << message;
  EXPECT_TRUE(stored().empty());
}

TEST_F(TopicImport, ATopicLargerThanANoteMayBeIsLeftOutAndCounted) {
  const fs::path file = folder_ / "big.topx";
  write_topics(file, {{"Small", "small"},
                      {"Huge", std::string(notes::max_html_bytes + 1, 'h')},
                      {"Also small", "also"}});
  const notes::TopicImport done = import(file);
  EXPECT_EQ(done.inserted, 2u);
  EXPECT_EQ(done.skipped, 1u);
  EXPECT_FALSE(notes_->get(id_for(file, 2)).has_value());
  // The third topic keeps the id of row 3, because ids follow the source's row numbers and not the
  // count of notes inserted.
  EXPECT_EQ(notes_->get(id_for(file, 3)).value().title, "Also small");
}

}  // namespace
