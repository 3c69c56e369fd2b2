/*
 * Drives the window-event handler and the close commands through a fake platform, then compares
 * what the shell left behind: the close in progress, the messages sent to pages, the destroyed
 * windows, the exit status and the settings. One fixture plays closes as short text steps, and the
 * other fires moves, resizes and other events and reads back the recorded geometry. Both work on
 * the state objects the handler itself uses, reached through the application, so a test must start
 * the program first. The helpers release their lock before they return, because the handler takes
 * the same locks when the next event is fired.
 */
#include "shell/closing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "json/strict.h"
#include "shell/panes.h"
#include "shell/testing_internal.h"
#include "state/state.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using platform::Reply;
using testing::ShellTest;
namespace window_event = platform::window_event;

// Lets a test write a close as a list of words and read the outcome back as plain values, so that
// a whole transition fits in one table row.
class Handshake : public ShellTest {
 protected:
  // The program with two pane windows open, both marked open in the
  // settings as open_pane leaves them.
  void open_program() {
    start();
    // The windows are made directly on the fake platform, so nothing marks the panes open; the
    // loop further down does that by hand.
    for (const char* label : {"pane-notes", "pane-search"}) {
      ASSERT_TRUE(fake_->create_window(testing::window_named(label)));
    }
    // Held until this function returns. The handler locks the same settings, so no step may be
    // fired from in here.
    auto shared = store().current.lock();
    ASSERT_TRUE(shared);
    for (const char* pane : {"notes", "search"}) {
      pane_entry((*shared)->settings, pane)["open"] = true;
    }
  }

  // The result of find is dereferenced unchecked: call this only once start has registered the
  // Store.
  state::Store& store() { return *app_->states().find<state::Store>(); }
  state::NoteClosing& note_closing() {
    return *app_->states().find<state::NoteClosing>();
  }

  // One step of a close, as "close main", "closed pane-notes" (the page's
  // notes_closed), "stopped pane-notes" (its page's web process ended) or
  // "gone pane-notes" (destroyed outside the handshake).
  void run_step(const std::string& step) {
    // Splits at white space, so a label cannot contain a space.
    std::istringstream words(step);
    std::string what, label;
    words >> what >> label;
    if (what == "close") {
      fake_->fire(label, window_event::CloseRequested{});
    } else if (what == "stopped") {
      fake_->fire(label, window_event::PageStopped{});
    } else if (what == "gone") {
      // The resulting Destroyed event leads to answered with `gone` true, which does the closing
      // work without destroying the window a second time.
      ASSERT_TRUE(fake_->destroy(label));
    } else if (what == "closed") {
      // A sync command is answered inside the call; the window may be gone
      // by the time its page would read the answer.
      const auto call = fake_->invoke(label, "notes_closed");
      fake_->run_pending();
      if (fake_->window(label)) {
        // The reply is null even when the window was not asked, since answered returns success
        // without doing anything for a label that is not pending.
        EXPECT_EQ(fake_->wait(call), Reply::success(nullptr));
      }
    } else {
      // Leaves run_step only; the test itself goes on with its next step or check.
      FAIL() << "unknown step " << step;
    }
    // Delivers whatever the step left queued, so the next step or check sees its full effect.
    fake_->run_pending();
  }

  // The close in progress as "none", "A{labels}" or "P{labels}".
  std::string state() {
    // A poisoned lock gets a text of its own, so that it cannot pass for "none" in a comparison.
    auto closing = note_closing().closing.lock();
    if (!closing) return "poisoned";
    const std::optional<state::Closing>& current = **closing;
    if (!current) return "none";
    std::string text = current->application ? "A{" : "P{";
    // The set is sorted, so the labels come out in alphabetical order whatever order the windows
    // were asked in.
    for (const std::string& label : current->pending) {
      // The opening "A{" or "P{" is two characters long, so the first label gets no comma and each
      // later one does: "P{pane-notes,pane-search}".
      if (text.size() > 2) text += ',';
      text += label;
    }
    return text + "}";
  }

