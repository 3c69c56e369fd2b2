/*
 * Drives the command table from the page's side: each test starts the application on a fake
 * platform, sends commands by name with JSON arguments, and checks the replies, the messages that
 * reach each window's page, and the files left on disk. The fixture lays down two built-in modules
 * before any test body runs; the notes and output fixtures build on it and add short ways to send
 * their own command. Since changes to the library may be made on a queue, a test that counts
 * events first lets the runtime go idle, while one that holds a lock itself must look without
 * waiting.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "documents/documents.h"
#include "notes/item.h"
#include "output/pdf.h"
#include "platform/spelling.h"
#include "shell/testing_internal.h"
#include "sqlite/database.h"
#include "state/state.h"

namespace shell {
namespace {

using platform::Reply;
using testing::ShellTest;
namespace fs = std::filesystem;

// Fixture with a library of two built-in modules, a Bible and a Greek lexicon. The module counts
// in the tests start from these two: an extra Bible makes three, and hiding the Bible leaves one.
class Commands : public ShellTest {
 protected:
  // Writes the modules before a test calls start(), so the first catalogue lists them without a
  // rescan.
  void SetUp() override {
    ShellTest::SetUp();
    kjv_ = testing::write_module(built_in(),
                                 testing::small_module("crosswire-kjv", "bible", "KJV"))
               .native();
    testing::write_module(built_in(),
                          testing::small_module("strongs-greek", "lexicon", "Greek"));
  }

  // The events every page of `label` got so far, by name, once every call
  // and change waiting for the library has been made.
  std::vector<Json> events(std::string_view label, std::string_view name) {
    // Idle first, then the window thread: a queued library change emits its event only when it is
    // made, so delivering messages before the queue is empty would miss it. Never call this while
    // the test holds a lock that a queued call needs, because the wait could not end.
    app_->runtime().wait_idle();
    return events_now(label, name);
  }

  // The same without waiting for anything.
  std::vector<Json> events_now(std::string_view label, std::string_view name) {
    // Lets the fake window thread do what is already waiting, so that messages sent earlier are on
    // the page before it is read.
    fake_->run_pending();
    std::vector<Json> found;
    for (const Json& message : fake_->window(label)->page) {
      // Replies, channel messages and events share one page list. The defaults let a message
      // without one of these fields count as no match.
      if (message.value("kind", "") == "event" && message.value("event", "") == name) {
        found.push_back(message);
      }
    }
    return found;
  }

  // Where the reply to `call` stands among the messages of its page; none
  // before it is answered.
  std::optional<std::size_t> reply_position(
      const platform::FakePlatform::PendingCall& call) {
    // The answer is an index into the calling window's page, so two positions can be compared to
    // tell which call was answered first, but only when both calls came from the same window.
    fake_->run_pending();
    const auto& page = fake_->window(call.window)->page;
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (page[i].value("kind", "") == "reply" && page[i].value("id", 0ull) == call.id) {
        return i;
      }
    }
    return std::nullopt;
  }

  // The full path of the Bible written in SetUp; the commands take a module's path as its key.
  std::string kjv_;
};

// Covers the thin handlers over the library, first with answers and then with refusals, where the
// exact sentence matters because the page receives it as it stands.
TEST_F(Commands, TheLibraryAdapters) {
  start();
  const Reply chapter =
      call("read_chapter", Json{{"key", kjv_}, {"book", "GEN"}, {"chapter", 1}});
  ASSERT_TRUE(chapter.ok) << chapter.value;
  ASSERT_EQ(chapter.value.size(), 2u);
  EXPECT_EQ(chapter.value[0]["markup"], "In the beginning");
  EXPECT_EQ(chapter.value[0]["reference"]["book"], "GEN");
  // A chapter without verses here is answered with an empty value, not refused.
  EXPECT_TRUE(call("read_chapter", Json{{"key", kjv_}, {"book", "EXO"}, {"chapter", 9}})
                  .value.empty());

  const Json john{{"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"part", ""}};
  // Mapping from a module to itself must give back the same verse, with null in place of a
  // message.
  const Reply mapped =
      call("map_reference", Json{{"from", kjv_}, {"to", kjv_}, {"reference", john}});
  ASSERT_TRUE(mapped.ok) << mapped.value;
  EXPECT_EQ(mapped.value, (Json{{"references", {john}}, {"message", nullptr}}));

  const Reply article = call("strong_entry", Json{{"number", "G26"}});
  ASSERT_TRUE(article.ok) << article.value;
  EXPECT_NE(article.value.get<std::string>().find("love"), std::string::npos);

  // One refused call: its command, its arguments and the full sentence expected.
  struct Failure {
    std::string command;
    Json args;
    std::string answer;
  };
  // Both parse_reference rows expect the same sentence because the handler replaces whatever
  // reason the parser gives with its own fixed one. The Strong's row shows that the letter's case
  // counts: G26 was found above, g26 is invalid.
  const std::vector<Failure> failures = {
      {"read_chapter",
       {{"key", "gone"}, {"book", "GEN"}, {"chapter", 1}},
       "This module is no longer installed"},
      {"map_reference",
       {{"from", "gone"}, {"to", kjv_}, {"reference", john}},
       "This module is no longer installed"},
      {"strong_entry", {{"number", "g26"}}, "Invalid Strong’s number"},
      {"parse_reference",
       {{"text", ""}},
       "Use a book and chapter, for example John 3:16."},
      {"parse_reference",
       {{"text", "Nobook 3:16"}},
       "Use a book and chapter, for example John 3:16."},
  };
  for (const Failure& row : failures) {
    // The arguments are part of the trace because a command may have several rows, and its name
    // alone would not tell which one failed.
    SCOPED_TRACE(row.command + " " + row.args.dump());
    EXPECT_EQ(call(row.command, row.args), Reply::failure(row.answer));
  }
  // An abbreviated book and a space in place of the colon are accepted; a single verse leaves
  // end_verse null instead of repeating 16.
  EXPECT_EQ(call("parse_reference", Json{{"text", "jn 3 16"}}),
            Reply::success(Json{
                {"book", "JHN"}, {"chapter", 3}, {"verse", 16}, {"end_verse", nullptr}}));
}

// A module whose chapter cannot be read is refused with the whole chain.
TEST_F(Commands, AChapterThatFailsAnswersTheWholeChainAndTheModuleIsRefused) {
  start();
  // Damaged before it arrives, in a way only reading a chapter finds.
  const fs::path made =
      testing::write_module(base_ / "made", testing::small_module("web", "bible", "WEB"));
  {
    // The connection lives only in this block, so it is gone before the file is renamed into the
    // library.
    auto db = sqlite::Connection::open_read_write(made, false);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->execute("UPDATE verses SET markup = '<script>x</script>' WHERE verse = 2"));
  }
  const fs::path broken = modules_root() / "bibles" / made.filename();
  fs::rename(made, broken);
  // The scan itself succeeds: the damaged markup is met only when the verses are read.
  ASSERT_TRUE(call("rescan_modules").ok);
  const Reply answer = call(
      "read_chapter", Json{{"key", broken.native()}, {"book", "GEN"}, {"chapter", 1}});
  // The outer sentence and its causes are joined by colons. read_chapter passes the error on
  // whole, unlike map_reference and strong_entry, which cut it down to the outermost sentence.
  EXPECT_EQ(answer, Reply::failure("Unsafe stored verse: Unsafe markup element: script"));
  // No rescan lies between the two calls, so it is the failed read that put the module on the
  // refused list.
  EXPECT_EQ(call("module_catalog").value["refused"][0]["path"], broken.native());
}

// The catalogue carries its revision; given back as `known`, it is answered
// null until the library changes.
TEST_F(Commands, TheCatalogueIsSentAgainOnlyWhenItsRevisionChanged) {
  start();
  const Reply first = call("module_catalog");
  ASSERT_TRUE(first.ok) << first.value;
  // The revision has to be an unsigned number because the page hands it back as `known`, which the
  // table declares as U32.
  ASSERT_TRUE(first.value["revision"].is_number_unsigned()) << first.value;
  const Json known{{"known", first.value["revision"]}};
  EXPECT_EQ(call("module_catalog", known), Reply::success(Json()));
  ASSERT_TRUE(call("rescan_modules").ok);
  // A rescan that finds the same files keeps the revision, so scanning alone does not make the
  // page load the catalogue again.
  EXPECT_EQ(call("module_catalog", known), Reply::success(Json()));

  // Writing the file changes nothing yet; the library takes it up at the next scan, and the
  // revision moves with it.
  testing::write_module(modules_root(), testing::small_module("web", "bible", "WEB"));
  ASSERT_TRUE(call("rescan_modules").ok);
  const Reply changed = call("module_catalog", known);
  ASSERT_TRUE(changed.ok) << changed.value;
  EXPECT_EQ(changed.value["modules"].size(), first.value["modules"].size() + 1);
  EXPECT_NE(changed.value["revision"], first.value["revision"]);
  // Without `known`, or with a revision it never had, the whole catalogue.
  EXPECT_EQ(call("module_catalog", Json{{"known", 0}}), changed);
  // Null for an optional argument counts as missing, so no revision is compared. The call above
  // sends 0, which differs from the current revision, and the handler tests for equality only, so
  // any other number gets the whole catalogue.
  EXPECT_EQ(call("module_catalog", Json{{"known", nullptr}}), changed);
}

// Follows one settings store through a change, a change that is none, a refusal and a new module
// folder. Each step relies on what the step before it stored.
TEST_F(Commands, SaveSettingsMergesSavesAndMovesTheModuleFolders) {
  start();
  ASSERT_TRUE(
      call("save_settings", Json{{"settings", {{"theme", "dark"}}}, {"base", nullptr}})
          .ok);
  EXPECT_EQ(call("load_settings").value["theme"], "dark");
  // The file is read as well as the store: the handler saves before it replaces the shared copy,
  // so both must show the new theme.
  EXPECT_NE(testing::read_text(settings_path()).find("\"dark\""), std::string::npos);
  // Unchanged from the base: not taken.
  ASSERT_TRUE(call("save_settings", Json{{"settings", {{"theme", "light"}}},
                                         {"base", {{"theme", "light"}}}})
                  .ok);
  // The store holds dark, while base and settings both say light. The caller changed nothing
  // relative to what it had loaded, so dark stays, and a window with an old copy does not undo a
  // newer choice.
  EXPECT_EQ(call("load_settings").value["theme"], "dark");
  // `base` is optional and left out here. The merge fails before anything is saved, so neither the
  // file nor the shared copy is touched.
  EXPECT_EQ(call("save_settings", Json{{"settings", {{"theme", "neon"}}}}),
            Reply::failure("Some settings are invalid. Nothing was changed."));

  const fs::path extra = base_ / "extra";
  const std::string web =
      testing::write_module(extra, testing::small_module("web", "bible", "WEB")).native();
  ASSERT_TRUE(
      call("save_settings", Json{{"settings", {{"extra_folders", {extra.native()}}}}})
          .ok);
  // No rescan is asked for: the changed extra_folders give the library new roots, and that alone
  // brings in the module. The three are the two built-in ones and this Bible.
  const Json modules = call("module_catalog").value["modules"];
  ASSERT_EQ(modules.size(), 3u);
  EXPECT_TRUE(
      call("read_chapter", Json{{"key", web}, {"book", "GEN"}, {"chapter", 1}}).ok);
}

TEST_F(Commands, SetBuiltinVisibilityKeepsOneEntryAtTheEndAndTellsEveryWindow) {
  start();
  // The second window must exist before the first change, since it can only receive events sent
  // after it was made.
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));
  // The handler erases the id and then appends it, so the list goes from crosswire-kjv, to
  // crosswire-kjv and unknown-book, to unknown-book and crosswire-kjv. Hiding a book twice moves
  // it to the end and leaves no duplicate, and an id that no module has is stored like any other.
  for (const Json& args : {Json{{"id", "crosswire-kjv"}, {"visible", false}},
                           Json{{"id", "unknown-book"}, {"visible", false}},
                           Json{{"id", "crosswire-kjv"}, {"visible", false}}}) {
    ASSERT_TRUE(call("set_builtin_visibility", args).ok);
  }
  EXPECT_EQ(call("load_settings").value["hidden_books"],
            (Json{"unknown-book", "crosswire-kjv"}));
  EXPECT_EQ(call("module_catalog").value["modules"].size(), 1u);  // the lexicon only
  // Three calls, three events: one goes out whenever a hidden list was handed to the library, even
  // if the visible books stayed the same, as with the unknown id.
  EXPECT_EQ(events("main", "books-changed").size(), 3u);
  EXPECT_EQ(events("pane-notes", "books-changed").size(), 3u);
  EXPECT_EQ(events("main", "books-changed")[0]["payload"], nullptr);

  ASSERT_TRUE(
      call("set_builtin_visibility", Json{{"id", "crosswire-kjv"}, {"visible", true}})
          .ok);
  ASSERT_TRUE(
      call("set_builtin_visibility", Json{{"id", "crosswire-kjv"}, {"visible", true}})
          .ok);
  EXPECT_EQ(call("load_settings").value["hidden_books"], Json{"unknown-book"});
  // Showing the book twice adds two events to the three before, although the second call finds
  // nothing to erase.
  EXPECT_EQ(events("main", "books-changed").size(), 5u);
  EXPECT_NE(testing::read_text(settings_path()).find("unknown-book"), std::string::npos);
}

// A scan of a large library, or a study action, may hold the library for
// long; the window thread never waits for it. Calls that need the library
// are answered once it is free, in the order they came; calls that do not
// need it are answered at once, and so is a change of the hidden books,
// which the library then makes after the calls before it and announces once
// made.
TEST_F(Commands, ABusyLibraryNeverHoldsTheWindowThread) {
  start();
  const auto modules = app_->states().find<state::Modules>();
  std::promise<void> held;
  std::promise<void> release;
  // Takes the library lock on another thread, reports that it has it, and keeps it until told to
  // let go. The test thread cannot hold it itself, because it also plays the window thread.
  std::thread holder([&modules, &held, go = release.get_future()]() mutable {
    auto library = modules->library.lock();
    held.set_value();
    go.wait();
  });
  // Without this wait the calls below could reach the library before the holder does, and nothing
  // would be deferred.
  held.get_future().wait();

  // invoke returns at once, whereas call would wait for a reply that cannot come while the lock is
  // held. Until the holder is joined, use only EXPECT checks: an ASSERT would leave the function
  // with a joinable thread, whose destructor ends the process.
  const auto before = fake_->invoke("main", "module_catalog");
  const auto chapter = fake_->invoke(
      "main", "read_chapter", Json{{"key", kjv_}, {"book", "GEN"}, {"chapter", 1}});
  EXPECT_TRUE(
      call("set_builtin_visibility", Json{{"id", "crosswire-kjv"}, {"visible", false}})
          .ok);
  const auto after = fake_->invoke("main", "module_catalog");
  // The settings show the hidden book already, while the library does not know of it yet: the
  // store is updated as soon as the change is queued.
  EXPECT_EQ(call("load_settings").value["hidden_books"], Json{"crosswire-kjv"});
  EXPECT_FALSE(reply_position(before));
  EXPECT_FALSE(reply_position(chapter));
  EXPECT_FALSE(reply_position(after));
  // This has to be events_now: events would wait for the library queue, which is stuck behind the
  // held lock.
  EXPECT_TRUE(events_now("main", "books-changed").empty());

  release.set_value();
  holder.join();
  // The queue keeps the order of arrival: catalogue, chapter, change, catalogue. The first
  // catalogue therefore still has both modules and the last one has lost the Bible.
  EXPECT_EQ(fake_->wait(before).value["modules"].size(), 2u);
  EXPECT_EQ(fake_->wait(chapter).value.size(), 2u);
  EXPECT_EQ(fake_->wait(after).value["modules"].size(), 1u);  // the lexicon only
  EXPECT_LT(*reply_position(before), *reply_position(chapter));
  EXPECT_LT(*reply_position(chapter), *reply_position(after));
  EXPECT_EQ(events("main", "books-changed").size(), 1u);
  // Free again: answered on the window thread at once.
  EXPECT_EQ(call("module_catalog").value["modules"].size(), 1u);
}

TEST_F(Commands, ScreenWidth) {
  fake_->set_monitors({testing::monitor(2560, 1440, 1.25)});
  start();
  // 2560 physical pixels at a scale of 1.25 make 2048 logical ones.
  EXPECT_EQ(call("screen_width"), Reply::success(2048.0));
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));
  // Only this window loses its monitor, which shows that the width is worked out for the window
  // that calls; 1920 is the fallback.
  fake_->window("pane-notes")->monitor.reset();
  EXPECT_EQ(call("screen_width", Json::object(), "pane-notes"), Reply::success(1920.0));
  fake_->set_monitors_failure("The display went away");
  // A platform error is passed on as the failure. The fallback is only for a window that is on no
  // monitor.
  EXPECT_EQ(call("screen_width"), Reply::failure("The display went away"));
}

TEST_F(Commands, RescanAndStartupElapsed) {
  start();
  testing::write_text(modules_root() / "bibles/bad.bible", "not a database");
  // The handler drops the scan's own result, so a file that cannot be opened as a module does not
  // fail the rescan; it turns up in the catalogue's refused list instead.
  EXPECT_EQ(call("rescan_modules"), Reply::success(nullptr));
  EXPECT_EQ(call("module_catalog").value["refused"].size(), 1u);
  const Reply first = call("startup_elapsed");
  const Reply second = call("startup_elapsed");
  ASSERT_TRUE(first.value.is_number_unsigned());
  // Less or equal, because both calls can fall within the same millisecond.
  EXPECT_LE(first.value.get<std::uint64_t>(), second.value.get<std::uint64_t>());
}

TEST_F(Commands, TheSpellingCommandsReadTheirWordsStrictly) {
  start();
  const Reply checked = call("check_spelling", Json{{"words", {"loved", ""}}});
  ASSERT_TRUE(checked.ok) << checked.value;
  // An empty word counts as right, and the answer has one entry for each word, in the order sent.
  EXPECT_EQ(checked.value, Json::array({true, true}));
  EXPECT_EQ(call("check_spelling", Json{{"words", "loved"}}),
            Reply::failure("invalid args `words` for command `check_spelling`: invalid "
                           "type: string \"loved\", expected a sequence"));
  // One element of the wrong type refuses the whole list; the good word before it is not checked
  // on its own.
  EXPECT_EQ(call("check_spelling", Json{{"words", {"loved", 7}}}),
            Reply::failure("invalid args `words` for command `check_spelling`: invalid "
                           "type: integer `7`, expected a string"));
  // One word above the limit: the list is refused, not cut down to what fits.
  EXPECT_EQ(call("check_spelling",
                 Json{{"words", std::vector<std::string>(
                                    platform::Speller::most_words + 1, "word")}}),
            Reply::failure(std::string(platform::too_many_words)));
  // Only the shape is checked here, so the test does not depend on which suggestions or languages
  // turn up.
  ASSERT_TRUE(call("spelling_suggestions", Json{{"word", "lovved"}}).value.is_array());
  ASSERT_TRUE(call("spelling_languages").value.is_array());
  // Only one word ever reaches the personal word list (one word a line).
  for (const char* command : {"learn_spelling", "ignore_spelling"}) {
    EXPECT_EQ(call(command, Json{{"word", "two\nlines"}}),
              Reply::failure(std::string(platform::not_one_word)));
  }
}

TEST_F(Commands, ThePreferencesFolderCommands) {
  start();
  const Reply info = call("preferences_info");
  ASSERT_TRUE(info.ok) << info.value;
  // The downloads entry is the folder in effect: with nothing chosen yet it is already the default
  // below the home folder, while the setting itself can be null, as the checks below show.
  EXPECT_EQ(info.value.dump(), Json({{"data", data_folder().native()},
                                     {"downloads", (home_ / "Downloads").native()},
                                     {"settings", settings_path().native()}})
                                   .dump());

  const fs::path downloads = base_ / "new/downloads";
  EXPECT_EQ(call("set_downloads_folder", Json{{"folder", downloads.native()}}),
            Reply::success(nullptr));
  EXPECT_EQ(call("load_settings").value["downloads_folder"], downloads.native());
  EXPECT_EQ(call("preferences_info").value["downloads"], downloads.native());
  // Missing counts as null: back to the default folder.
  EXPECT_EQ(call("set_downloads_folder"), Reply::success(nullptr));
  EXPECT_EQ(call("load_settings").value["downloads_folder"], nullptr);
  EXPECT_EQ(
      call("set_downloads_folder", Json{{"folder", "relative"}}),
      Reply::failure(
          "Some preferences are outside the supported choices. Nothing was changed."));

  // The picker opens at the nearest folder that exists, titled, and answers
  // the choice unchecked, or null when cancelled.
  ASSERT_TRUE(call("set_downloads_folder", Json{{"folder", downloads.native()}}).ok);
  // Removes both levels, `new` and `downloads`, so the nearest folder that still exists above the
  // stored path is base_, where the dialog must open.
  fs::remove_all(base_ / "new");
  fake_->dialog_answers.push_back(std::vector<fs::path>{"/chosen/folder"});
  EXPECT_EQ(call("choose_preferences_folder"), Reply::success("/chosen/folder"));
  ASSERT_EQ(fake_->dialogs_shown.size(), 1u);
  EXPECT_EQ(fake_->dialogs_shown[0].kind, platform::FileDialogKind::Folder);
  EXPECT_EQ(fake_->dialogs_shown[0].title, "Choose folder");
  EXPECT_EQ(fake_->dialogs_shown[0].folder, base_);
  // The one prepared answer was used up by the call before; with none left the fake dialog counts
  // as cancelled.
  EXPECT_EQ(call("choose_preferences_folder"), Reply::success(nullptr));
}

// Runs the search and study commands on the real modules, including the difference between a word
// study asked for alone and one inside a batch.
TEST_F(Commands, SearchAndStudyCommands) {
  start();
  // The channel is named by a prefix and a number; progress then arrives on the calling window's
  // page as messages of kind channel with that number, which the loop below counts.
  const Reply results = fake_->wait(
      fake_->invoke("main", "search_module",
                    Json{{"key", kjv_},
                         {"query", {{"text", "beginning"}}},
                         {"progress", std::string(platform::Channel::prefix) + "7"}}));
  ASSERT_TRUE(results.ok) << results.value;
  EXPECT_EQ(results.value["total"], 1);
  EXPECT_EQ(results.value["hits"][0]["reference"]["book"], "GEN");
  std::size_t progress = 0;
  for (const Json& message : fake_->window("main")->page) {
    if (message.value("kind", "") == "channel" && message.value("channel", 0) == 7)
      ++progress;
  }
  EXPECT_GT(progress, 0u);
  EXPECT_EQ(call("search_module",
                 Json{{"key", "gone"},
                      {"query", {{"text", "x"}}},
                      {"progress", std::string(platform::Channel::prefix) + "8"}}),
            Reply::failure("The selected module is no longer installed"));
  // Cancelling when no search is running is no failure.
  EXPECT_EQ(call("cancel_search"), Reply::success(nullptr));

  ::setenv("ORVANE_EXPORT_DIR", (base_ / "exports").c_str(), 1);
  const Reply exported =
      call("export_search", Json{{"text", "a\tb"}, {"tabSeparated", true}});
  ::unsetenv("ORVANE_EXPORT_DIR");
  // Checked only after the variable has been unset: an assertion that returned earlier would leave
  // it set for later tests in this process.
  ASSERT_TRUE(exported.ok) << exported.value;
  const fs::path file = exported.value.get<std::string>();
  EXPECT_EQ(file.parent_path(), base_ / "exports");
  // The extension follows the tabSeparated flag, and the text is written unchanged.
  EXPECT_EQ(file.extension(), ".tsv");
  EXPECT_EQ(testing::read_text(file), "a\tb");

  const Json gen{{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}};
  const std::string lexicon = (built_in() / "lexicons/strongs-greek.lexicon").native();
  EXPECT_EQ(
      call("study_query",
           Json{{"action", "keys"}, {"key", lexicon}, {"reference", gen}, {"query", ""}}),
      Reply::success(Json{"G26"}));
  const Reply batch = call(
      "study_batch",
      Json{{"requests",
            {{{"action", "keys"}, {"key", lexicon}, {"reference", gen}, {"query", ""}},
             {{"action", "words"},
              {"key", kjv_},
              {"reference", gen},
              {"query", "G26"}}}}});
  ASSERT_TRUE(batch.ok) << batch.value;
  EXPECT_EQ(batch.value[0]["value"], Json{"G26"});
  // A batch runs on the task workers and gets no way to move work to the blocking pool, so the
  // request for words is refused. The refusal stands in that request's own entry; the batch
  // succeeds and keeps the order of its requests.
  EXPECT_EQ(batch.value[1]["error"], "Word indexing uses the background command");
  // The same request sent alone succeeds, because study_query already runs on the blocking pool
  // and hands the study a runner that works in place.
  const Reply words = call(
      "study_query",
      Json{{"action", "words"}, {"key", kjv_}, {"reference", gen}, {"query", "G26"}});
  ASSERT_TRUE(words.ok) << words.value;
  EXPECT_NE(words.value["entry"].get<std::string>().find("love"), std::string::npos);
}

// Notes ----------------------------------------------------------------------

class NotesCommand : public Commands {
 protected:
  // Sends an empty object when no arguments are given, because `args` is required by the table and
  // leaving it out would be refused before the action is looked at.
  Reply notes(std::string_view action, Json args = Json::object()) {
    return call("notes_action", Json{{"action", action}, {"args", std::move(args)}});
  }

  std::size_t changed(std::string_view label) {
    return events(label, "notes-changed").size();
  }

  // Builds the same unsaved note for a given id each time, so saving it twice stands for a window
  // that still holds the old copy. The onclick attribute is there to be removed by the save.
  static Json new_note(std::string_view id) {
    notes::Item item = notes::Item::make("study");
    item.id = id;
    item.title = "Beatitudes";
    item.html = "<p onclick=\"x()\">Blessed</p>";
    item.passage = reference::VerseRef::make("MAT", 5, 3);
    return notes::to_json(item);
  }
};

// Walks one store through the notes actions in order, with a running count of change events: a
// save, a restore and each import add one, while reading, backing up and refused calls add none.
TEST_F(NotesCommand, EachActionAnswersAndChangesAreToldToEveryWindowOnce) {
  start();
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));
  const std::string id = "00000000-0000-4000-8000-0000000000aa";
  EXPECT_EQ(notes("list"), Reply::success(Json::array()));

  const Reply saved = notes("save", Json{{"item", new_note(id)}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value["revision"], 1);
  EXPECT_EQ(saved.value["html"], "<p>Blessed</p>");
  EXPECT_EQ(changed("main"), 1u);
  EXPECT_EQ(changed("pane-notes"), 1u);

  // The same copy again is stale: the store's sentence and no event.
  EXPECT_EQ(notes("save", Json{{"item", new_note(id)}}),
            Reply::failure("This note changed in another window. Keep this text and "
                           "reopen the saved note before merging."));
  EXPECT_EQ(changed("main"), 1u);

  EXPECT_EQ(notes("get", Json{{"id", id}}), Reply::success(saved.value));
  EXPECT_EQ(notes("list").value.size(), 1u);
  const Json verse{{"book", "MAT"}, {"chapter", 5}, {"verse", 3}, {"part", ""}};
  EXPECT_EQ(
      notes("matching", Json{{"passage", verse}, {"scheme", "eng"}, {"kind", "study"}})
          .value,
      Json::array({saved.value}));
  EXPECT_EQ(notes("mapped", Json{{"scheme", "eng"}}).value[0]["passage"], verse);

  EXPECT_EQ(notes("daily"), Reply::success(nullptr));
  const Reply made = notes("backup");
  ASSERT_TRUE(made.ok) << made.value;
  const Reply listed = notes("backups");
  ASSERT_EQ(listed.value.size(), 2u);  // the daily copy and the manual one
  EXPECT_EQ(notes("backup-location"),
            Reply::success((data_folder() / "modules/notes/backups").native()));
  EXPECT_EQ(notes("backup-folder", Json{{"folder", "relative"}}),
            Reply::failure("Choose an absolute folder path"));
  const Reply shown = notes("preview", Json{{"path", made.value}});
  ASSERT_TRUE(shown.ok) << shown.value;
  EXPECT_EQ(shown.value, Json::array({saved.value}));
  EXPECT_EQ(notes("preview", Json{{"path", "/elsewhere.sqlite"}}),
            Reply::failure("Choose a listed backup"));
  // Still the one event of the first save: listing, matching, previews and backups leave the notes
  // as they are.
  EXPECT_EQ(changed("main"), 1u);

  // The answer is the path of a copy whose name says it was made before the restore, so the
  // replaced state can still be found.
  const Reply restored = notes("restore", Json{{"path", made.value}});
  ASSERT_TRUE(restored.ok) << restored.value;
  EXPECT_NE(restored.value.get<std::string>().find("-before-restore-"),
            std::string::npos);
  // The content is the same as before, but the revision moves from 1 to 2.
  EXPECT_EQ(notes("get", Json{{"id", id}}).value["revision"], 2);
  EXPECT_EQ(changed("main"), 2u);
  EXPECT_EQ(changed("pane-notes"), 2u);

  const fs::path topics = base_ / "topics.topx";
  {
    auto db = sqlite::Connection::open_read_write(topics, true).value();
    ASSERT_TRUE(
        db.execute("CREATE TABLE Topics(Title TEXT, Notes TEXT);"
                   "INSERT INTO Topics VALUES('Grace','{\\rtf1 grace}');"));
    // Closed before the import opens the same file.
    ASSERT_TRUE(db.close());
  }
  EXPECT_EQ(notes("import", Json{{"path", topics.native()}}), Reply::success(1));
  // Importing the same file again adds nothing and answers 0, yet it counts as a change: two
  // events so far plus two imports make the four expected below.
  EXPECT_EQ(notes("import", Json{{"path", topics.native()}}), Reply::success(0));
  EXPECT_EQ(changed("main"), 4u);
  EXPECT_EQ(changed("pane-notes"), 4u);

  // Action names are matched exactly, so a capital letter makes an unknown action.
  EXPECT_EQ(notes("Get"), Reply::failure("Unknown notes action"));
  EXPECT_EQ(call("notes_action", Json{{"action", "list"}}),
            Reply::failure("invalid args `args` for command `notes_action`: command "
                           "notes_action missing required key args"));
  EXPECT_EQ(call("notes_action", Json{{"action", 7}, {"args", nullptr}}),
            Reply::failure("invalid args `action` for command `notes_action`: invalid "
                           "type: integer `7`, expected a string"));
  EXPECT_EQ(changed("main"), 4u);
}

// A notes store that cannot be opened (of a newer program, no database at
// all, a FIFO in its place) does not keep the program from starting: the
// Bible reads, every notes action answers the store's sentence, which says
// the file was kept, one line on standard error says so, and the file is
// left as it is. With the file gone, the next start makes a new store.
TEST_F(NotesCommand, TheProgramStartsWithoutAStoreThatCannotBeOpened) {
  const fs::path database = data_folder() / "modules/notes/personal.sqlite";
  // One way the store can be unusable: a name for the trace, a function that puts the file in
  // place, and the reason expected in the messages.
  struct Row {
    std::string name;
    std::function<void()> make;
    std::string reason;
  };
  const Row rows[] = {
      {"newer",
       [&] {
         auto db = sqlite::Connection::open_read_write(database, true).value();
         ASSERT_TRUE(db.execute("PRAGMA user_version=3"));
         ASSERT_TRUE(db.close());
       },
       "Notes were created by a newer program"},
      {"no database",
       [&] { std::ofstream(database, std::ios::binary) << std::string(4096, 'x'); },
       "file is not a database"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(database.c_str(), 0600), 0); },
       "Not a regular file"},
  };
  const std::vector<std::string> actions = {
      "get",     "list",    "save",    "matching",        "mapped",
      "daily",   "backup",  "backups", "backup-location", "backup-folder",
      "preview", "restore", "import"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The application of the previous row goes first, so that its store is no longer in use when
    // the folder is removed and made anew.
    app_.reset();
    fs::remove_all(database.parent_path());
    fs::create_directories(database.parent_path());
    row.make();
    // The file is read only when it is a regular one: opening a FIFO for reading would block, as
    // nobody writes to it.
    const std::string before =
        fs::is_regular_file(database) ? testing::read_text(database) : "";
    ::testing::internal::CaptureStderr();
    start();
    // Collected right after the start, so that the text holds only what the start printed.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Starting without notes: " + row.reason + "\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(
        call("read_chapter", Json{{"key", kjv_}, {"book", "GEN"}, {"chapter", 1}}).ok);
    const std::string sentence =
        "The notes file could not be opened and was kept as it was: " + row.reason;
    // The actions go out without their own arguments and still all answer the same sentence, so
    // the missing store is noticed before any argument is.
    for (const std::string& action : actions) {
      EXPECT_EQ(notes(action), Reply::failure(sentence)) << action;
    }
    EXPECT_EQ(events("main", "notes-changed").size(), 0u);
    if (fs::is_regular_file(database)) {
      EXPECT_EQ(testing::read_text(database), before);
    }
    EXPECT_EQ(fs::is_fifo(database), row.name == "FIFO");
  }
  app_.reset();
  fs::remove(database);
  start();
  EXPECT_TRUE(fs::is_regular_file(database));
  EXPECT_TRUE(notes("list").ok);
}

// The unknown action gets the lock's sentence too, not the one about unknown actions, because
// notes_action takes the lock before it looks at the action.
TEST_F(NotesCommand, APoisonedStoreAnswersTheSentence) {
  Application& app = start();
  app.states().find<state::Personal>()->notes.poison();
  EXPECT_EQ(notes("list"), Reply::failure(std::string(locking::poisoned_lock)));
  EXPECT_EQ(notes("no such action"), Reply::failure(std::string(locking::poisoned_lock)));
}

// Notes actions wait for the lock on the blocking pool: however many wait,
// the task workers stay free for the commands that run there.
TEST_F(NotesCommand, ActionsWaitingForTheLockLeaveTheTaskWorkersFree) {
  Application& app = start();
  std::vector<platform::FakePlatform::PendingCall> waiting;
  {
    auto held = app.states().find<state::Personal>()->notes.lock();
    ASSERT_TRUE(held);
    // hardware_concurrency may answer 0, hence the lower bound of two. Two more calls than that
    // would fill every task worker if notes actions ran there.
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned n = 0; n < workers + 2; ++n) {
      waiting.push_back(fake_->invoke(
          "main", "notes_action", Json{{"action", "list"}, {"args", Json::object()}}));
    }
    // study_batch runs on the task workers, and an empty list gives it nothing to compute. If the
    // waiting notes actions held those workers it could not answer while the lock is held; the
    // time limit turns that into a failed check, not a hang.
    const Reply batch = fake_->wait(
        fake_->invoke("main", "study_batch", Json{{"requests", Json::array()}}),
        std::chrono::seconds(5));
    EXPECT_EQ(batch, Reply::success(Json::array()));
  }
  // The lock was released at the end of the block; waiting for these replies inside it would never
  // end.
  for (const platform::FakePlatform::PendingCall& pending : waiting) {
    EXPECT_EQ(fake_->wait(pending), Reply::success(Json::array()));
  }
}

// The import lands in the data folder's modules tree, where the next scan
// finds it.
TEST_F(Commands, ImportSourceWritesIntoTheModulesFolder) {
  start();
  const fs::path source = base_ / "genesis.usfm";
  std::ofstream(source) << "\\id GEN\n\\c 1\n\\v 1 In the beginning\n";
  const Reply imported = call("import_source", Json{{"path", source.native()}});
  ASSERT_TRUE(imported.ok) << imported.value;
  const fs::path written = imported.value["path"].get<std::string>();
  EXPECT_EQ(written.parent_path(), modules_root() / "bibles");
  // The source names no title of its own, so the title is the file's name without its extension.
  EXPECT_EQ(imported.value["title"], "genesis");
  // The import only writes the file and holds no library lock, so a scan is needed before the
  // catalogue can list it.
  EXPECT_TRUE(call("rescan_modules").ok);
  const Reply catalog = call("module_catalog");
  ASSERT_TRUE(catalog.ok) << catalog.value;
  EXPECT_NE(catalog.value.dump().find(written.stem().native()), std::string::npos);
  EXPECT_EQ(call("import_source", Json{{"path", (base_ / "gone").native()}}),
            Reply::failure(
                "Source file or folder was not found. Check the path and try again."));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// Fixture for saving and printing. The fake platform takes the next entry of dialog_answers for
// each dialog shown, and an empty list means the user cancelled, so a test must add its answer
// before it saves.
class SaveOutput : public Commands {
 protected:
  static Json document() {
    return Json{{"title", "Romans 8"}, {"rows", {{"a", "b"}, {"c"}}}};
  }
  // The usual file name contains a colon and a slash on purpose, to show what the dialog's
  // suggestion does with them.
  Reply save(std::string_view format, Json study = document(),
             std::string_view filename = "Romans 8: notes/draft") {
    return call(
        "save_output",
        Json{{"document", std::move(study)}, {"format", format}, {"filename", filename}});
  }
  fs::path downloads() const { return home_ / "Downloads"; }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().native());
    }
    // A directory iterator gives its entries in no fixed order, so they are sorted before being
    // compared.
    std::sort(found.begin(), found.end());
    return found;
  }
  static struct stat status(const fs::path& path) {
    struct stat info {};
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If stat fails the
    // caller gets the zeroed structure.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
  }
};

TEST_F(SaveOutput, CancelWritesNothingAndASaveReplacesTheFileInOneStep) {
  start();
  // Cancelled: null, and the dialog as the user saw it.
  EXPECT_EQ(save("pdf"), Reply::success(nullptr));
  ASSERT_EQ(fake_->dialogs_shown.size(), 1u);
  const platform::FileDialog& shown = fake_->dialogs_shown[0];
  EXPECT_EQ(shown.kind, platform::FileDialogKind::Save);
  EXPECT_EQ(shown.title, "Save study");
  EXPECT_EQ(shown.folder, downloads());
  // The colon and the slash are dropped, not replaced, and the format is added as the extension.
  EXPECT_EQ(shown.file_name, "Romans 8 notesdraft.pdf");
  ASSERT_EQ(shown.filters.size(), 1u);
  EXPECT_EQ(shown.filters[0].name, "Study document");
  EXPECT_EQ(shown.filters[0].extensions, std::vector<std::string>{"pdf"});
  // The downloads folder was made for the dialog; nothing is in it.
  EXPECT_EQ(names(downloads()), std::vector<std::string>{});

  // Saving over a file: a new file (another inode) with the owner's
  // permissions only, nothing else left in the folder.
  const fs::path target = downloads() / "notes.txt";
  testing::write_text(target, "the old notes");
  // Wider permissions than the expected 0600, so the check below can tell the new file's mode from
  // one taken over from the old file.
  fs::permissions(target, fs::perms(0644));
  const ino_t old_inode = status(target).st_ino;
  fake_->dialog_answers.push_back(std::vector<fs::path>{target});
  EXPECT_EQ(save("txt"), Reply::success(target.native()));
  // The title comes first; rows are set apart by an empty line and the cells of a row by a tab.
  EXPECT_EQ(testing::read_text(target), "Romans 8\n\na\tb\n\nc\n");
  // The old file keeps its inode for as long as it exists, so a different number shows that a
  // second file was put in its place and the old one was not written over.
  EXPECT_NE(status(target).st_ino, old_inode);
  // The mask leaves out the file type bits and keeps the permission bits with setuid, setgid and
  // sticky.
  EXPECT_EQ(status(target).st_mode & 07777, 0600u);
  EXPECT_EQ(names(downloads()), std::vector<std::string>{"notes.txt"});

  // Every format through the same road.
  const std::pair<const char*, std::string_view> formats[] = {{"html", "<!doctype html>"},
                                                              {"odt", "PK\3\4"},
                                                              {"docx", "PK\3\4"},
                                                              {"pdf", "%PDF-"}};
  for (const auto& [format, start] : formats) {
    SCOPED_TRACE(format);
    const fs::path file = downloads() / (std::string("study.") + format);
    fake_->dialog_answers.push_back(std::vector<fs::path>{file});
    EXPECT_EQ(save(format), Reply::success(file.native()));
    // Only the first bytes are compared, enough to tell the formats apart; odt and docx are both
    // ZIP archives and start alike.
    EXPECT_TRUE(testing::read_text(file).starts_with(start));
  }
}

TEST_F(SaveOutput, ADocumentOrFormatRefusedShowsNoDialog) {
  start();
  EXPECT_EQ(save("pdf", Json{{"title", "T"}, {"rows", Json::array()}}),
            Reply::failure("There is no text to export"));
  EXPECT_EQ(save("pdf", Json{{"title", "T"}, {"rows", {Json::array()}}}),
            Reply::failure("Choose between one and six columns"));
  // The format is compared exactly: neither capitals nor a leading dot are accepted.
  EXPECT_EQ(save("PDF"), Reply::failure("Choose a supported document format"));
  EXPECT_EQ(save(".pdf"), Reply::failure("Choose a supported document format"));
  EXPECT_EQ(
      save("pdf", Json{{"title", "T"}}),
      Reply::failure(
          "invalid args `document` for command `save_output`: missing field `rows`"));
  // A list is read as the document's fields by position, so one element is refused for its length,
  // not for its type.
  EXPECT_EQ(save("pdf", Json::array({"T"})),
            Reply::failure(
                "invalid args `document` for command `save_output`: invalid length 1, "
                "expected struct Document with 2 elements"));
  EXPECT_TRUE(fake_->dialogs_shown.empty());
}

TEST_F(SaveOutput, FailuresAfterTheDialogLeaveThePathAsItWas) {
  start();
  // The rendering fails: nothing at the chosen path.
  const fs::path target = downloads() / "study.pdf";
  // The fault is set for the whole process and makes every PDF fail until it is cleared, so it has
  // to be reset before other tests render one.
  output::testing::set_pdf_fault(
      []() -> Result<void> { return fail("No space left on device"); });
  fake_->dialog_answers.push_back(std::vector<fs::path>{target});
  EXPECT_EQ(save("pdf"),
            Reply::failure("Could not create the document: No space left on device"));
  output::testing::set_pdf_fault(nullptr);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(names(downloads()), std::vector<std::string>{});

  // A folder that is a file.
  const fs::path plain = base_ / "plain-file";
  testing::write_text(plain, "not a folder");
  // The path's parent is an ordinary file, so no new file can be made there; the refusal must
  // leave that file's text alone.
  fake_->dialog_answers.push_back(std::vector<fs::path>{plain / "study.txt"});
  EXPECT_EQ(save("txt"),
            Reply::failure("Cannot write in this folder. Choose another folder: "
                           "Not a directory (os error 20)"));
  EXPECT_EQ(testing::read_text(plain), "not a folder");

  // A name without a folder.
  fake_->dialog_answers.push_back(std::vector<fs::path>{"study.txt"});
  EXPECT_EQ(save("txt"), Reply::failure("Choose a folder for this document"));

  // The rename fails (a folder stands at the chosen name): the new file
  // goes again.
  fs::create_directories(downloads() / "taken.txt");
  fake_->dialog_answers.push_back(std::vector<fs::path>{downloads() / "taken.txt"});
  const Reply renamed = save("txt");
  EXPECT_FALSE(renamed.ok);
  // Only the beginning is compared, since the rest is not fixed by this test.
  EXPECT_TRUE(
      renamed.value.get<std::string>().starts_with("Could not save the document: "))
      << renamed.value;
  // Just the folder that was there before: the file written ahead of the rename has been removed.
  EXPECT_EQ(names(downloads()), std::vector<std::string>{"taken.txt"});
}

TEST_F(SaveOutput, AnUnavailableDownloadsFolderOnlyChangesTheTitle) {
  // The downloads folder cannot be made: a file stands where it would be.
  testing::write_text(downloads(), "a file");
  start();
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  // A name that is not UTF-8 comes back with U+FFFD.
  const fs::path odd = elsewhere / "st\xFFudy.txt";
  fake_->dialog_answers.push_back(std::vector<fs::path>{odd});
  // Only the answered text has the replacement character; the file is written under its original
  // bytes, as reading it back through `odd` below shows.
  EXPECT_EQ(save("txt"), Reply::success((elsewhere / "st\xEF\xBF\xBDudy.txt").native()));
  ASSERT_EQ(fake_->dialogs_shown.size(), 1u);
  EXPECT_EQ(fake_->dialogs_shown[0].title,
            "Downloads folder unavailable; choose another folder");
  // The dialog is still pointed at the downloads path although it is no folder; the title alone
  // tells the user to go elsewhere.
  EXPECT_EQ(fake_->dialogs_shown[0].folder, downloads());
  EXPECT_EQ(testing::read_text(odd), "Romans 8\n\na\tb\n\nc\n");
}

// The printed window is the one the call came from, here the main window.
TEST_F(SaveOutput, PrintOutputPrintsTheCallingWindow) {
  start();
  EXPECT_EQ(call("print_output"), Reply::success(nullptr));
  EXPECT_EQ(fake_->printed, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace shell
