/*
 * Runs the real set-up and exit step over the fixture's folders and a fake platform, then checks
 * the outcome from three sides: the files on disk, the fake window's recorded state and the
 * replies to commands. Settings files, environment values, monitors and built-in books have to be
 * in place before start(), since the set-up reads them while it runs. Tests that need a second
 * start tear the fixture down and set it up again by hand. One test apart from the fixture changes
 * the process's own open-file limit and puts it back.
 */
#include "shell/application.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "assistant/state.h"
#include "json/strict.h"
#include "shell/testing_internal.h"
#include "shell/threads.h"

namespace shell {
namespace {

using platform::Reply;
using testing::ShellTest;
namespace fs = std::filesystem;

// A file that does not parse is recorded as a failure but yields a null Json, so the calling test
// runs on to its other checks. The error text is only evaluated when the check fails.
Json settings_file_json(const fs::path& path) {
  const auto parsed = json::parse_strict(testing::read_text(path));
  EXPECT_TRUE(parsed) << parsed.error().text();
  return parsed.value_or(Json());
}

class StartUp : public ShellTest {};

// A first start: the data tree, a settings file with the size the screen
// allows, the window placed in the middle of the work area and shown, and
// the commands answering from the states the set-up registered.
TEST_F(StartUp, AFirstStartCreatesTheDataTreeAndPlacesTheWindow) {
  // Written before the start, because the set-up hands the built-in folder to the library and the
  // first scan reads it; the catalog checks at the end look for this book.
  testing::write_module(built_in(),
                        testing::small_module("crosswire-kjv", "bible", "KJV"));
  start();
  for (const char* folder : {"bibles", "commentaries", "dictionaries", "lexicons",
                             "cross-references", "topics", "books", "devotionals",
                             "harmonies", "maps", "reading-plans", "library", "notes"}) {
    EXPECT_TRUE(fs::is_directory(modules_root() / folder)) << folder;
  }
  struct stat assistant {};
  // The mask drops the file type bits that st_mode also carries, leaving the permissions that the
  // set-up's chmod gave.
  ASSERT_EQ(::stat((data_folder() / "assistant").c_str(), &assistant), 0);
  EXPECT_EQ(assistant.st_mode & 0777, 0700u);
  const auto registered = app_->states().find<assistant::Assistant>();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->folder, data_folder() / "assistant");
  EXPECT_FALSE(registered->busy.poisoned());
  // Two layers: the lock itself must succeed, then the optional inside the guard must be empty, as
  // nobody has begun to sign in.
  auto slot = registered->sign_in.lock();
  ASSERT_TRUE(slot);
  EXPECT_FALSE((**slot).has_value());

  const Json stored = settings_file_json(settings_path());
  EXPECT_EQ(stored["width"], Json(1728.0));
  EXPECT_EQ(stored["height"], Json(972.0));

  const auto* window = fake_->window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  // Nine tenths of a 1920 by 1080 screen: 1728 by 972. The position halves what is left over:
  // (1920 - 1728) / 2 = 96 and (1080 - 972) / 2 = 54.
  EXPECT_EQ(window->inner_size, (platform::PhysicalSize{1728, 972}));
  EXPECT_EQ(window->min_inner_size, (platform::LogicalSize{640, 480}));
  EXPECT_EQ(window->position, (platform::PhysicalPosition{96, 54}));
  EXPECT_FALSE(window->maximized);

