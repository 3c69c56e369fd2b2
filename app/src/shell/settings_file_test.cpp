// settings_file through the dispatcher, over the program's real stores:
// export, import and reset of every preference, the rollback, and the
// refusals that leave everything as it was.
#include "preferences/settings_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "assistant/state.h"
#include "assistant/store.h"
#include "documents/index.h"
#include "preferences/bundle.h"
#include "settings/file.h"
#include "shell/testing_internal.h"
#include "sqlite/database.h"
#include "state/state.h"
#include "updates/updates.h"

namespace shell {
namespace {

using platform::Reply;
namespace fs = std::filesystem;

// Runs the settings_file command over the stores it gathers from: settings in memory and on disk,
// the document index, the notes backup folder, the assistant's connections and the updates switch.
// change_everything() moves them off their defaults and expect_everything_changed() reads them
// back, so a refused or rolled back action that left a trace in one of them shows up.
class SettingsTransfer : public testing::ShellTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, and the documents and folders below must be on disk before
    // start() brings up the application. Two built-in documents let a test hide one and see that
    // the other stays.
    ShellTest::SetUp();
    testing::write_text(built_in() / "documents/books.json",
                        R"([{"id":"guide","file":"guide.txt","title":"Guide"},)"
                        R"({"id":"atlas","file":"atlas.txt","title":"Atlas"}])");
    fs::create_directories(base_ / "library");
    fs::create_directories(base_ / "more-modules");
    start();
  }

  template <class T>
  std::shared_ptr<T> state() {
    return app_->states().find<T>();
  }

  Reply run(std::string_view action) {
    return call("settings_file", {{"action", action}});
  }
  // Queues one answer for the next dialog, so it must come before the call. A dialog that finds no
  // answer counts as cancelled.
  void answer_dialog(const fs::path& path) {
    fake_->dialog_answers.push_back(std::vector<fs::path>{path});
  }

  // A copy of the settings in memory, made under the lock; what the file holds has to be checked
  // separately.
  settings::Settings current() {
    auto shared = state<state::Store>()->current.lock();
    EXPECT_TRUE(shared);
    return (*shared)->settings;
  }
  // Changes memory only. A test that also compares the file must save the record itself.
  void set_current(const settings::Settings& record) {
    auto shared = state<state::Store>()->current.lock();
    ASSERT_TRUE(shared);
    (*shared)->settings = record;
  }
  // Opens the index from the data folder on each use, so the tests see what was stored and not
  // what the application holds in memory.
  documents::Index index() { return documents::Index::open(data_folder()).value(); }
  std::vector<std::string> hidden_documents() {
    std::vector<std::string> hidden;
    const std::vector<Json> builtins = index().builtins().value();
    for (const Json& entry : builtins) {
      if (entry.value("hidden", false)) hidden.push_back(entry.value("id", ""));
    }
    return hidden;
  }
  // Asks through the same call a page uses. A failure's text would come back as the value and fail
  // the comparison.
  Json backup_folder() {
    return call("notes_action", {{"action", "backup-location"}, {"args", nullptr}}).value;
  }
  Json connections() {
    return assistant::preference_snapshot(*state<assistant::Assistant>()).value();
  }
  bool automatic() { return state<updates::Updates>()->automatic().value(); }
  // Counts the events sent to the main window since the start, so expected numbers add up over a
  // test.
  std::size_t books_changed() {
    std::size_t count = 0;
    for (const Json& message : fake_->window("main")->page) {
      if (message.value("event", "") == "books-changed") ++count;
    }
    return count;
  }