  // How many "notes-close" events reached each open window's page.
  std::map<std::string, int> asked() {
    std::map<std::string, int> counts;
    for (const std::string& label : fake_->windows()) {
      // Indexing makes the entry even when no event is found. An open window that was not asked
      // thus counts 0, while a destroyed window is missing from the map.
      int& count = counts[label];
      for (const Json& message : fake_->window(label)->page) {
        if (message.value("kind", "") == "event" &&
            message.value("event", "") == "notes-close") {
          EXPECT_EQ(message["payload"], Json()) << label;
          ++count;
        }
      }
    }
    return counts;
  }

  // Returns a copy of the queue in the order the panes closed. A poisoned lock gives the single id
  // "poisoned", which fails a comparison with readable text.
  std::vector<std::string> returned() {
    auto ids = store().returned.lock();
    return ids ? **ids : std::vector<std::string>{"poisoned"};
  }

  // The `open` flag of each pane's settings entry.
  std::map<std::string, Json> open_flags() {
    std::map<std::string, Json> flags;
    auto shared = store().current.lock();
    for (const auto& [pane, entry] : (*shared)->settings.windows.items()) {
      // An entry without the flag yields null, which differs from both true and false.
      flags[pane] = entry.value("open", Json());
    }
    return flags;
  }
};

