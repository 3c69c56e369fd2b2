/*
 * Drives notes_action, which takes an action name and JSON arguments, against a real store in a
 * temporary folder that each test gets for itself. Tests plant notes directly in the store and
 * then compare the JSON or the error text that the action gives back. Reading actions go through
 * answer(), which also insists that no change was signalled, and refusals go through failure().
 * Save, restore and import do signal a change, so their successes are checked on the whole
 * ActionAnswer instead.
 */
#include "notes/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;
using notes::Item;
using reference::VerseRef;

class NotesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-notes-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // the finished name is read from pattern afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    notes_.emplace(notes::Notes::open(folder_).value());
  }
  void TearDown() override {
    // The store is closed before its folder goes, so that no open database file is left inside it.
    notes_.reset();
    fs::remove_all(folder_);
  }

  Result<notes::ActionAnswer> run(std::string_view action, std::string_view args) {
    return notes::notes_action(*notes_, action, Json::parse(args));
  }

  // Runs an action that must succeed and must not ask for the event.
  Json answer(std::string_view action, std::string_view args) {
    auto result = run(action, args);
    // The text is streamed only when the expectation fails, so error() is not asked of a success.
    EXPECT_TRUE(result.has_value()) << result.error().text();
    // A null value lets the test run on to its own comparison instead of reading a result that is
    // not there.
    if (!result) return Json();
    EXPECT_FALSE(result->notes_changed);
    return result->value;
  }

  std::string failure(std::string_view action, std::string_view args) {
    auto result = run(action, args);
    EXPECT_FALSE(result.has_value());
    // An unexpected success gives an empty string, so the caller's comparison with a message fails
    // too.
    return result ? std::string() : result.error().text();
  }

  // Hands back the store's copy rather than the draft, for tests that compare later answers with
  // what was saved.
  Item store(Item item) { return notes_->save(std::move(item)).value(); }

  // The body and label are the same for every note, so tests tell notes apart by id, kind,
  // numbering and passage.
  static Item note(std::string id, std::string kind, std::string scheme,
                   std::optional<VerseRef> passage) {
    Item item = Item::make(std::move(kind));
    item.id = std::move(id);
    item.scheme = std::move(scheme);
    item.passage = std::move(passage);
    item.html = "<p>body</p>";
    item.label = "label";
    return item;
  }

  fs::path folder_;
  std::optional<notes::Notes> notes_;
};

TEST_F(NotesCommand, UnknownActionsAreRefused) {
  // Names must match exactly: a capital letter, an empty name or a trailing space is refused like
  // an unlisted name.
  for (const std::string_view action : {"Get", "", "backup-now", "list "}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(failure(action, "{}"), "Unknown notes action");
  }
}

TEST_F(NotesCommand, SaveGetAndList) {
  const Item draft = note("00000000-0000-4000-8000-00000000000b", "study", "eng",
                          VerseRef::make("MAT", 5, 3));
  Json args = Json::object();
  args["item"] = notes::to_json(draft);
  // args keeps the draft's revision while the stored note moves to 1, which is what makes the
  // second save with the same args stale.
  const auto saved = notes::notes_action(*notes_, "save", args);
  ASSERT_TRUE(saved.has_value()) << saved.error().text();
  EXPECT_TRUE(saved->notes_changed);
  EXPECT_EQ(saved->value["revision"], 1);
  EXPECT_EQ(saved->value["id"], draft.id);

  // Saving the same copy again is stale: the store's sentence, no event.
  const auto stale = notes::notes_action(*notes_, "save", args);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(
      stale.error().text(),
      "This note changed in another window. Keep this text and reopen the saved note "
      "before merging.");

  EXPECT_EQ(answer("get", R"({"id":"00000000-0000-4000-8000-00000000000b"})"),
            saved->value);
  // A missing id and a number as id both end as a lookup that finds no row, not as a complaint
  // about the arguments.
  EXPECT_EQ(failure("get", "{}"), "Query returned no rows");
  EXPECT_EQ(failure("get", R"({"id":7})"), "Query returned no rows");

  store(note("00000000-0000-4000-8000-00000000000a", "topic", "eng", std::nullopt));
  const Json list = answer("list", "null");
  // The note ending in 0a was saved second but comes first, so the list does not follow the order
  // of saving.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["kind"], "topic");
  EXPECT_EQ(list[1]["kind"], "study");
  // The list carries summaries: this note was saved with a body, yet its html comes back empty and
  // its document null.
  EXPECT_EQ(list[1]["html"], "");
  EXPECT_TRUE(list[1]["document"].is_null());
}

