/*
 * Drives the pane and session calls of the shell against a fake platform. A test starts the
 * application, makes calls as a page would, then compares the records they should leave: the
 * fake's windows, the settings in the locked store and the JSON file on disk. The store and the
 * file are checked apart because a call can change one and not the other. State that an earlier
 * run would have saved is put straight into the store before the call that reads it.
 */
#include "shell/panes.h"

#include <gtest/gtest.h>

#include "json/strict.h"
#include "shell/testing_internal.h"
#include "state/state.h"

namespace shell {
namespace {

using platform::Reply;
using testing::ShellTest;
namespace fs = std::filesystem;
namespace window_event = platform::window_event;

class Panes : public ShellTest {
 protected:
  // States answers null for a type nobody registered, so this needs the store registered first.
  // The reference outlives the temporary pointer because States holds its own.
  state::Store& store() { return *app_->states().find<state::Store>(); }

  // Reads the file anew on every call. Text that does not parse gives null, so a comparison made
  // on it fails instead of the helper throwing.
  Json stored() {
    const auto parsed = json::parse_strict(testing::read_text(settings_path()));
    return parsed ? *parsed : Json();
  }

  // Replaces the pane's whole entry in memory only; the file keeps what it had.
  void save_entry(std::string_view pane, Json entry) {
    auto shared = store().current.lock();
    (*shared)->settings.windows[std::string(pane)] = std::move(entry);
  }

  // A copy made under the lock, so a test may index it, even with a key that is missing, without
  // changing the store.
  settings::Settings settings() {
    auto shared = store().current.lock();
    return (*shared)->settings;
  }
};

TEST_F(Panes, OpenPaneWithoutASavedEntry) {
  start();
  ASSERT_EQ(call("open_pane", Json{{"pane", "notes"}}), Reply::success(nullptr));
  const auto* window = fake_->window("pane-notes");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->options.page, "index.html?pane=notes");
  EXPECT_EQ(window->options.title, "Tavrell Orvane — Notes");
  EXPECT_EQ(window->inner_size, (platform::PhysicalSize{700, 650}));
  EXPECT_EQ(window->min_inner_size, (platform::LogicalSize{320, 240}));
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->position, (platform::PhysicalPosition{}));
  // Opening saves the mark alone: no place or size is recorded for a window that had none.
  EXPECT_EQ(settings().windows["notes"], (Json{{"open", true}}));
  EXPECT_EQ(stored()["windows"]["notes"]["open"], true);
  EXPECT_EQ(pane_title("resources"), "Study companions");
}

