/*
 * Tests a notes store's backups: where copies go, how they are named, listed and previewed, when
 * the daily one is made, and how a restore merges a copy back. The fixture gives a test its own
 * temporary data folder and a clock, now_, that the store reads through a lambda, so stamps and
 * day boundaries are exact. Tests act through small helpers, then check returned values, the names
 * and bytes in the backup folder, and SQL run on the databases directly. Files from write_bytes
 * and crafted play the copies the store did not make itself.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/notes.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;
using notes::Item;
using notes::Notes;
using reference::VerseRef;

// 24 * 3600 * 1000. An instant is a day number times this, so day_d * day_ms is 1'728'000'000'000,
// exactly midnight UTC.
constexpr std::uint64_t day_ms = 86'400'000;
constexpr std::uint64_t day_d = 20'000;  // a UTC day in 2024

// Stream buffer iterators copy raw bytes without skipping white space. A file that cannot be
// opened reads as an empty string, not as a failure.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folder must exist already, since a stream does not create it. The view is written by
// its length, so zero bytes survive, and the file is closed on return.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The first column of the first row of `sql`, as text.
std::string single_text(sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql).value();
  EXPECT_TRUE(statement.step().value());
  // A column that gives no text is read as an integer and printed in decimal, so a count of zero
  // compares as "0".
  if (const auto text = statement.text(0)) return std::string(*text);
  return std::to_string(statement.int64(0).value());
}

// Bare names of whatever lies directly in the folder, temporary files included, so it shows
// leftovers that the store's own listing would skip.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no fixed order; sorting lets two calls be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// A store on a fresh data folder, with a clock the test sets.
class NotesBackups : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-backups-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string and
    // names the folder only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    reopen();
  }
  void TearDown() override {
    // The store is closed before its files are removed from under it.
    notes_.reset();
    fs::remove_all(folder_);
  }

  // Acts as a restart of the program: what is still there afterwards came from disk. The old store
  // is closed first, so two never share the files. The lambda reads now_ when it is called, so a
  // test can move the clock without reopening.
  void reopen() {
    notes_.reset();
    auto opened = Notes::open(folder_, [this] { return now_; });
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    notes_.emplace(std::move(opened).value());
  }

  fs::path database() const { return folder_ / "modules" / "notes" / "personal.sqlite"; }
  fs::path default_folder() const { return folder_ / "modules" / "notes" / "backups"; }

  // Returns the note as stored, with its new revision. Tests must go on from that value, because
  // saving from an outdated one is refused. After a failure the result is a default Item and the
  // test runs on.
  Item save(Item item) {
    auto saved = notes_->save(std::move(item));
    EXPECT_TRUE(saved.has_value()) << saved.error().text();
    return saved.value_or(Item{});
  }

  static Item study(std::string_view title) {
    Item item = Item::make("study");
    item.title = title;
    // The title goes into the markup unescaped, so titles here hold no characters that HTML treats
    // specially.
    item.html = fmt::format("<p>{}</p>", title);
    item.passage = VerseRef::make("JHN", 3, 16);
    return item;
  }

  fs::path backup(std::string_view kind = "manual") {
    auto made = notes_->backup(kind);
    EXPECT_TRUE(made.has_value()) << made.error().text();
    return made.value_or(fs::path());
  }

  // Takes the result of different calls, whatever their value type. A success returns an empty
  // string, so the caller's comparison with a message fails as well.
  std::string error_of(auto result) {
    EXPECT_FALSE(result.has_value());
    return result ? std::string() : result.error().text();
  }

  // A file in the backup folder made by hand, as anything might make one.
  fs::path crafted(std::string_view name, std::string_view sql,
                   const std::vector<std::string>& bodies = {}) {
    // Opening the store does not make this folder, and a test may craft a file before any backup
    // exists.
    fs::create_directories(default_folder());
    const fs::path path = default_folder() / name;
    auto db = sqlite::Connection::open_read_write(path, true).value();
    EXPECT_TRUE(db.execute(std::string(sql).c_str()).has_value());
    for (const std::string& body : bodies) {
      // The id and revision columns are taken from the body, so they agree with it. COALESCE fills
      // in for a body without them: {"id":"x"} gets revision 0 instead of breaking NOT NULL. ?1 is
      // one parameter used three times, so a single bind is enough.
      auto insert = db.prepare(
                          "INSERT INTO items(id,revision,body,summary) VALUES("
                          "COALESCE(?1->>'id',''),COALESCE(?1->>'revision',0),?1,'{}')")
                        .value();
      insert.bind(1, body);
      EXPECT_TRUE(insert.run().has_value());
    }
    // Closed here so that the store later finds a finished file with no other connection on it.
    EXPECT_TRUE(db.close().has_value());
    return path;
  }

  // Starts at the first millisecond of day_d.
  std::uint64_t now_ = day_d * day_ms;
  fs::path folder_;
  std::optional<Notes> notes_;
};

constexpr std::string_view notes_schema =
    "CREATE TABLE items(id TEXT PRIMARY KEY, revision INTEGER NOT NULL, body TEXT NOT "
    "NULL, summary TEXT NOT NULL); CREATE TABLE preferences(key TEXT PRIMARY KEY,value "
    "TEXT NOT NULL); PRAGMA user_version=2;";

TEST_F(NotesBackups, TheBackupFolderIsBesideTheNotesUntilTheUserChoosesOne) {
  EXPECT_EQ(notes_->backup_folder().value(), default_folder());
  // Asking for the folder does not create it, and listing a missing folder gives an empty list,
  // not an error.
  EXPECT_FALSE(fs::exists(default_folder()));
  EXPECT_EQ(notes_->backups().value(), std::vector<fs::path>{});

  for (const std::string_view refused : {"", "relative/backups", "./backups"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(error_of(notes_->set_backup_folder(refused)),
              "Choose an absolute folder path");
  }
  // A refused relative path must not have been created under the working directory either.
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(notes_->backup_folder().value(), default_folder());

  // Two missing levels, one with a space in its name: choosing a folder creates the whole path.
  const fs::path chosen = folder_ / "my backups" / "notes";
  ASSERT_TRUE(notes_->set_backup_folder(chosen).has_value());
  EXPECT_TRUE(fs::is_directory(chosen));
  reopen();  // kept in the notes database
  EXPECT_EQ(notes_->backup_folder().value(), chosen);
  EXPECT_EQ(backup().parent_path(), chosen);
}

TEST_F(NotesBackups, ABackupIsAPrivateSelfContainedCopyNamedByItsInstant) {
  save(study("kept"));
  const fs::path made = backup();

  EXPECT_EQ(made.parent_path(), default_folder());
  // For day_d the name begins orvane-1728000000000-manual-. The fixed 4 and the [89ab] are the
  // version and variant digits of a random UUID. Doubled braces are literal ones to fmt.
  EXPECT_TRUE(RE2::FullMatch(
      made.filename().string(),
      fmt::format("orvane-{}-manual-[0-9a-f]{{8}}-[0-9a-f]{{4}}-4[0-9a-f]{{3}}-"
                  "[89ab][0-9a-f]{{3}}-[0-9a-f]{{12}}\\.sqlite",
                  day_d * day_ms)))
      << made;
  struct stat status {};
  ASSERT_EQ(stat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // One file: nothing of the copy's making is left beside it.
  EXPECT_EQ(names_in(default_folder()), std::vector<std::string>{made.filename()});
  // Rollback-journal mode is in the file's header: format bytes 1, not 2.
  const std::string header = file_bytes(made).substr(18, 2);
  // Bytes 18 and 19 are SQLite's write and read format versions. With 2 in them, opening the copy
  // would use write-ahead logging and put further files beside it.
  EXPECT_EQ(header, std::string("\x01\x01", 2));

  // Opened only after the name, mode and bytes were checked, so SQLite cannot have altered what
  // those checks saw.
  auto copy = sqlite::Connection::open_read_write(made, false).value();
  EXPECT_EQ(single_text(copy, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(single_text(copy, "PRAGMA user_version"), "2");
  EXPECT_EQ(single_text(copy, "SELECT body->>'title' FROM items"), "kept");
}

TEST_F(NotesBackups, AnUnknownKindMakesNothing) {
  // Kinds must match exactly, in case and punctuation: "before_restore" fails although
  // before-restore, with a hyphen, appears in file names.
  for (const std::string_view kind : {"", "Manual", "weekly", "before_restore"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(error_of(notes_->backup(kind)), "Invalid backup kind");
  }
  EXPECT_FALSE(fs::exists(default_folder()));
}

TEST_F(NotesBackups, OnlyOrvaneSqliteFilesAreListedNewestFirst) {
  fs::create_directories(default_folder());
  const fs::path folder = default_folder();
  for (const std::string_view name :
       {"orvane-100-manual-a.sqlite", "orvane-200-daily-b.sqlite", "orvane-x.sqlite",
        "notes.sqlite", "orvane-300-manual-c.sqlite.bak", ".tmpAbC123"}) {
    write_bytes(folder / name, "");
  }
  // A folder is left out even when its name fits.
  fs::create_directories(folder / "orvane-400-manual-d.sqlite");
  write_bytes(folder_ / "elsewhere.sqlite", "");
  // A link to a regular file is listed, while the next one, whose target does not exist, is not.
  fs::create_symlink(folder_ / "elsewhere.sqlite", folder / "orvane-050-link.sqlite");
  fs::create_symlink(folder_ / "missing.sqlite", folder / "orvane-060-dangling.sqlite");
  // The byte 0xFF never occurs in UTF-8, and a name that is not valid text is left out of the
  // list.
  write_bytes(folder / "orvane-070-\xff.sqlite", "");

  // Newest first means descending by name as text: "x" sorts above the digits, then 200, 100 and
  // 050. Millisecond stamps of equal length sort the same way as their times.
  const std::vector<fs::path> expected{
      folder / "orvane-x.sqlite", folder / "orvane-200-daily-b.sqlite",
      folder / "orvane-100-manual-a.sqlite", folder / "orvane-050-link.sqlite"};
  EXPECT_EQ(notes_->backups().value(), expected);
  EXPECT_EQ(error_of(notes_->preview(folder / "orvane-400-manual-d.sqlite")),
            "Choose a listed backup");
  EXPECT_EQ(error_of(notes_->preview(folder / "notes.sqlite")), "Choose a listed backup");
}

TEST_F(NotesBackups, DailyMakesOneCopyADayAndCleansUpOldDailyCopiesOnly) {
  const fs::path folder = default_folder();
  fs::create_directories(folder);
  // Stamps lie 1234 ms into their day, so they are not on a day boundary.
  const auto name = [](std::uint64_t day, std::string_view kind) {
    return fmt::format("orvane-{}-{}-00000000-0000-4000-8000-000000000000.sqlite",
                       day * day_ms + 1234, kind);
  };
  struct Row {
    std::string name;
    bool stays;
  };
  // Seen from five in the morning, the daily copy of day_d - 29 is just over 29 days old and
  // stays, while that of day_d - 30 is just over 30 and goes. Other kinds stay at any age tried
  // here, and so do names without a readable number where the stamp belongs.
  const std::vector<Row> rows{
      {name(day_d - 29, "daily"), true},
      {name(day_d - 30, "daily"), false},
      {name(day_d - 400, "daily"), false},
      {name(day_d - 30, "manual"), true},
      {name(day_d - 30, "before-restore"), true},
      {name(day_d + 3, "daily"), true},  // stamped in the future
      {"orvane-yesterday-daily-00000000-0000-4000-8000-000000000000.sqlite", true},
      {"orvane--daily-x.sqlite", true},
  };
  // The files are empty, so the cleanup can judge them by name alone.
  for (const Row& row : rows) write_bytes(folder / row.name, "");

  now_ = day_d * day_ms + 5 * 3'600'000;  // five in the morning
  ASSERT_TRUE(notes_->daily().has_value());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fs::exists(folder / row.name), row.stays);
  }
  const std::size_t kept = static_cast<std::size_t>(
      std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.stays; }));
  const std::string made_prefix = fmt::format("orvane-{}-daily-", now_);
  const std::vector<std::string> after_first = names_in(folder);
  // Six rows stay, so seven files are expected. The copy stamped three days ahead did not count as
  // today's.
  ASSERT_EQ(after_first.size(), kept + 1);
  EXPECT_EQ(std::count_if(
                after_first.begin(), after_first.end(),
                [&](const std::string& file) { return file.starts_with(made_prefix); }),
            1);

  now_ += 18 * 3'600'000;  // eleven at night, the same day
  ASSERT_TRUE(notes_->daily().has_value());
  ASSERT_TRUE(notes_->daily().has_value());
  // Names hold a random UUID, so equal lists mean the first copy was kept, not replaced by a new
  // one.
  EXPECT_EQ(names_in(folder), after_first);
}

TEST_F(NotesBackups, AnyBackupOfTheDayCountsAsTheDailyCopy) {
  now_ = (day_d + 1) * day_ms;  // a manual backup at the first instant of the day
  const fs::path manual = backup("manual");
  EXPECT_TRUE(manual.filename().string().starts_with(
      fmt::format("orvane-{}-manual-", (day_d + 1) * day_ms)));
  // One millisecond before midnight the manual copy is almost 24 hours old, yet still of the same
  // UTC day, so no daily copy is made. One millisecond later a new day begins and one is due.
  now_ = (day_d + 2) * day_ms - 1;  // the day's last millisecond
  ASSERT_TRUE(notes_->daily().has_value());
  EXPECT_EQ(notes_->backups().value(), std::vector<fs::path>{manual});

  now_ += 1;  // the next day
  ASSERT_TRUE(notes_->daily().has_value());
  const auto listed = notes_->backups().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed.front().filename().string().starts_with(
      fmt::format("orvane-{}-daily-", (day_d + 2) * day_ms)));
}

TEST_F(NotesBackups, PreviewShowsTheCopyAndChangesNothing) {
  const Item first = save(study("first"));
  Item deleted = save(study("gone"));
  // Deleting is a save with the flag set. The note stays in the database, so the preview has to
  // show it too.
  deleted.deleted = true;
  deleted = save(deleted);
  // Unless the path is escaped for the database URI, "%41" would be decoded to "A" and another
  // folder would be looked up.
  ASSERT_TRUE(notes_->set_backup_folder(folder_ / "backups with spaces %41").has_value());
  const fs::path made = backup();
  const std::string before = file_bytes(made);
  save(study("after the backup"));

  auto shown = notes_->preview(made);
  ASSERT_TRUE(shown.has_value()) << shown.error().text();
  // Sorted by title so the check does not rest on the order in which the preview returns notes.
  std::sort(shown->begin(), shown->end(),
            [](const Item& a, const Item& b) { return a.title < b.title; });
  EXPECT_EQ(*shown, (std::vector<Item>{first, deleted}));
  EXPECT_EQ(file_bytes(made), before);
  // The same file name in another folder is refused: the whole path has to match a listed one.
  EXPECT_EQ(error_of(notes_->preview(folder_ / made.filename())),
            "Choose a listed backup");
  EXPECT_EQ(error_of(notes_->preview("")), "Choose a listed backup");
}

TEST_F(NotesBackups, TheURIOfACopyEscapesEverythingButPlainCharacters) {
  // Slashes and the marks - _ . ~ stay, and a character outside ASCII is escaped byte by byte, so
  // C3 A9 gives %C3%A9. immutable=1 tells SQLite that the file will not change, so it takes no
  // locks on it.
  EXPECT_EQ(sqlite::immutable_uri("/tmp/a b/c%d?e#f&g=h/\xc3\xa9/x-y_z.~"),
            "file:/tmp/a%20b/c%25d%3Fe%23f%26g%3Dh/%C3%A9/x-y_z.~?immutable=1");
  // An invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(sqlite::immutable_uri("/\xff"), "file:/%EF%BF%BD?immutable=1");
}

TEST_F(NotesBackups, ADamagedOrForeignCopyIsRefused) {
  save(study("one"));
  for (int n = 0; n < 200; ++n)
    save(study(fmt::format("note {} {}", n, std::string(500, 'x'))));
  const fs::path good = backup();
  const std::string bytes = file_bytes(good);
  // Makes sure the copy is large enough for 3000 bytes from its middle to be altered below.
  ASSERT_GT(bytes.size(), 40000u);

  const fs::path truncated = default_folder() / "orvane-1-manual-truncated.sqlite";
  write_bytes(truncated, bytes.substr(0, bytes.size() / 2));
  std::string altered_bytes = bytes;
  // XOR with a nonzero value changes each byte it touches. The size and header stay intact, so the
  // damage shows only when the content itself is checked.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) {
    altered_bytes[i] = static_cast<char>(altered_bytes[i] ^ 0x5A);
  }
  const fs::path altered = default_folder() / "orvane-2-manual-altered.sqlite";
  write_bytes(altered, altered_bytes);
  const fs::path not_a_database = default_folder() / "orvane-3-manual-text.sqlite";
  write_bytes(not_a_database, std::string(8192, 'n'));
  const fs::path newer = crafted("orvane-4-manual-newer.sqlite",
                                 std::string(notes_schema) + "PRAGMA user_version=3;");
  const fs::path unversioned =
      crafted("orvane-5-manual-zero.sqlite",
              std::string(notes_schema) + "PRAGMA user_version=0;");
  // This view yields rows without end under the right version number. The refusal must come
  // without reading items to its end, or the test would never finish.
  const fs::path endless = crafted("orvane-6-manual-view.sqlite",
                                   "CREATE VIEW items AS WITH RECURSIVE n(i) AS (SELECT "
                                   "1 UNION ALL SELECT i+1 FROM n) "
                                   "SELECT '{}' AS body FROM n; PRAGMA user_version=2;");

  struct Row {
    fs::path path;
    std::string outermost;
  };
  for (const Row& row :
       std::vector<Row>{{truncated, "Backup is damaged"},
                        {altered, "Backup is damaged"},
                        {not_a_database, "Backup is damaged"},
                        {newer, "Unsupported notes backup version"},
                        {unversioned, "Unsupported notes backup version"},
                        {endless, "Backup is damaged"}}) {
    SCOPED_TRACE(row.path.filename().string());
    auto shown = notes_->preview(row.path);
    ASSERT_FALSE(shown.has_value());
    // Compares the outermost message, leaving the detail beneath it free to differ.
    EXPECT_EQ(shown.error().outermost(), row.outermost) << shown.error().text();
  }
}

TEST_F(NotesBackups, ACraftedCopyCannotBringInWhatASaveWouldRefuse) {
  // Writes the JSON by hand instead of through Item, so it can hold values a save would refuse.
  // The html goes in as it is and must already be escaped for a JSON string, hence the \" in the
  // argument below.
  const auto body = [](std::string_view id, std::string_view kind, std::string_view html,
                       std::string_view document = R"({"type":"doc"})",
                       std::string_view revision = "3") {
    return fmt::format(
        R"({{"id":"{}","kind":"{}","title":"t","folder":"","scheme":"eng","passage":null,)"
        R"("document":{},"html":"{}","color":"#fff","label":"","changed":1,"revision":{},)"
        R"("deleted":false}})",
        id, kind, document, html, revision);
  };
  const std::string id = "5d1c7f1e-2b1a-4c8e-9a51-0f6a3e2d1c0b";
  const fs::path scripted = crafted(
      "orvane-1-manual-script.sqlite", notes_schema,
      {body(
          id, "study",
          R"(<p onclick=\"steal()\">hi<script>steal()</script><a href=\"javascript:x\">l</a><img src=\"https://x/p.png\"></p>)")});
  auto shown = notes_->preview(scripted);
  ASSERT_TRUE(shown.has_value()) << shown.error().text();
  ASSERT_EQ(shown->size(), 1u);
  const std::string& html = shown->front().html;
  EXPECT_EQ(html.find("script"), std::string::npos) << html;
  EXPECT_EQ(html.find("onclick"), std::string::npos) << html;
  EXPECT_EQ(html.find("javascript"), std::string::npos) << html;
  EXPECT_EQ(html.find("https://x"), std::string::npos) << html;

  ASSERT_TRUE(notes_->restore(scripted).has_value());
  const Item restored = notes_->get(id).value();
  EXPECT_EQ(restored.html, html);
  // The copy holds revision 3 and the store has no such note, so the restored one gets 3 + 1.
  EXPECT_EQ(restored.revision, 4u);

  struct Row {
    std::string name;
    std::string body;
    std::string message;
  };
  // Apart from the last, the rows spoil one field of a good body. The html is one byte over the
  // limit, and the revision is the largest 64-bit signed integer, which leaves no room for the
  // higher one a restore gives.
  const std::vector<Row> rows{
      {"identity", body("not-a-uuid", "study", ""), "Invalid note identity"},
      {"kind", body(id, "Study", ""), "Unknown note kind"},
      {"document", body(id, "study", "", R"({"type":"paragraph"})"),
       "Invalid editor document"},
      {"null-document", body(id, "study", "", "null"), "Invalid editor document"},
      {"html", body(id, "study", std::string(notes::max_html_bytes + 1, 'h')),
       "Note is too large"},
      {"revision", body(id, "study", "", R"({"type":"doc"})", "9223372036854775807"),
       "Backup is damaged"},
      {"record", R"({"id":"x"})", "missing field `kind`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = crafted(fmt::format("orvane-2-manual-{}.sqlite", row.name),
                                  notes_schema, {row.body});
    EXPECT_EQ(error_of(notes_->preview(path)), row.message);
    // Counted after the crafted file was put in the folder, so that file is not taken for a new
    // copy.
    const std::size_t listed = notes_->backups().value().size();
    EXPECT_EQ(error_of(notes_->restore(path)), row.message);
    // Refused before anything is written: no before-restore copy either.
    EXPECT_EQ(notes_->backups().value().size(), listed);
    // Rows with a valid identity reuse the id of the restored note, so a partly applied restore
    // would show here.
    EXPECT_EQ(notes_->get(id).value(), restored);
  }
}

TEST_F(NotesBackups, RestoreMergesTheCopyAndKeepsEveryOtherNoteDeleted) {
  Item y = save(study("y"));
  // The first save gave revision 1, and six more make 7.
  for (int n = 0; n < 6; ++n) y = save(y);  // revision 7
  ASSERT_EQ(y.revision, 7u);
  const Item gone = [&] {
    Item item = save(study("deleted in the copy"));
    item.deleted = true;
    return save(item);
  }();
  now_ += 1000;
  const fs::path copy = backup();

  Item x = save(study("x, created after the copy"));
  y.title = "y, changed after the copy";
  y = save(save(y));  // revision 9
  ASSERT_EQ(y.revision, 9u);
  // The copy holds this note deleted at revision 2; saving it undeleted makes revision 3 in the
  // store alone.
  Item revived = gone;
  revived.deleted = false;
  revived = save(revived);

  now_ = (day_d + 1) * day_ms + 42;
  auto before = notes_->restore(copy);
  ASSERT_TRUE(before.has_value()) << before.error().text();
  EXPECT_TRUE(before->filename().string().starts_with(
      fmt::format("orvane-{}-before-restore-", now_)));
  const auto listed = notes_->backups().value();
  EXPECT_NE(std::find(listed.begin(), listed.end(), *before), listed.end());

  const Item restored_x = notes_->get(x.id).value();
  EXPECT_TRUE(restored_x.deleted);
  // A note missing from the copy is marked deleted at the next revision, here 1 to 2, and is not
  // removed.
  EXPECT_EQ(restored_x.revision, x.revision + 1);
  EXPECT_EQ(restored_x.title, x.title);  // kept with its content
  EXPECT_EQ(restored_x.changed, now_);

  const Item restored_y = notes_->get(y.id).value();
  EXPECT_EQ(restored_y.title, "y");  // the copy's content
  // One above the store's 9, not the copy's 7, so the revision never goes back and a holder of
  // revision 9 counts as outdated.
  EXPECT_EQ(restored_y.revision, 10u);
  EXPECT_FALSE(restored_y.deleted);
  EXPECT_EQ(restored_y.changed, now_);

  const Item restored_gone = notes_->get(gone.id).value();
  EXPECT_TRUE(restored_gone.deleted);  // deleted as in the copy
  EXPECT_EQ(restored_gone.revision, revived.revision + 1);

  // A window still holding a note from before the restore cannot save it.
  EXPECT_FALSE(notes_->save(y).has_value());

  // The copy made before the restore brings the restored-away note back.
  now_ += 1;
  ASSERT_TRUE(notes_->restore(*before).has_value());
  const Item back = notes_->get(x.id).value();
  EXPECT_FALSE(back.deleted);
  // Revision 1 when saved, 2 when the first restore deleted it, 3 now that it is back.
  EXPECT_EQ(back.revision, x.revision + 2);
  EXPECT_EQ(notes_->get(y.id).value().title, "y, changed after the copy");

  auto db = sqlite::Connection::open_read_write(database(), false).value();
  // Looks for rows whose columns no longer agree with their body: the revision must equal the
  // body's, and the summary must be the body without html and document.
  EXPECT_EQ(single_text(db,
                        "SELECT count(*) FROM items WHERE revision<>body->>'revision' "
                        "OR summary<>json_remove(body,'$.html','$.document')"),
            "0");
}

TEST_F(NotesBackups, RestoringAnEmptyCopyDeletesEveryNoteButRemovesNone) {
  const fs::path empty = backup();
  const Item a = save(study("a"));
  const Item b = save(study("b"));
  ASSERT_TRUE(notes_->restore(empty).has_value());
  const auto all = notes_->list().value();
  // The list includes deleted notes, so both are still there, with their html and one revision
  // higher.
  ASSERT_EQ(all.size(), 2u);
  for (const Item& note : all) {
    SCOPED_TRACE(note.title);
    EXPECT_TRUE(note.deleted);
    EXPECT_EQ(note.revision, 2u);
    EXPECT_EQ(note.html, note.title == "a" ? a.html : b.html);
  }
}

TEST_F(NotesBackups, ARefusedRestoreMakesNoCopyAndChangesNothing) {
  const Item kept = save(study("kept"));
  const fs::path good = backup();
  const fs::path damaged = default_folder() / "orvane-9-manual-damaged.sqlite";
  // The first 1000 bytes keep the SQLite header, so the file still begins like a database.
  write_bytes(damaged, file_bytes(good).substr(0, 1000));
  const auto listed = notes_->backups().value();

  auto restored = notes_->restore(damaged);
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error().outermost(), "Backup is damaged");
  // The list is unchanged, so no before-restore copy was made for a restore that was refused.
  EXPECT_EQ(notes_->backups().value(), listed);
  EXPECT_EQ(notes_->list().value(), std::vector<Item>{kept});
}

// A backup that runs out of room (the file size limit of the process stands
// in for a full disk) leaves no backup behind, and the notes as they were.
TEST_F(NotesBackups, AFailedBackupLeavesNothingUnderABackupName) {
  // The titles alone come to about 200,000 bytes, far over the 64 KiB limit set below.
  for (int n = 0; n < 100; ++n)
    save(study(fmt::format("{} {}", n, std::string(2000, 'x'))));
  const fs::path older = backup();
  notes_.reset();  // the child opens the store itself

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The exit code tells the parent what happened: 0 the backup succeeded, 1 it failed as wanted, 2
  // the store did not open, 3 the limit was not set. _exit skips exit handlers and the fixture's
  // teardown, which would remove the folder the parent still needs.
  if (child == 0) {
    auto notes = Notes::open(folder_);
    if (!notes) _exit(2);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    // Set after the store is open, and in the child alone, so neither opening the store nor the
    // parent's later writes meet the limit.
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    auto made = notes->backup("manual");
    _exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 1) << "the backup did not fail";

  reopen();
  // Reads the folder directly, so an unfinished temporary file would be seen as well.
  EXPECT_EQ(names_in(default_folder()), std::vector<std::string>{older.filename()});
  EXPECT_EQ(notes_->backups().value(), std::vector<fs::path>{older});
  auto db = sqlite::Connection::open_read_write(database(), false).value();
  EXPECT_EQ(single_text(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(notes_->list().value().size(), 100u);
  EXPECT_TRUE(notes_->save(study("after")).has_value());
}

}  // namespace