TEST_F(NotesCommand, StrictArgumentsFailWithTheReadersMessage) {
  // A complete item except for its title, so the missing field is the one thing the reader can
  // object to.
  const std::string no_title =
      R"({"item":{"id":"00000000-0000-4000-8000-000000000001","kind":"study",)"
      R"("folder":"","scheme":"eng","color":"","label":"","changed":0,"revision":0,)"
      R"("deleted":false}})";
  struct Row {
    std::string_view action;
    std::string args;
    std::string_view message;
  };
  // An absent item or passage is read as null, which is why those messages speak of null; an
  // object that is present but incomplete names the missing field.
  const std::vector<Row> rows{
      {"save", "{}", "invalid type: null, expected struct Item"},
      {"save", "[]", "invalid type: null, expected struct Item"},
      {"save", no_title, "missing field `title`"},
      {"matching", R"({"passage":{"book":"MAT","verse":3,"part":""},"kind":"study"})",
       "missing field `chapter`"},
      {"matching", R"({"kind":"study"})", "invalid type: null, expected struct VerseRef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    EXPECT_EQ(failure(row.action, row.args), row.message);
  }
  // The refused saves must have left nothing behind in the store.
  EXPECT_TRUE(notes_->summaries().value().empty());
}

TEST_F(NotesCommand, MatchingFindsTheNotesOfOneKindAtOneVerse) {
  store(note("00000000-0000-4000-8000-000000000001", "study", "eng",
             VerseRef::make("GEN", 31, 55)));
  // Genesis 31:55 in the eng numbering is 32:1 in org, so this note and the first one stand at the
  // same verse and must be found from either side.
  store(note("00000000-0000-4000-8000-000000000002", "study", "org",
             VerseRef::make("GEN", 32, 1)));
  store(note("00000000-0000-4000-8000-000000000003", "bookmark", "eng",
             VerseRef::make("GEN", 31, 55)));
  // The deleted note, the one in an unknown numbering and the one without a passage must stay out
  // of the matches.
  Item gone = note("00000000-0000-4000-8000-000000000004", "study", "eng",
                   VerseRef::make("GEN", 31, 55));
  gone.deleted = true;
  store(gone);
  store(note("00000000-0000-4000-8000-000000000005", "study", "nowhere",
             VerseRef::make("GEN", 31, 55)));
  store(note("00000000-0000-4000-8000-000000000006", "study", "eng", std::nullopt));

  const auto ids = [](const Json& notes) {
    std::vector<std::string> out;
    // An id has 36 characters, so cutting at 34 keeps the last two: the id ending in 0001 becomes
    // "01".
    for (const Json& n : notes) out.push_back(n["id"].get<std::string>().substr(34));
    return out;
  };
  // Both strings stop after a comma, and each call appends the kind and the closing brace.
  const std::string eng_verse =
      R"({"passage":{"book":"GEN","chapter":31,"verse":55,"part":""},"scheme":"eng",)";
  const std::string org_verse =
      R"({"passage":{"book":"GEN","chapter":32,"verse":1,"part":""},"scheme":"org",)";
  EXPECT_EQ(ids(answer("matching", eng_verse + R"("kind":"study"})")),
            (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(ids(answer("matching", org_verse + R"("kind":"study"})")),
            (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(ids(answer("matching", eng_verse + R"("kind":"bookmark"})")),
            (std::vector<std::string>{"03"}));
  // Unlike a missing passage, a kind that is missing or not text is no error; it simply matches
  // nothing.
  EXPECT_EQ(answer("matching", eng_verse + R"("kind":7})"), Json::array());
  EXPECT_EQ(answer("matching", eng_verse + R"("other":1})"), Json::array());

  // The full notes come back, body and editor document included.
  const Json found = answer("matching", eng_verse + R"("kind":"bookmark"})");
  EXPECT_EQ(found[0]["html"], "<p>body</p>");
  EXPECT_EQ(found[0]["document"]["type"], "doc");
}

TEST_F(NotesCommand, MappedPlacesEveryLiveNoteInTheAskedNumbering) {
  store(note("00000000-0000-4000-8000-000000000001", "study", "eng",
             VerseRef::make("MAT", 5, 3)));
  Json one = answer("mapped", R"({"scheme":"eng"})");
  // Comparing the dumped text pins the exact set of keys and their order as well as the values.
  // The colour is a default, since note() sets none.
  EXPECT_EQ(
      one.dump(),
      R"([{"id":"00000000-0000-4000-8000-000000000001","kind":"study","label":"label",)"
      R"("color":"#ffe08a","passage":{"book":"MAT","chapter":5,"verse":3,"part":""}}])");

  // One verse of the base numbering is eighteen of the English one.
  store(note("00000000-0000-4000-8000-000000000002", "highlight", "org",
             VerseRef::make("ESG", 1, 1)));
  Item gone = note("00000000-0000-4000-8000-000000000003", "study", "eng",
                   VerseRef::make("MAT", 5, 4));
  gone.deleted = true;
  store(gone);
  store(note("00000000-0000-4000-8000-000000000004", "study", "eng", std::nullopt));
  store(note("00000000-0000-4000-8000-000000000005", "study", "nowhere",
             VerseRef::make("MAT", 5, 5)));

  const Json all = answer("mapped", R"({"scheme":"eng"})");
  // One entry for Matthew 5:3 and eighteen for the single org verse make 19; the deleted note, the
  // one without a passage and the one in an unknown numbering add none.
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all[0]["passage"]["book"], "MAT");
  for (std::size_t i = 1; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i]["id"], "00000000-0000-4000-8000-000000000002");
    // Index 0 is the Matthew note, so entry i holds verse i, from 1 to 18.
    EXPECT_EQ(all[i]["passage"]["verse"], i);
  }

  // Asked in the base numbering, the English note maps once; the note kept
  // in an unknown numbering still answers to its own name.
  EXPECT_EQ(answer("mapped", R"({"scheme":"org"})").size(), 2u);
  const Json own = answer("mapped", R"({"scheme":"nowhere"})");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["passage"]["verse"], 5);
  EXPECT_EQ(answer("mapped", "{}"), Json::array());
}

TEST_F(NotesCommand, BackupsPreviewAndRestore) {
  const Item kept = store(note("00000000-0000-4000-8000-000000000001", "study", "eng",
                               VerseRef::make("MAT", 5, 3)));
  EXPECT_EQ(answer("backups", "{}"), Json::array());
  const Json location = answer("backup-location", "{}");
  EXPECT_EQ(location, (folder_ / "modules" / "notes" / "backups").string());

  // The daily action answers null rather than a path, so its backup is looked up through the list.
  EXPECT_EQ(answer("daily", "{}"), nullptr);
  const Json daily = answer("backups", "{}");
  ASSERT_EQ(daily.size(), 1u);
  EXPECT_NE(daily[0].get<std::string>().find("-daily-"), std::string::npos);

  const std::string chosen = (folder_ / "chosen").string();
  EXPECT_EQ(failure("backup-folder", "{}"), "Choose an absolute folder path");
  EXPECT_EQ(failure("backup-folder", R"({"folder":"relative"})"),
            "Choose an absolute folder path");
  EXPECT_EQ(answer("backup-folder", Json{{"folder", chosen}}.dump()), nullptr);
  EXPECT_EQ(answer("backup-location", "[]"), chosen);

  const Json made = answer("backup", "{}");
  ASSERT_TRUE(made.is_string());
  EXPECT_EQ(fs::path(made.get<std::string>()).parent_path(), chosen);
  EXPECT_NE(made.get<std::string>().find("-manual-"), std::string::npos);
  // Listing follows the chosen folder: the daily backup stays in the former one and is no longer
  // listed, which is also why previewing it is refused below.
  EXPECT_EQ(answer("backups", "{}"), Json::array({made}));

  const Json shown = answer("preview", Json{{"path", made}}.dump());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], notes::to_json(kept));
  EXPECT_EQ(failure("preview", "{}"), "Choose a listed backup");
  EXPECT_EQ(failure("preview", Json{{"path", daily[0]}}.dump()),
            "Choose a listed backup");

  // Saved after the backup was made, so the restore has to deal with a note the backup does not
  // hold; it ends up marked deleted, not erased.
  store(note("00000000-0000-4000-8000-000000000002", "study", "eng", std::nullopt));
  const auto restored = run("restore", Json{{"path", made}}.dump());
  ASSERT_TRUE(restored.has_value()) << restored.error().text();
  EXPECT_TRUE(restored->notes_changed);
  // The answer names a further backup, of the kind made before a restore.
  EXPECT_NE(restored->value.get<std::string>().find("-before-restore-"),
            std::string::npos);
  EXPECT_TRUE(notes_->get("00000000-0000-4000-8000-000000000002").value().deleted);
  EXPECT_EQ(failure("restore", "{}"), "Choose a listed backup");

  // Only the outermost sentence of a failure is shown.
  const fs::path damaged = fs::path(chosen) / "orvane-1-manual-damaged.sqlite";
  { std::ofstream(damaged) << std::string(5000, 'd'); }
  // The file's name follows the pattern of a manual backup in the chosen folder, so it gets past
  // the check for listed backups and fails on its content.
  EXPECT_EQ(failure("preview", Json{{"path", damaged}}.dump()), "Backup is damaged");
}