TEST_F(Panes, AnOpenPaneWindowIsOnlyFocused) {
  start();
  ASSERT_EQ(call("open_pane", Json{{"pane", "search"}}), Reply::success(nullptr));
  // Focus leaves the pane first, so that the second open_pane has something to change.
  ASSERT_TRUE(fake_->focus("main"));
  // Its close pending makes no difference.
  fake_->fire("pane-search", window_event::CloseRequested{});
  // With the file gone, any save by the second call would create it again.
  fs::remove(settings_path());
  EXPECT_EQ(call("open_pane", Json{{"pane", "search"}}), Reply::success(nullptr));
  EXPECT_TRUE(fake_->window("pane-search")->focused);
  EXPECT_FALSE(fake_->window("main")->focused);
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(Panes, OnlyTheSixteenPaneIds) {
  start();
  for (const char* pane : {"Notes", "", "pane-notes", "notes "}) {
    SCOPED_TRACE(pane);
    // Ids match exactly: another case, an empty text, the window's label and a trailing space are
    // all refused.
    EXPECT_EQ(call("open_pane", Json{{"pane", pane}}), Reply::failure("Unknown pane"));
  }
  EXPECT_EQ(fake_->windows(), std::vector<std::string>{"main"});
}

TEST_F(Panes, ASavedPlaceIsUsedWhenItLiesOnAMonitor) {
  // Covers x from 1920 to 3199, directly right of the 1920 pixel wide monitor that the rows put at
  // the origin.
  platform::Monitor right = testing::monitor(1280, 1024, 1.0, {1920, 0});
  struct Row {
    const char* name;
    Json entry;
    std::vector<platform::Monitor> monitors;
    platform::PhysicalPosition position;  // (0, 0): where the fake puts a new window
    platform::PhysicalSize size;
  };
  // Position and size are judged apart: a place that is refused still leaves a usable size in
  // force. Sizes may be integers or floats, positions only integers. A monitor 1920 wide at x = 0
  // ends at 1919, so x = 1920 is outside; one at (-1920, -100) covers x up to -1 and y up to 979,
  // so (-1000, -20) is inside.
  const std::vector<Row> rows = {
      {"on the monitor",
       {{"x", 100}, {"y", 80}, {"width", 900}, {"height", 700.0}},
       {testing::monitor(1920, 1080)},
       {100, 80},
       {900, 700}},
      {"right of the only monitor: not placed, still its size",
       {{"x", 2000}, {"y", 80}, {"width", 900.0}, {"height", 700.0}},
       {testing::monitor(1920, 1080)},
       {0, 0},
       {900, 700}},
      {"the monitor's right edge is already outside",
       {{"x", 1920}, {"y", 0}, {"width", 900.0}, {"height", 700.0}},
       {testing::monitor(1920, 1080)},
       {0, 0},
       {900, 700}},
      {"on a second monitor",
       {{"x", 2000}, {"y", 80}, {"width", 900.0}, {"height", 700.0}},
       {testing::monitor(1920, 1080), right},
       {2000, 80},
       {900, 700}},
      {"a float position is not used",
       {{"x", 100.0}, {"y", 80}, {"width", 900.0}, {"height", 700.0}},
       {testing::monitor(1920, 1080)},
       {0, 0},
       {900, 700}},
      {"negative places on a monitor to the left",
       {{"x", -1000}, {"y", -20}},
       {testing::monitor(1920, 1080, 1.0, {-1920, -100})},
       {-1000, -20},
       {700, 650}},
      {"a position too large for 64 bits is not used",
       {{"x", 18446744073709551615ull}, {"y", 0}},
       {testing::monitor(1920, 1080)},
       {0, 0},
       {700, 650}},
      {"sizes that are not numbers give the default size",
       {{"width", "900"}, {"height", nullptr}},
       {testing::monitor(1920, 1080)},
       {0, 0},
       {700, 650}},
  };
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_->set_monitors(row.monitors);
    save_entry("parallel", row.entry);
    ASSERT_EQ(call("open_pane", Json{{"pane", "parallel"}}), Reply::success(nullptr));
    const auto* window = fake_->window("pane-parallel");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->position, row.position);
    EXPECT_EQ(window->inner_size, row.size);
    EXPECT_EQ(settings().windows["parallel"]["open"], true);
    // The next row needs a new window; one still open would only be focused and keep this row's
    // place.
    ASSERT_TRUE(fake_->destroy("pane-parallel"));
  }
}

TEST_F(Panes, AWindowThatCannotBePlacedStaysOpenAndIsNotMarkedOpen) {
  start();
  save_entry("library", Json{{"x", 10}, {"y", 10}});
  // The saved x and y give the command a place to check, and asking for the monitors then fails
  // with the window already made.
  fake_->set_monitors_failure("The display went away");
  EXPECT_EQ(call("open_pane", Json{{"pane", "library"}}),
            Reply::failure("The display went away"));
  ASSERT_NE(fake_->window("pane-library"), nullptr);
  EXPECT_TRUE(fake_->window("pane-library")->visible);
  // The mark is stored only after placing succeeded, so the failure leaves the entry without it.
  EXPECT_FALSE(settings().windows["library"].contains("open"));
}

TEST_F(Panes, APoisonedSettingsLockIsAnswered) {
  start();
  store().current.poison();
  EXPECT_EQ(call("open_pane", Json{{"pane", "notes"}}),
            Reply::failure("poisoned lock: another task failed inside"));
  // The lock fails before a window is made, so there is none to clean up.
  EXPECT_EQ(fake_->windows(), std::vector<std::string>{"main"});
}

TEST_F(Panes, ReturnPanesAsksEveryPaneWindowToClose) {
  start();
  EXPECT_EQ(call("return_panes"), Reply::success(Json::array()));
  for (const char* pane : {"notes", "words"}) {
    ASSERT_EQ(call("open_pane", Json{{"pane", pane}}), Reply::success(nullptr));
  }
  const Reply answer = call("return_panes");
  ASSERT_TRUE(answer.ok) << answer.value;
  // Compared as sets: the order in which the panes are asked is not part of the promise.
  EXPECT_EQ(std::set<std::string>(answer.value.begin(), answer.value.end()),
            (std::set<std::string>{"notes", "words"}));
  // Still open until their pages answer.
  EXPECT_EQ(fake_->windows().size(), 3u);
  // Closed in the reverse of the order they were opened, so the list below can only match by order
  // of closing.
  for (const char* label : {"pane-words", "pane-notes"}) {
    (void)fake_->invoke(label, "notes_closed");
    fake_->run_pending();
  }
  EXPECT_EQ(fake_->windows(), std::vector<std::string>{"main"});
  EXPECT_EQ(call("returned_panes"), Reply::success(Json{"words", "notes"}));
  // Reading the list empties it, so each return is reported once.
  EXPECT_EQ(call("returned_panes"), Reply::success(Json::array()));
  EXPECT_EQ(stored()["windows"]["notes"]["open"], false);
}