  // Every preference away from its default; answers the settings set.
  settings::Settings change_everything() {
    settings::Settings record;
    record.theme = "dark";
    record.book_order = "hebrew";
    record.extra_folders = {base_ / "more-modules"};
    record.hidden_books = {"jubilees"};
    set_current(record);
    // set_current() reached only the store; the file needs the same record because both are
    // compared later.
    EXPECT_TRUE(settings::save(settings_path(), record));
    documents::Options options;
    options.folders = {base_ / "library"};
    options.paused = true;
    options.kinds = {"pdf"};
    EXPECT_TRUE(index().configure(options, false));
    EXPECT_TRUE(index().show_builtin("atlas", false));
    EXPECT_TRUE(
        call("notes_action", {{"action", "backup-folder"},
                              {"args", {{"folder", (base_ / "chosen").native()}}}})
            .ok);
    EXPECT_TRUE(assistant::restore_preferences(
        *state<assistant::Assistant>(),
        Json::parse(R"({"openai":{"acknowledged":true,"enabled":true,"mode":"key",)"
                    R"("model":"gpt-4o"}})")));
    // The key is no preference: the round trip expects it to be absent from the export and to
    // survive a reset.
    EXPECT_TRUE(assistant::key_store(state<assistant::Assistant>()->folder, "openai",
                                     "sk-secret-key-123"));
    EXPECT_TRUE(state<updates::Updates>()->set_automatic(true));
    return record;
  }

  // Each store is read again, and the settings twice, from memory and from the file, so a rollback
  // that missed one place cannot pass. The hidden list must be exactly "atlas", which also proves
  // that "guide" was not hidden by the way.
  void expect_everything_changed(const settings::Settings& record) {
    EXPECT_EQ(current(), record);
    EXPECT_EQ(settings::load(settings_path()).settings, record);
    const documents::Options options = index().options().value();
    EXPECT_TRUE(options.paused);
    EXPECT_EQ(options.kinds, std::vector<std::string>{"pdf"});
    EXPECT_EQ(hidden_documents(), std::vector<std::string>{"atlas"});
    EXPECT_EQ(backup_folder(), (base_ / "chosen").native());
    EXPECT_EQ(connections()["openai"]["model"], "gpt-4o");
    EXPECT_TRUE(automatic());
  }
};

TEST_F(SettingsTransfer, ExportResetImportRoundTripsEveryPreference) {
  const settings::Settings record = change_everything();
  const fs::path file = base_ / "out/Tavrell-Orvane-settings.json";
  fs::create_directories(file.parent_path());
  // The export has to replace a file that is already there, not refuse it or write beside it.
  testing::write_text(file, "an older file");
  answer_dialog(file);
  EXPECT_EQ(run("export"), Reply::success({{"path", file.native()}}));
  const auto& dialog = fake_->dialogs_shown.back();
  EXPECT_EQ(dialog.kind, platform::FileDialogKind::Save);
  EXPECT_EQ(dialog.file_name, "Tavrell-Orvane-settings.json");
  EXPECT_EQ(dialog.folder, home_ / "Downloads");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "Tavrell Orvane settings");
  const std::string exported = testing::read_text(file);
  EXPECT_EQ(exported.find("sk-secret"), std::string::npos);
  // One entry in the folder means the export left no temporary file or copy of the older one.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);

  const Reply reset = run("reset");
  ASSERT_TRUE(reset.ok) << reset.value;
  EXPECT_EQ(reset.value,
            Json({{"settings", settings::to_json(settings::Settings{}).value()}}));
  EXPECT_EQ(current(), settings::Settings{});
  EXPECT_EQ(settings::load(settings_path()).settings, settings::Settings{});
  EXPECT_EQ(index().options().value(), documents::Options{});
  EXPECT_TRUE(hidden_documents().empty());
  EXPECT_EQ(backup_folder(), (data_folder() / "modules/notes/backups").native());
  EXPECT_EQ(connections(), Json::object());
  // The reset emptied the connections above, yet the stored key is still there.
  EXPECT_EQ(assistant::key_store(state<assistant::Assistant>()->folder, "openai").value(),
            "sk-secret-key-123");
  EXPECT_FALSE(automatic());
  // The export sent no event; this one is the reset's.
  EXPECT_EQ(books_changed(), 1u);

  answer_dialog(file);
  const Reply imported = run("import");
  ASSERT_TRUE(imported.ok) << imported.value;
  EXPECT_EQ(imported.value, Json({{"settings", settings::to_json(record).value()}}));
  EXPECT_EQ(fake_->dialogs_shown.back().kind, platform::FileDialogKind::OpenFile);
  expect_everything_changed(record);
  // One more than after the reset, so the import announces itself once too.
  EXPECT_EQ(books_changed(), 2u);
  // The library follows: the extra folder is one of its roots.
  (void)testing::write_module(base_ / "more-modules",
                              testing::small_module("extra", "bible", "Extra"));
  EXPECT_TRUE(call("rescan_modules").ok);
  EXPECT_NE(call("module_catalog").value.dump().find("Extra"), std::string::npos);
}