  const Reply settings = call("load_settings");
  ASSERT_TRUE(settings.ok);
  EXPECT_EQ(settings.value["width"], Json(1728.0));
  const Reply catalog = call("module_catalog");
  ASSERT_TRUE(catalog.ok) << catalog.value;
  ASSERT_EQ(catalog.value["modules"].size(), 1u);
  EXPECT_EQ(catalog.value["modules"][0]["metadata"]["id"], "crosswire-kjv");
  EXPECT_EQ(catalog.value["built_in"][0]["id"], "crosswire-kjv");
  EXPECT_EQ(app_->paths().data_folder, data_folder());
}

// The variable holds a relative path, so the set-up has to run while base_ is the working folder.
// The folder is changed back before the checks, which shows that the path was made absolute at the
// start and does not follow later changes.
TEST_F(StartUp, TheDataFolderVariableMovesTheDataButNotTheSettings) {
  const fs::path working = fs::current_path();
  fs::current_path(base_);
  environment_["ORVANE_DATA_DIR"] = "elsewhere/data";
  start();
  fs::current_path(working);
  EXPECT_EQ(app_->paths().data_folder, base_ / "elsewhere/data");
  EXPECT_TRUE(fs::is_directory(base_ / "elsewhere/data/modules/bibles"));
  EXPECT_TRUE(fs::is_directory(base_ / "elsewhere/data/assistant"));
  // The default data folder must not even be created, while the settings stay in the configuration
  // folder whatever the variable says.
  EXPECT_FALSE(fs::exists(data_folder()));
  EXPECT_TRUE(fs::exists(settings_path()));
  const Reply info = call("preferences_info");
  ASSERT_TRUE(info.ok) << info.value;
  EXPECT_EQ(info.value["data"], (base_ / "elsewhere/data").native());
}

TEST_F(StartUp, AnEmptyDataFolderVariableCountsAsUnset) {
  environment_["ORVANE_DATA_DIR"] = "";
  start();
  EXPECT_EQ(app_->paths().data_folder, data_folder());
}

TEST_F(StartUp, StoredSizesAndMonitors) {
  struct Row {
    std::string name;
    std::string settings;  // the file's text, empty: none
    std::vector<platform::Monitor> monitors;
    platform::PhysicalSize size;
    // None stands for a window without a minimum size, which the set-up leaves when no monitor is
    // known.
    std::optional<platform::LogicalSize> minimum;
    platform::PhysicalPosition position;
    bool centred;
    bool maximized;
  };
  // Each side is cut to nine tenths of the monitor: 4000 becomes 1728, while 900 is below 972 and
  // stays, giving y = (1080 - 900) / 2 = 90. On 600 by 500 the minimum shrinks along with the
  // size, to 540 by 450. One unusable side discards both, so the height of 700 is not kept beside
  // the textual width. The last monitor begins at x = 1920, hence 1920 + 96 = 2016.
  const std::vector<Row> rows = {
      {"too large for the screen",
       R"({"width": 4000, "height": 900})",
       {testing::monitor(1920, 1080)},
       {1728, 900},
       platform::LogicalSize{640, 480},
       {96, 90},
       false,
       false},
      {"small work area",
       "",
       {testing::monitor(600, 500)},
       {540, 450},
       platform::LogicalSize{540, 450},
       {30, 25},
       false,
       false},
      {"width as text is no stored size",
       R"({"width": "1000", "height": 700})",
       {testing::monitor(1920, 1080)},
       {1728, 972},
       platform::LogicalSize{640, 480},
       {96, 54},
       false,
       false},
      {"no monitor",
       R"({"width": 1000, "height": 700})",
       {},
       {1000, 700},
       std::nullopt,
       {},
       true,
       false},
      {"maximized",
       R"({"maximized": true})",
       {testing::monitor(1920, 1080, 1.0, {1920, 0})},
       {1728, 972},
       platform::LogicalSize{640, 480},
       {2016, 54},
       false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row needs an application and folders of its own, or it would read the settings saved
    // by the row before. The framework's own TearDown after the body then matches the last SetUp
    // here.
    TearDown();
    ShellTest::SetUp();
    if (!row.settings.empty()) testing::write_text(settings_path(), row.settings);
    fake_->set_monitors(row.monitors);
    start();
    const auto* window = fake_->window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->inner_size, row.size);
    EXPECT_EQ(window->min_inner_size, row.minimum);
    EXPECT_EQ(window->centered, row.centred);
    // A centred window is placed by the platform, so the row has no coordinates to compare.
    if (!row.centred) {
      EXPECT_EQ(window->position, row.position);
    }
    EXPECT_EQ(window->maximized, row.maximized);
    EXPECT_TRUE(window->visible);
    // What the first save wrote is the size the window got (repaired when
    // it is below what the settings allow).
    const Json stored = settings_file_json(settings_path());
    // Leaves out the small work area row, whose window is only 540 wide.
    if (row.size.width >= 640) {
      EXPECT_EQ(stored["width"], Json(double(row.size.width)));
    }
  }
}

TEST_F(StartUp, AFileThatCannotBeSetAsideIsNeverWritten) {
  testing::write_text(settings_path(), "not json");
  testing::write_text(config_ / "tavrell-orvane/settings.json.damaged", "");
  // Together with the plain name above, this takes all the names up to damaged-99, so the
  // unreadable file cannot be moved away and the settings load as not writable.
  for (int i = 2; i <= 99; ++i) {
    testing::write_text(
        config_ / ("tavrell-orvane/settings.json.damaged-" + std::to_string(i)), "");
  }
  ::testing::internal::CaptureStderr();
  start();
  // Comparing the whole output also shows that no save was tried and reported as failed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Settings file unreadable and could not be set aside; not saving\n");
  EXPECT_EQ(testing::read_text(settings_path()), "not json");
  EXPECT_EQ(call("save_settings", Json{{"settings", {{"theme", "dark"}}}}),
            Reply::failure("The settings file cannot be saved."));
  EXPECT_EQ(call("set_builtin_visibility", Json{{"id", "kjv"}, {"visible", false}}),
            Reply::failure("Settings cannot be saved"));
  // The exit save does not pass through the commands refused above, so it is checked separately
  // that it leaves the file alone.
  app_->save_at_exit();
  EXPECT_EQ(testing::read_text(settings_path()), "not json");
}

// A first save that fails is reported and the program starts all the same.
// The settings folder is one where no file can be made (the process's own
// folder of the proc file system, which even root cannot add to); the rest
// of the set-up, the notes store among it, writes as usual.
TEST_F(StartUp, AFailedFirstSaveIsPrintedAndTheStartGoesOn) {
  fs::create_symlink("/proc/self", config_ / "tavrell-orvane");
  ::testing::internal::CaptureStderr();
  start();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Only the beginning is compared, since the system's own error text follows it.
  EXPECT_TRUE(printed.starts_with("Could not save settings: ")) << printed;
  EXPECT_TRUE(fake_->window("main")->visible);
  EXPECT_TRUE(call("load_settings").ok);
}

TEST_F(StartUp, TheAssistantFolderIsMadePrivateAndMustBeAFolder) {
  fs::create_directories(data_folder() / "assistant");
  // Opened to everyone beforehand, so that merely finding the folder present is not enough: the
  // start has to narrow its mode again.
  fs::permissions(data_folder() / "assistant", fs::perms::all);
  start();
  EXPECT_EQ(fs::status(data_folder() / "assistant").permissions(), fs::perms::owner_all);

  TearDown();
  ShellTest::SetUp();
  testing::write_text(data_folder() / "assistant", "a file");
  // Here the set-up is left to the test, which needs its result: a plain file stands where the
  // assistant folder should be, and that is a fatal step.
  start({}, false);
  EXPECT_FALSE(app_->setup());
}

TEST_F(StartUp, HiddenBuiltInBooksAndExtraFoldersComeFromTheSettings) {
  testing::write_module(built_in(),
                        testing::small_module("crosswire-kjv", "bible", "KJV"));
  testing::write_module(base_ / "extra", testing::small_module("web", "bible", "WEB"));
  testing::write_text(settings_path(),
                      Json{{"hidden_books", {"crosswire-kjv"}},
                           {"extra_folders", {(base_ / "extra").native()}}}
                          .dump());
  start();
  const Reply catalog = call("module_catalog");
  ASSERT_TRUE(catalog.ok);
  // Hiding takes the built-in book out of the modules, leaving only the one from the extra folder,
  // but it stays in the built_in list, marked hidden.
  ASSERT_EQ(catalog.value["modules"].size(), 1u);
  EXPECT_EQ(catalog.value["modules"][0]["metadata"]["id"], "web");
  EXPECT_EQ(catalog.value["built_in"][0]["hidden"], true);
}

TEST_F(StartUp, ReadingTabsKeptAcrossAnUpdateAreTakenBack) {
  testing::write_text(config_ / "tavrell-orvane/settings-before-update.json",
                      R"({"reader": {"tabs": [], "key": "k"}})");
  // Stored and answered with its keys in order.
  const Json reader{{"key", "k"}, {"tabs", Json::array()}};
  start();
  EXPECT_EQ(call("load_settings").value["reader"], reader);
  EXPECT_FALSE(fs::exists(config_ / "tavrell-orvane/settings-before-update.json"));
  // The tabs are taken back before the first save, so that save already writes them to the
  // settings file, and removing the side file loses nothing.
  EXPECT_EQ(settings_file_json(settings_path())["reader"], reader);
}

// FIFOs where the settings file and the side file of an update should be
// (opening one for reading would wait for a writer for ever): the start
// goes on, the settings FIFO is set aside as a damaged file, and the side
// file, which is not one, is left alone.
TEST_F(StartUp, FifosInPlaceOfTheSettingsFilesDoNotHoldTheStart) {
  const fs::path side = settings_path().parent_path() / side_file_name;
  fs::create_directories(settings_path().parent_path());
  ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0);
  start();
  const fs::path damaged = settings_path().parent_path() / "settings.json.damaged";
  // Still a FIFO under its new name: it was moved aside, not read or copied. The first save then
  // made a regular file in its place.
  EXPECT_TRUE(fs::is_fifo(damaged));
  EXPECT_TRUE(fs::is_fifo(side));
  EXPECT_TRUE(fs::is_regular_file(settings_path()));
  const Reply settings = call("load_settings");
  ASSERT_TRUE(settings.ok);
  EXPECT_TRUE(settings.value["reader"].is_null());
}