// Every transition of the close: a main-window close asks every window and
// ends the program after the last answer, in any order; a pane close asks
// the one window and destroys it when it answers; a page that can never
// answer (stopped, or its window destroyed) counts as having answered.
TEST_F(Handshake, TheStatesOfTheClose) {
  // The steps to run and the expected outcome after the last of them. The defaults describe a run
  // in which no window was destroyed, the program did not exit and both panes stayed open, so a
  // row names only what differs.
  struct Row {
    const char* name;
    std::vector<std::string> steps;
    std::string state;
    std::map<std::string, int> asked;  // the windows still open
    std::vector<std::string> destroyed = {};
    // Empty means that exit was not called, which is different from an exit with status 0.
    std::optional<int> exit = {};
    std::vector<std::string> returned = {};
    std::map<std::string, Json> open{{"notes", true}, {"search", true}};
  };
  // Counts above 1 come from asking again. With "close pane-notes", "close main", the first step
  // gives P{pane-notes}, and the second replaces it with an application close of all three
  // windows, so pane-notes has been asked twice and the others once. A pane window that closes
  // during an application close is put back into `pending`, even if it had answered before, and
  // the close remains an application close.
  const std::vector<Row> rows = {
      {"none, main closes: every window is asked",
       {"close main"},
       "A{main,pane-notes,pane-search}",
       {{"main", 1}, {"pane-notes", 1}, {"pane-search", 1}}},
      {"none, a pane window closes: only it is asked",
       {"close pane-notes"},
       "P{pane-notes}",
       {{"main", 0}, {"pane-notes", 1}, {"pane-search", 0}}},
      {"a pane close, then main closes: the pane close is dropped",
       {"close pane-notes", "close main"},
       "A{main,pane-notes,pane-search}",
       {{"main", 1}, {"pane-notes", 2}, {"pane-search", 1}}},
      {"a pane close, then another pane window closes: both pending",
       {"close pane-notes", "close pane-search"},
       "P{pane-notes,pane-search}",
       {{"main", 0}, {"pane-notes", 1}, {"pane-search", 1}}},
      {"an application close, main pressed again: every window asked again",
       {"close main", "closed pane-notes", "close main"},
       "A{main,pane-notes,pane-search}",
       {{"main", 2}, {"pane-notes", 2}, {"pane-search", 2}}},
      {"an application close, then a pane window closes: it joins",
       {"close main", "closed pane-notes", "close pane-notes"},
       "A{main,pane-notes,pane-search}",
       {{"main", 1}, {"pane-notes", 2}, {"pane-search", 1}}},
      {"an answer with no close in progress changes nothing",
       {"closed pane-notes", "closed main"},
       "none",
       {{"main", 0}, {"pane-notes", 0}, {"pane-search", 0}}},
      {"an answer from a window not asked changes nothing",
       {"close pane-notes", "closed pane-search", "closed main"},
       "P{pane-notes}",
       {{"main", 0}, {"pane-notes", 1}, {"pane-search", 0}}},
      {"a pane window's answer: closed, queued and destroyed",
       {"close pane-notes", "closed pane-notes"},
       "none",
       {{"main", 0}, {"pane-search", 0}},
       {"pane-notes"},
       std::nullopt,
       {"notes"},
       {{"notes", false}, {"search", true}}},
      {"two pane windows closing: each answer destroys its own window",
       {"close pane-notes", "close pane-search", "closed pane-search"},
       "P{pane-notes}",
       {{"main", 0}, {"pane-notes", 1}},
       {"pane-search"},
       std::nullopt,
       {"search"},
       {{"notes", true}, {"search", false}}},
      {"an application close goes on until the last answer",
       {"close main", "closed pane-search", "closed main"},
       "A{pane-notes}",
       {{"main", 1}, {"pane-notes", 1}, {"pane-search", 1}}},
      {"the last answer ends the program; the pane windows stay open",
       {"close main", "closed main", "closed pane-search", "closed pane-notes"},
       "none",
       {{"main", 1}, {"pane-notes", 1}, {"pane-search", 1}},
       {},
       0},
      {"a pane close swept into the application close is not destroyed",
       {"close pane-notes", "close main", "closed pane-notes", "closed pane-search",
        "closed main"},
       "none",
       {{"main", 1}, {"pane-notes", 2}, {"pane-search", 1}},
       {},
       0},
      {"a stopped page is not asked and counts as having answered",
       {"stopped pane-notes", "close main"},
       "A{main,pane-search}",
       {{"main", 1}, {"pane-notes", 0}, {"pane-search", 1}}},
      {"a page that stops while asked counts as having answered",
       {"close main", "closed main", "closed pane-notes", "stopped pane-search"},
       "none",
       {{"main", 1}, {"pane-notes", 1}, {"pane-search", 1}},
       {},
       0},
      {"a stopped pane window closes at once",
       {"stopped pane-notes", "close pane-notes"},
       "none",
       {{"main", 0}, {"pane-search", 0}},
       {"pane-notes"},
       std::nullopt,
       {"notes"},
       {{"notes", false}, {"search", true}}},
      {"a stopped main window ends the program once the others answered",
       {"stopped main", "close main", "closed pane-notes", "closed pane-search"},
       "none",
       {{"main", 0}, {"pane-notes", 1}, {"pane-search", 1}},
       {},
       0},
      {"a window destroyed outside the handshake counts as having answered",
       {"close main", "gone pane-notes", "closed pane-search", "closed main"},
       "none",
       {{"main", 1}, {"pane-search", 1}},
       {"pane-notes"},
       0},
      {"a pane window destroyed while it closes is closed and queued",
       {"close pane-notes", "gone pane-notes"},
       "none",
       {{"main", 0}, {"pane-search", 0}},
       {"pane-notes"},
       std::nullopt,
       {"notes"},
       {{"notes", false}, {"search", true}}},
  };
  // Each row runs in a program of its own, since a close in progress, a stopped page or a queued
  // pane would change the outcome of the next row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open_program();
    for (const std::string& step : row.steps) run_step(step);
    EXPECT_EQ(state(), row.state);
    EXPECT_EQ(asked(), row.asked);
    EXPECT_EQ(fake_->destroyed, row.destroyed);
    EXPECT_EQ(fake_->exit_status, row.exit);
    EXPECT_EQ(returned(), row.returned);
    EXPECT_EQ(open_flags(), row.open);
    // The application works through the fake platform, so it has to go before that platform is
    // replaced.
    app_.reset();
    fake_ = std::make_unique<platform::FakePlatform>(context::permissions(),
                                                     base_ / "platform");
    // The new platform needs its resource folder and monitors set again before the next row starts
    // the program on it.
    fake_->set_folder(platform::Folder::Resource, resources_);
    fake_->set_monitors({testing::monitor(1920, 1080)});
  }
}