TEST_F(SettingsTransfer, RefusalsChangeNothing) {
  const settings::Settings record = change_everything();
  const auto bundle_file = [this](std::string_view name, const std::string& bytes) {
    const fs::path path = base_ / name;
    testing::write_text(path, bytes);
    return path;
  };
  // Differs from the changed preferences nearly everywhere, for its settings are the defaults. If
  // a refused import applied any of it, the checks after the case would fail.
  preferences::Bundle bundle;
  bundle.notes_backup = base_ / "elsewhere";
  const std::string valid = preferences::write_bundle(bundle).value();
  // Only the second text gets this folder: the valid one was written before the change and keeps
  // default settings.
  bundle.settings.extra_folders = {base_ / "missing"};
  const std::string missing_folder = preferences::write_bundle(bundle).value();

  struct Case {
    const char* name;
    std::string action;
    std::optional<fs::path> chosen;  // none: the dialog is cancelled
    Reply answer;
  };
  // The large file is the valid bundle padded with spaces, which JSON ignores, up to 4,000,001
  // bytes. Its size is therefore the only reason to refuse it.
  const Case cases[] = {
      {"a capital letter", "Export", std::nullopt,
       Reply::failure("Unknown settings action.")},
      {"export cancelled", "export", std::nullopt, Reply::success(nullptr)},
      {"import cancelled", "import", std::nullopt, Reply::success(nullptr)},
      {"a missing file", "import", base_ / "none.json",
       Reply::failure("No such file or directory (os error 2)")},
      {"one byte too many", "import",
       bundle_file("large.json", valid + std::string(4'000'001 - valid.size(), ' ')),
       Reply::failure("This settings file is too large. Nothing was changed.")},
      {"not a bundle", "import", bundle_file("bad.json", "{}"),
       Reply::failure(std::string(preferences::not_a_bundle))},
      {"a missing module folder", "import", bundle_file("missing.json", missing_folder),
       Reply::failure("A module folder is unavailable. Nothing was changed.")},
      {"export to a root", "export", fs::path("/"), Reply::failure("Choose a folder.")},
  };
  for (const Case& c : cases) {
    // Cases without a choice queue nothing, which is what cancels their dialog.
    if (c.chosen) answer_dialog(*c.chosen);
    EXPECT_EQ(run(c.action), c.answer) << c.name;
    // Checked after every case and not once at the end, so that a change is caught at the case
    // that made it.
    expect_everything_changed(record);
  }
  EXPECT_EQ(books_changed(), 0u);

  // Exactly the limit is read.
  answer_dialog(
      bundle_file("limit.json", valid + std::string(4'000'000 - valid.size(), ' ')));
  EXPECT_TRUE(run("import").ok);
  // The bundle was written with default settings, so finding them here proves that the import was
  // applied and not merely accepted.
  EXPECT_EQ(current(), settings::Settings{});
}