// The module-scan thread keeps the library in step: a module file put into
// the modules folder is listed about half a second later.
TEST_F(StartUp, TheModuleScanPicksUpNewFiles) {
  start();
  // The set-up returns only once the scan thread holds the library lock, so this call waits for
  // the first scan. The module written afterwards can therefore only be found by a later, periodic
  // one.
  EXPECT_TRUE(call("module_catalog").value["modules"].empty());
  testing::write_module(modules_root(), testing::small_module("web", "bible", "WEB"));
  bool listed = false;
  // Waits at most about 100 × 50 ms = 5 seconds and stops as soon as the module is listed.
  for (int i = 0; i < 100 && !listed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listed = call("module_catalog").value["modules"].size() == 1;
  }
  EXPECT_TRUE(listed);
}

TEST(OpenFiles, TheSoftLimitIsRaisedToTheHardLimit) {
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  rlimit lowered = old_limit;
  // The soft limit may not exceed the hard one, so a hard limit below 256 is used as it is. Only
  // the soft limit is lowered, because an ordinary process could not raise its hard limit again.
  lowered.rlim_cur = std::min<rlim_t>(256, old_limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  raise_open_file_limit();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, old_limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &old_limit);
}

TEST_F(StartUp, TheExitSavesOnceMore) {
  start();
  // Without the file from the first save, whatever is read below must have been written by the
  // exit step, from the settings held in memory.
  fs::remove(settings_path());
  app_->save_at_exit();
  EXPECT_EQ(settings_file_json(settings_path())["width"], Json(1728.0));
}

}  // namespace
}  // namespace shell