TEST_F(Handshake, APaneWindowsAnswerWritesTheSettingsFile) {
  open_program();
  run_step("close pane-notes");
  run_step("closed pane-notes");
  // The file is read without waiting for the saver: answered writes the settings itself before it
  // destroys the window.
  const auto stored = json::parse_strict(testing::read_text(settings_path()));
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ((*stored)["windows"]["notes"]["open"], false);
  // The first call hands over the queued id and empties the queue, so the second finds nothing.
  EXPECT_EQ(call("returned_panes"), Reply::success(Json{"notes"}));
  EXPECT_EQ(call("returned_panes"), Reply::success(Json::array()));
}

TEST_F(Handshake, PendingIsAskedByTheWindowThatMayHaveMissedTheEvent) {
  open_program();
  EXPECT_EQ(call("notes_close_pending"), Reply::success(false));
  run_step("close pane-notes");
  EXPECT_EQ(call("notes_close_pending", Json::object(), "pane-notes"),
            Reply::success(true));
  EXPECT_EQ(call("notes_close_pending", Json::object(), "main"), Reply::success(false));
  // The application close replaces the pane close and adds the main window to those asked, so the
  // answer for it turns from false to true.
  run_step("close main");
  EXPECT_EQ(call("notes_close_pending", Json::object(), "main"), Reply::success(true));
  run_step("closed main");
  // False although the close still waits for both pane windows: the command speaks only for the
  // window that calls it.
  EXPECT_EQ(call("notes_close_pending", Json::object(), "main"), Reply::success(false));
}

TEST_F(Handshake, PoisonedLocks) {
  open_program();
  // With this lock poisoned no close can be recorded, so there is no set of pending windows that
  // could become empty and end the program.
  note_closing().closing.poison();
  // The close is still held back and the window still asked.
  run_step("close main");
  EXPECT_EQ(asked()["main"], 1);
  EXPECT_TRUE(fake_->window("main"));
  const Reply poisoned = Reply::failure("poisoned lock: another task failed inside");
  // Both commands take the poisoned lock first and pass its failure on to the page.
  EXPECT_EQ(call("notes_closed"), poisoned);
  EXPECT_EQ(call("notes_close_pending"), poisoned);
  EXPECT_FALSE(fake_->exit_status);
}

TEST_F(Handshake, APoisonedSettingsLockStillQueuesAndDestroysThePaneWindow) {
  open_program();
  run_step("close pane-notes");
  // Only the settings lock is poisoned. Marking the pane closed and writing the file are skipped,
  // but the queue has its own lock and the destruction needs neither.
  store().current.poison();
  run_step("closed pane-notes");
  EXPECT_EQ(fake_->destroyed, std::vector<std::string>{"pane-notes"});
  EXPECT_EQ(returned(), std::vector<std::string>{"notes"});
}

// Where the windows are, for the next start.
class Geometry : public ShellTest {
 protected:
  state::Store& store() { return *app_->states().find<state::Store>(); }

  // Returned by value, so the lock is free again before the test fires its next event.
  Json windows() {
    auto shared = store().current.lock();
    return (*shared)->settings.windows;
  }
  settings::Settings settings() {
    auto shared = store().current.lock();
    return (*shared)->settings;
  }
  // Moves forward when a geometry is recorded, but not when keep_pane_entry saves, which lets a
  // test tell the two paths apart.
  state::Clock::time_point changed() {
    auto shared = store().current.lock();
    return (*shared)->changed;
  }
};