TEST_F(SettingsTransfer, AnUnusableDownloadsFolderComesBeforeTheAction) {
  // A plain file stands where the downloads folder should be, so no folder can be created there.
  testing::write_text(base_ / "a-file", "x");
  settings::Settings record;
  record.downloads_folder = base_ / "a-file";
  set_current(record);
  // "Export" is an unknown action, yet the answer is about the folder: that check comes before the
  // action's name is looked at.
  EXPECT_EQ(run("Export"),
            Reply::failure("This folder cannot be created. Choose another folder."));
  EXPECT_EQ(run("export"),
            Reply::failure("This folder cannot be created. Choose another folder."));
  // A reset proves the default folder instead, and makes it.
  EXPECT_TRUE(run("reset").ok);
  EXPECT_TRUE(fs::is_directory(home_ / "Downloads"));
  EXPECT_TRUE(fs::is_directory(data_folder() / "modules/notes/backups"));
}

TEST_F(SettingsTransfer, AFailingNotesStoreIsRolledBack) {
  // Must come before the trigger is made: it stores the backup folder that the rollback has to
  // bring back.
  const settings::Settings record = change_everything();
  const fs::path refused = base_ / "refused";
  {
    // The notes store refuses this one folder, as a full disk would.
    auto db = sqlite::Connection::open_read_write(
        data_folder() / "modules/notes/personal.sqlite", false);
    ASSERT_TRUE(db) << db.error().text();
    // Aborts only inserts whose value ends in "/refused". The import's new folder is stopped,
    // while the earlier one, ending in "/chosen", can still be written back by the rollback.
    ASSERT_TRUE(
        db->execute("CREATE TRIGGER refuse BEFORE INSERT ON preferences WHEN NEW.value "
                    "LIKE '%/refused' "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  }
  preferences::Bundle bundle;
  bundle.notes_backup = refused;
  const fs::path file = base_ / "bundle.json";
  testing::write_text(file, preferences::write_bundle(bundle).value());
  answer_dialog(file);
  const Reply answer = run("import");
  ASSERT_FALSE(answer.ok);
  const std::string text = answer.value.get<std::string>();
  // The answer wraps the store's own error between a fixed beginning and end; the end is what
  // tells the user that the rollback worked.
  EXPECT_TRUE(text.starts_with("Could not restore settings: ")) << text;
  EXPECT_TRUE(text.ends_with(". Previous settings restored.")) << text;
  EXPECT_NE(text.find("full"), std::string::npos) << text;
  // The library options and the hidden documents, stored before the notes
  // refused, are back.
  expect_everything_changed(record);
  // Pages are told only of an import that stood, not of one that was taken back.
  EXPECT_EQ(books_changed(), 0u);
}

TEST_F(SettingsTransfer, AnImportDuringAQuestionAnswersAtOnce) {
  const settings::Settings record = change_everything();
  preferences::Bundle bundle;
  bundle.notes_backup = base_ / "elsewhere";
  const fs::path file = base_ / "bundle.json";
  testing::write_text(file, preferences::write_bundle(bundle).value());

  // A question holds the busy lock until the test lets it go.
  std::promise<void> release;
  // Set once the thread has the lock. Without waiting for it, the import could run first and find
  // the lock free.
  std::promise<void> holding;
  // Until the join below, the checks are EXPECT and not ASSERT: an early return would destroy a
  // thread still joinable, which ends the program.
  std::thread question([&] {
    auto busy = state<assistant::Assistant>()->busy.lock();
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  answer_dialog(file);
  EXPECT_EQ(
      run("import"),
      Reply::failure("An assistant request is already running. Nothing was changed."));
  EXPECT_EQ(
      run("reset"),
      Reply::failure("An assistant request is already running. Nothing was changed."));
  // Other calls still get through while the question runs: the refused actions left no lock of
  // their own behind.
  EXPECT_TRUE(call("load_settings").ok);
  release.set_value();
  // The thread lets go of the busy lock as it ends, so after the join the next import is sure to
  // find it free.
  question.join();
  expect_everything_changed(record);

  answer_dialog(file);
  // The same file is accepted now, so the refusal came from the running question and not from the
  // bundle.
  EXPECT_TRUE(run("import").ok);
  EXPECT_EQ(backup_folder(), (base_ / "elsewhere").native());
}

}  // namespace
}  // namespace shell