TEST_F(NotesCommand, ImportAnswersTheNumberOfNotesWritten) {
  const fs::path file = folder_ / "topics.topx";
  {
    auto db = sqlite::Connection::open_read_write(file, true).value();
    // A topic whose Notes column is NULL still counts, so the first import writes 2.
    ASSERT_TRUE(
        db.execute("CREATE TABLE Topics(Title TEXT, Notes TEXT);"
                   "INSERT INTO Topics VALUES('One','first'),('Two',NULL);"));
    // Closed first, so that the import reads a finished file with no connection open on it.
    ASSERT_TRUE(db.close());
  }
  const Json args = Json{{"path", file.string()}};
  // The second import of the same file writes nothing and answers 0, yet still signals a change.
  for (const int expected : {2, 0}) {
    SCOPED_TRACE(expected);
    const auto imported = notes::notes_action(*notes_, "import", args);
    ASSERT_TRUE(imported.has_value()) << imported.error().text();
    EXPECT_EQ(imported->value, expected);
    // JSON numbers compare equal across types, so 2.0 would pass the line above; this pins an
    // integer.
    EXPECT_TRUE(imported->value.is_number_integer());
    EXPECT_TRUE(imported->notes_changed);
  }
  EXPECT_EQ(failure("import", "{}"),
            "Only verified unlocked topic notes (.topx) are supported. Study notes, "
            "journal, bookmarks and highlight schemas are not yet confirmed.");
}

}  // namespace