TEST_F(Geometry, PaneWindowMovesAndResizes) {
  platform::Monitor left = testing::monitor(3840, 2160, 2.0, {-3840, 0});
  left.name = "DP-2";
  platform::Monitor unnamed = testing::monitor(1920, 1080);
  struct Row {
    const char* name;
    std::function<void(platform::FakePlatform::Window&)> prepare;
    platform::WindowEvent event;
    Json entry;  // the pane's entry afterwards; null: none was made
    bool recorded;
  };
  const std::vector<Row> rows = {
      {"a move on a monitor at scale 2 records everything together",
       [](auto& window) {
         // Only the size is divided by the scale: 1400 / 2 = 700 and 1000 / 2 = 500. The position
         // is stored as the platform reports it.
         window.scale = 2.0;
         window.inner_size = {1400, 1000};
       },
       window_event::Moved{{-1920, 40}},
       Json{{"x", -1920},
            {"y", 40},
            {"monitor", "DP-2"},
            {"width", 700.0},
            {"height", 500.0}},
       true},
      {"a resize records the same",
       [](auto& window) {
         // The event carries only a size, yet the position set here is recorded too, because the
         // handler asks the platform for both. This window is at scale 1, so 900 x 700 stays as it
         // is.
         window.position = {-3000, 10};
       },
       window_event::Resized{{900, 700}},
       Json{{"x", -3000},
            {"y", 10},
            {"monitor", "DP-2"},
            {"width", 900.0},
            {"height", 700.0}},
       true},
      {"a monitor without a name is null", [](auto& window) { window.monitor = 1; },
       window_event::Moved{{5, 6}},
       Json{
           {"x", 5}, {"y", 6}, {"monitor", nullptr}, {"width", 700.0}, {"height", 650.0}},
       true},
      {"on no monitor the monitor is left out",
       [](auto& window) { window.monitor.reset(); }, window_event::Moved{{5, 6}},
       Json{{"x", 5}, {"y", 6}, {"width", 700.0}, {"height", 650.0}}, true},
      {"0 x 0 records nothing", [](auto&) {}, window_event::Resized{{0, 0}}, Json(),
       false},
      {"0 wide records nothing", [](auto&) {}, window_event::Resized{{0, 600}}, Json(),
       false},
      {"minimised records nothing", [](auto& window) { window.minimized = true; },
       window_event::Moved{{10, 10}}, Json(), false},
  };
  // The order counts: the row that sets the window's monitor to 1 means the second one here, which
  // has no name.
  fake_->set_monitors({left, unnamed});
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new window for each row, so that a scale, a position or a minimised state set by one row
    // does not reach the next.
    ASSERT_TRUE(fake_->create_window(pane_window("search", {700, 650})));
    row.prepare(*fake_->window("pane-search"));
    const auto before = changed();
    // Makes sure the clock has moved on, so that a recorded change is strictly later than
    // `before`.
    std::this_thread::sleep_for(1ms);
    // The handler reads the geometry from the platform and not from the event, so the fake window
    // must already hold the event's size or position when the handler runs.
    fake_->fire("pane-search", row.event);
    const Json recorded = windows();
    if (row.entry.is_null()) {
      EXPECT_FALSE(recorded.contains("search")) << recorded;
    } else {
      EXPECT_EQ(recorded["search"], row.entry);
    }
    EXPECT_EQ(changed() > before, row.recorded);
    ASSERT_TRUE(fake_->destroy("pane-search"));
    // Emptied after the destruction and not before it, because a Destroyed event makes an entry
    // for the pane, which would spoil the rows that expect none. The lock is taken only now since
    // that handler needs it too.
    auto shared = store().current.lock();
    (*shared)->settings.windows = Json::object();
  }
}