TEST_F(Panes, TheSharedSession) {
  start();
  EXPECT_EQ(call("session_state"), Reply::success(nullptr));
  const Json full = {{"theme", "dark"},
                     {"scale", 1.25},
                     {"scale_manual", true},
                     {"reader", {{"key", "k"}}},
                     {"shortcuts", {{"go", "g"}}},
                     {"book", "JHN"}};
  struct Row {
    const char* name;
    Json value;
    std::string theme;
    double scale;
    std::optional<bool> scale_manual;
  };
  // The rows run in order on one application, so values carry over. The scale goes 1.25, 1.25,
  // 2.0, then 9 is repaired to 1.0 and stays; the theme stays dark until "sepia" is repaired to
  // "system".
  const std::vector<Row> rows = {
      {"every copied key", full, "dark", 1.25, true},
      {"a theme that is no text is left", {{"theme", 5}}, "dark", 1.25, true},
      {"an integer scale counts as a number", {{"scale", 2}}, "dark", 2.0, true},
      {"a scale out of range is repaired", {{"scale", 9}}, "dark", 1.0, true},
      {"an unsupported theme is repaired", {{"theme", "sepia"}}, "system", 1.0, true},
      {"not an object: nothing copied", Json::array({1, 2}), "system", 1.0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(call("publish_session", Json{{"value", row.value}}),
              Reply::success(nullptr));
    // The session comes back exactly as published, bad values included; repairs touch only the
    // settings.
    EXPECT_EQ(call("session_state"), Reply::success(row.value));
    const Json file = stored();
    EXPECT_EQ(file["theme"], row.theme);
    EXPECT_EQ(file["scale"], row.scale);
    EXPECT_EQ(file["scale_manual"], *row.scale_manual);
    EXPECT_EQ(file["reader"], (Json{{"key", "k"}}));
    EXPECT_EQ(file["shortcuts"], (Json{{"go", "g"}}));
    // The book belongs to the session alone and never reaches the file.
    EXPECT_FALSE(file.contains("book"));
  }
  // Any window may pull it.
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));
  EXPECT_EQ(call("session_state", Json::object(), "pane-notes"),
            Reply::success(Json::array({1, 2})));
}

// A settings file that could not be set aside is never written, but the
// windows still share their reading position through the program.
TEST_F(Panes, TheSessionIsSharedWhenTheSettingsFileMayNotBeWritten) {
  testing::write_text(settings_path(), "not json");
  testing::write_text(config_ / "tavrell-orvane/settings.json.damaged", "");
  // Together with the plain name this takes 99 names, .damaged and .damaged-2 to .damaged-99,
  // which leaves none for setting the bad file aside.
  for (int i = 2; i <= 99; ++i) {
    testing::write_text(
        config_ / ("tavrell-orvane/settings.json.damaged-" + std::to_string(i)), "");
  }
  ::testing::internal::CaptureStderr();
  start();
  (void)::testing::internal::GetCapturedStderr();
  const Json value = {{"theme", "dark"}, {"book", "ROM"}};
  EXPECT_EQ(call("publish_session", Json{{"value", value}}), Reply::success(nullptr));
  EXPECT_EQ(call("session_state"), Reply::success(value));
  // The published theme is not copied to the settings in memory either.
  EXPECT_EQ(settings().theme, "system");
  EXPECT_EQ(testing::read_text(settings_path()), "not json");
}

TEST_F(Panes, AFailedSaveIsAnsweredAndTheSessionKept) {
  start();
  fs::remove(settings_path());
  // A folder where the file should be: the rename over it fails.
  fs::create_directories(settings_path() / "blocked");
  const Reply answer = call("publish_session", Json{{"value", {{"theme", "light"}}}});
  ASSERT_FALSE(answer.ok);
  EXPECT_FALSE(answer.value.get<std::string>().empty());
  // The new values are in memory before the save is tried, and its failure does not take them
  // back.
  EXPECT_EQ(settings().theme, "light");
  EXPECT_EQ(call("session_state"), Reply::success(Json{{"theme", "light"}}));
}

}  // namespace
}  // namespace shell