TEST_F(Geometry, TheSaverSavesAPaneWindowsPlaceHalfASecondLater) {
  start();
  ASSERT_TRUE(fake_->create_window(pane_window("notes", {700, 650})));
  fake_->fire("pane-notes", window_event::Moved{{300, 200}});
  // Reads the file anew on every call, and gives null while it cannot be read as JSON.
  const auto stored = [&] {
    const auto text = json::parse_strict(testing::read_text(settings_path()));
    return text ? (*text)["windows"] : Json();
  };
  // The move has only changed the settings in memory and notified the saver.
  EXPECT_FALSE(stored().contains("notes"));
  // Polls for at least 200 x 10 ms = 2 s, well beyond the half second of quiet the saver waits
  // for, and stops as soon as the entry is there.
  for (int i = 0; i < 200 && !stored().contains("notes"); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(stored()["notes"]["x"], 300);
}

TEST_F(Geometry, OtherEventsOfAPaneWindowMakeItsEntryAndSaveAtOnce) {
  start();
  ASSERT_TRUE(fake_->create_window(pane_window("topics", {700, 650})));
  {
    // One pane has no entry and the other has a number where an object belongs; both must end up
    // with an object. The block releases the lock before the windows and events that follow.
    auto shared = store().current.lock();
    (*shared)->settings.windows["notes"] = 5;
  }
  ASSERT_TRUE(fake_->create_window(pane_window("notes", {700, 650})));
  for (const auto& [label, event] :
       std::vector<std::pair<std::string, platform::WindowEvent>>{
           {"pane-topics", window_event::Focused{true}},
           {"pane-notes", window_event::ThemeChanged{true}}}) {
    SCOPED_TRACE(label);
    // With the old file gone, a file that can be read afterwards must have been written by this
    // event.
    std::filesystem::remove(settings_path());
    const auto before = changed();
    fake_->fire(label, event);
    const auto stored = json::parse_strict(testing::read_text(settings_path()));
    ASSERT_TRUE(stored) << stored.error().text();
    // The file holds the entry as the save repairs it, with the default size.
    EXPECT_EQ((*stored)["windows"][*pane_of(label)],
              (Json{{"height", 650.0}, {"width", 700.0}}));
    // The default size goes into the file only; the entry in memory stays empty.
    EXPECT_EQ(windows()[*pane_of(label)], Json::object());
    // The save was made directly, without marking a change for the saver.
    EXPECT_EQ(changed(), before);
  }
}

TEST_F(Geometry, TheMainWindowsSizeAndMaximisedState) {
  fake_->set_monitors({testing::monitor(3840, 2160, 2.0)});
  start();
  auto& main = *fake_->window("main");
  main.scale = 2.0;
  struct Row {
    const char* name;
    bool maximized;
    platform::PhysicalSize size;
    double width, height;
    bool stored_maximized;
  };
  // The rows share one program and build on each other. At scale 2, 2000 x 1400 is stored as 1000
  // x 700; the maximised row keeps that size and changes only the flag. The last row leaves even
  // the flag alone: the window is maximised, but the 0 width makes the handler return first.
  const std::vector<Row> rows = {
      {"a resize stores the logical size", false, {2000, 1400}, 1000.0, 700.0, false},
      {"maximised keeps the last normal size", true, {3840, 2100}, 1000.0, 700.0, true},
      {"restored stores the size again", false, {2400, 1600}, 1200.0, 800.0, false},
      {"a 0-wide resize is ignored", true, {0, 1600}, 1200.0, 800.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the event, because the handler asks the platform for this state while it handles
    // the resize.
    main.maximized = row.maximized;
    fake_->fire("main", window_event::Resized{row.size});
    const settings::Settings now = settings();
    EXPECT_EQ(now.width, row.width);
    EXPECT_EQ(now.height, row.height);
    EXPECT_EQ(now.maximized, row.stored_maximized);
  }
  // Moves of the main window are not kept.
  const auto before = changed();
  fake_->fire("main", window_event::Moved{{40, 40}});
  EXPECT_EQ(changed(), before);
  // The main window has no pane id, so its events make no entry among the panes.
  EXPECT_EQ(windows(), Json::object());
}

TEST_F(Geometry, EventsBeforeTheSettingsExistAreIgnored) {
  // Started this way there is no Store yet and no main window, so the test makes the windows
  // itself.
  start({}, false);
  ASSERT_TRUE(fake_->create_window(testing::window_named("main")));
  ASSERT_TRUE(fake_->create_window(pane_window("notes", {700, 650})));
  fake_->fire("main", window_event::Resized{{800, 600}});
  fake_->fire("pane-notes", window_event::Moved{{1, 2}});
  // Takes the path that otherwise saves at once, where the missing Store must also end the work
  // early.
  fake_->fire("pane-notes", window_event::Focused{true});
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

}  // namespace
}  // namespace shell
