// The interface's frame and workspace in real WebKitGTK windows on a real
// display (run under tests/with-display.sh), with the stored interface. The
// program's side is a small in-memory stand-in for the commands the frame
// calls (settings, session, catalogue, close handshake, pane windows),
// answered on the window thread the way the dispatcher answers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/interface_files.h"
#include "page_script.h"
#include "platform/gtk_platform.h"

namespace {

using namespace std::chrono_literals;
using platform::Call;
using platform::GtkPlatform;

// The settings record as the program answers load_settings.
Json default_settings() {
  // The null layout and scale_manual matter: the first test expects the frame to replace them with
  // an object and false. With windows empty, no pane window is reopened unless a test asks for it.
  return Json::parse(R"({
    "appearance": {"accent": "", "font": "Noto Sans", "size": 1.0, "spacing": 1.9, "column": 80,
                   "density": "normal", "numbers": "superscript", "headings": true, "strong": "hover",
                   "scrollbars": "hover", "animations": true},
    "theme": "light", "scale": 1.0, "scale_manual": null, "width": 1280.0, "height": 850.0,
    "maximized": false, "layout": null, "hidden": [], "book_order": "english", "reader": null,
    "hidden_books": [], "extra_folders": [], "named": [], "shortcuts": {}, "preset": "Classic",
    "windows": {}, "downloads_folder": null})");
}

// The single module is what the footer's "1 modules" counts.
Json catalogue() {
  return Json::parse(R"({"built_in": [], "refused": [], "modules": [{
    "key": "/modules/bibles/crosswire-kjv.bible",
    "metadata": {"id": "crosswire-kjv", "kind": "bible", "title": "King James Version", "short_name": "KJV",
                 "language": "en", "direction": "ltr", "versification": "kjv"},
    "books": [{"code": "JHN", "name": "John", "chapters": 21}]}]})");
}

// One platform serves the whole suite, while the plain members are fresh for each test, because
// GoogleTest builds a new fixture object every time. A test changes settings or pending before it
// opens a window, and afterwards reads what the page's commands left in the members.
class FrameWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::GtkOptions options;
    options.files = [](std::string_view path) { return context::get(path); };
    options.content_type = context::content_type;
    options.content_security_policy = context::content_security_policy();
    options.permissions = context::permissions();
    options.bridge_script = std::string(context::bridge_script());
    options.storage_name = "orvane-frame-tests";
    // A failed assertion here only leaves this function, so SetUp checks the pointer again before
    // each test uses it.
    auto made = GtkPlatform::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error().text();
    shell = std::move(*made);
    // Only records the label; open() runs the event loop until it appears.
    shell->on_page_loaded([](const std::string& label) { loaded.insert(label); });
  }
  // Ends the platform here rather than when static objects are destroyed at exit.
  static void TearDownTestSuite() { shell.reset(); }

  void SetUp() override {
    ASSERT_TRUE(shell);
    settings = default_settings();
    // Set anew for every test because it captures this: the handler of the test before refers to a
    // fixture that no longer exists.
    shell->set_ipc_handler([this](Call& call) { return handle(call); });
    // Close requests are held back; the tests send "notes-close" themselves.
    shell->set_window_event_handler(
        [](const std::string&, const platform::WindowEvent&) {});
  }

  // Runs the loop until the last window is gone. A page left alive could still send a command to a
  // handler whose fixture has been destroyed, or show up in the next test.
  void TearDown() override {
    for (const std::string& label : shell->windows()) (void)shell->destroy(label);
    shell->run_until([] { return shell->windows().empty(); }, 60s);
  }

  // The commands the frame calls, over this test's state.
  bool handle(Call& call) {
    // A payload that isn't JSON is treated as null arguments; the commands that read no arguments
    // work either way.
    const Json args = std::holds_alternative<Json>(call.payload)
                          ? std::get<Json>(call.payload)
                          : Json();
    const auto answer = [&](Json value) { call.resolver.resolve(std::move(value)); };
    const std::string& c = call.command;
    if (c == "load_settings") {
      answer(settings);
    } else if (c == "save_settings") {
      // Counts every save, even one that changes nothing.
      ++saves;
      const Json& incoming = args["settings"];
      // The base is the record the page started its changes from. Without one, every key that is
      // sent gets stored.
      const Json& base = args.contains("base") ? args["base"] : Json();
      for (const auto& [key, value] : incoming.items()) {
        // Size, maximized state and pane windows are kept as they are, whatever a page sends for
        // them.
        if (key == "width" || key == "height" || key == "windows" || key == "maximized")
          continue;
        // A value equal to the base was not changed by this page, so the stored one stays. If base
        // and incoming both say theme "light" while the record already says "dark" from another
        // window, it remains "dark"; a plain overwrite would undo that window's change.
        if (base.is_object() && base.contains(key) && base[key] == value) continue;
        settings[key] = value;
      }
      answer(nullptr);
    } else if (c == "screen_width") {
      answer(1920.0);
    } else if (c == "notes_action") {
      answer(Json::array());
    } else if (c == "notes_close_pending") {
      // Lets a page that began listening too late for the event learn that a close is waiting for
      // it.
      answer(pending.contains(call.window));
    } else if (c == "notes_closed") {
      // Recorded by the calling window's label, so a test can tell which page answered. The
      // pending mark goes too, so a later question gets false.
      closed.push_back(call.window);
      pending.erase(call.window);
      answer(nullptr);
    } else if (c == "module_catalog") {
      answer(catalogue());
    } else if (c == "publish_session") {
      // Kept whole and handed back unchanged by session_state, which answers null until something
      // is published. This is the way one window's session reaches another.
      session = args["value"];
      answer(nullptr);
    } else if (c == "session_state") {
      answer(session);
    } else if (c == "returned_panes") {
      answer(Json::array());
    } else if (c == "open_pane") {
      // Only noted: no window is created here, so a test that wants the pane's page opens it
      // itself.
      opened.push_back(args["pane"].get<std::string>());
      answer(nullptr);
    } else if (c == "startup_elapsed") {
      answer(1);
    } else {
      // An unknown command is left unresolved, and false reports that it was not handled.
      return false;
    }
    return true;
  }

  // A failed assertion returns from this function only, not from the test, which is why tests go
  // on to assert that the page is ready. A loaded page is not yet a ready one: the frame sets its
  // own mark later.
  static void open(const std::string& label, const std::string& page = "index.html") {
    // Labels repeat from test to test and this set outlives them, so an old entry would end the
    // wait below before the new page had loaded.
    loaded.erase(label);
    platform::WindowOptions options = context::main_window();
    options.label = label;
    options.page = page;
    options.visible = true;
    // The tests depend on this width: the starting layout is chosen from it.
    options.inner_size = {1600, 900};
    ASSERT_TRUE(shell->create_window(options).has_value());
    ASSERT_TRUE(shell->run_until([&] { return loaded.contains(label); }, 60s))
        << "page of " << label;
  }

  // The result of an async function body run in the page of `label`.
  static Json script(const std::string& label, const std::string& body) {
    return testing_pages::page_script(*shell, label, body);
  }

  // Waits in the page until `condition` (an expression) holds, for up to
  // 30 s; answers it.
  static Json wait_for(const std::string& label, const std::string& condition) {
    // The condition is pasted in twice, once for the loop and once for the answer, so it must be
    // an expression that can be evaluated repeatedly without side effects. After a timeout its
    // last value is returned, and the caller's expectation fails with that value instead of a
    // script error.
    return script(label, "for (const end = Date.now() + 30000; !(" + condition +
                             ") && Date.now() < end;) await new Promise(r => "
                             "setTimeout(r, 20));\nreturn " +
                             condition + ";");
  }

  // Runs the event loop until `condition` holds, for up to 30 s.
  static bool until(const std::function<bool()>& condition) {
    // For state on the program's side, where wait_for looks at the page. Answers whether the
    // condition was met in time.
    return shell->run_until(condition, 30s);
  }

  // Static because both outlive a single test; the members below start afresh with each one.
  static inline std::unique_ptr<GtkPlatform> shell;
  static inline std::set<std::string> loaded;
  Json settings;
  Json session;
  // Labels of windows whose close was asked for before their page could hear it.
  std::set<std::string> pending;
  std::vector<std::string> closed;
  std::vector<std::string> opened;
  int saves = 0;
};

// Page helpers: key presses, the arrangement of the workspace's groups.
constexpr std::string_view helpers = R"(
  const press = (key, mods = {}) => document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }));
  const sleep = (ms) => new Promise(r => setTimeout(r, ms));
  // Resolves once \`test\` answers a true value (then with it), for up to 30 s.
  const settled = async (test) => {
    for (const end = Date.now() + 30000; Date.now() < end; await sleep(20)) {
      const value = test();
      if (value) return value;
    }
    return test();
  };
  const frames = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const group = (id) => document.querySelector(`.pane-tab[data-pane="${id}"]`)?.closest('.dv-groupview');
  const box = (id) => group(id)?.getBoundingClientRect();
)";

TEST_F(FrameWindows, StartsReadyWithTheLayoutAndModuleCount) {
  open("main");
  EXPECT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  const auto page = script("main", R"(
    return {
      summary: document.querySelector('footer .summary')?.textContent,
      panes: [...document.querySelectorAll('.pane-tab')].map(t => t.dataset.pane).sort(),
      layout: document.documentElement.dataset.startingLayout,
    };)");
  EXPECT_EQ(page["summary"], "Classic · 1 modules") << page;
  // Sorted in the page, so the expectation doesn't depend on where the layout places the tabs.
  EXPECT_EQ(page["panes"],
            Json::parse(R"(["bible","commentary","dictionary","navigator","notes"])"));
  EXPECT_EQ(page["layout"], "medium");  // 1600 px at scale 1 is 100 rem
  // Saving happens after the page is ready, so the loop must run until a save has brought the
  // layout. The expectations after it repeat the parts to show which one failed.
  EXPECT_TRUE(until([&] { return saves >= 1 && settings["layout"].is_object(); }));
  EXPECT_GE(saves, 1);
  EXPECT_TRUE(settings["layout"].is_object());
  // No longer null: the frame has recorded that the scale was not chosen by hand.
  EXPECT_EQ(settings["scale_manual"], false);
}

TEST_F(FrameWindows, ThreeTextSizeKeysScaleByHand) {
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  // Three presses take the scale from 1.0 to 1.3, and 16 px × 1.3 is 20.8 px.
  const auto size = script("main", std::string(helpers) + R"(
    for (let i = 0; i < 3; i++) press('+', { ctrlKey: true, shiftKey: true });
    await settled(() => document.documentElement.style.fontSize === '20.8px');
    return document.documentElement.style.fontSize;)");
  EXPECT_EQ(size, "20.8px");
  // The page changes its size before the save arrives, so the record needs a wait of its own. Both
  // values are tested together, as one alone could come from an earlier save.
  EXPECT_TRUE(until([&] {
    return settings["scale"] == Json(1.3) && settings["scale_manual"] == true;
  }));
  EXPECT_EQ(settings["scale"], 1.3);
  EXPECT_EQ(settings["scale_manual"], true);
}

TEST_F(FrameWindows, TheFrameAnswersTheCloseHandshake) {
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  // The page has to reply with notes_closed, which the handler files under the window's label.
  ASSERT_TRUE(shell->emit("main", "notes-close", nullptr).has_value());
  ASSERT_TRUE(shell->run_until([&] { return !closed.empty(); }, 60s));
  // Comparing the whole list also catches a second answer that arrived by then.
  EXPECT_EQ(closed, std::vector<std::string>{"main"});
}

TEST_F(FrameWindows, ACloseAskedBeforeThePageListenedIsAnswered) {
  // Marked before the window exists, and no event is sent: the page can only find out by asking
  // notes_close_pending while it starts.
  pending.insert("main");
  open("main");
  ASSERT_TRUE(shell->run_until([&] { return !closed.empty(); }, 60s));
  EXPECT_EQ(closed, std::vector<std::string>{"main"});
}

TEST_F(FrameWindows, ThePaneAtTheLeftEdgeComesBackWithItsWidth) {
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  // The box is measured before the key removes the pane, as there is nothing to measure
  // afterwards. The two frames after its return let the layout finish before the second
  // measurement.
  const auto result = script("main", std::string(helpers) + R"(
    const before = box('navigator');
    press('s');
    const gone = await settled(() => !group('navigator'));
    press('t', { ctrlKey: true, shiftKey: true });
    await settled(() => group('navigator'));
    await frames();
    const after = box('navigator');
    return { gone, left: after.left === before.left, error: Math.abs(after.width - before.width), undoBar: document.querySelector('.undo-bar') === null };)");
  EXPECT_EQ(result["gone"], true) << result;
  EXPECT_EQ(result["left"], true) << result;
  // Half a pixel is allowed for rounding when the widths are shared out again; the left edge must
  // match exactly.
  EXPECT_LE(result["error"].get<double>(), 0.5) << result;
}

TEST_F(FrameWindows, ATabDraggedToTheRightOfAGroupMovesThere) {
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  // The first move goes 2 px across and 1 px down, about 2.2 px, which is too short to count as a
  // drag, so the preview must stay hidden. The second goes to 90% of the Bible group's width at
  // half its height, near enough to the right edge to ask for a place beside the group rather than
  // in it.
  const auto result = script("main", std::string(helpers) + R"(
    const tab = document.querySelector('.pane-tab[data-pane="notes"] .tab-title');
    const from = tab.getBoundingClientRect();
    const target = box('bible');
    const at = (x, y, type) => tab.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, pointerId: 7, isPrimary: true }));
    at(from.left + 5, from.top + 5, 'pointerdown');
    at(from.left + 7, from.top + 6, 'pointermove');
    const short = document.querySelector('.drop-preview').hidden;
    const x = target.left + target.width * 0.9, y = target.top + target.height / 2;
    at(x, y, 'pointermove');
    const preview = document.querySelector('.drop-preview').hidden === false;
    at(x, y, 'pointerup');
    await settled(() => group('notes') && group('notes') !== group('commentary'));
    await frames();
    const bible = box('bible'), notes = box('notes');
    return { short, preview, right: Math.abs(notes.left - bible.right) < 24, own: group('notes') !== group('commentary') };)");
  EXPECT_EQ(result["short"], true) << result;
  EXPECT_EQ(result["preview"], true) << result;
  // Up to 24 px between the two groups still counts as side by side, which leaves room for a
  // divider.
  EXPECT_EQ(result["right"], true) << result;
  EXPECT_EQ(result["own"], true) << result;
}

TEST_F(FrameWindows, ADetachedPaneOpensItsOwnPageAndFollowsTheTheme) {
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  (void)script("main", std::string(helpers) + R"(
    const tab = document.querySelector('.pane-tab[data-pane="commentary"] .tab-title');
    for (const type of ['pointerdown', 'pointerup']) tab.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 3, isPrimary: true }));
    await frames();
    press('o', { ctrlKey: true, shiftKey: true });
    return null;)");
  // The key press is answered through open_pane, which may arrive after the script has returned.
  ASSERT_TRUE(until([&] { return !opened.empty(); }));
  ASSERT_EQ(opened, std::vector<std::string>{"commentary"});
  EXPECT_EQ(
      wait_for("main", "!document.querySelector('.pane-tab[data-pane=\"commentary\"]')"),
      true);
  // Every pane not in the workspace counts as hidden.
  EXPECT_TRUE(until([&] { return settings["hidden"].size() == 12u; }));
  // Five panes start in the workspace and four stay once the commentary leaves, so twelve hidden
  // ones make sixteen panes in all.
  EXPECT_EQ(settings["hidden"].size(), 12u) << settings["hidden"];
  EXPECT_NE(std::find(settings["hidden"].begin(), settings["hidden"].end(), "commentary"),
            settings["hidden"].end());

  // The program opens the pane window; its page holds only that pane.
  open("pane-commentary", "index.html?pane=commentary");
  ASSERT_EQ(
      wait_for("pane-commentary", "document.documentElement.dataset.ready === 'true'"),
      true);
  EXPECT_EQ(
      script(
          "pane-commentary",
          "return [...document.querySelectorAll('.pane-tab')].map(t => t.dataset.pane);"),
      Json::parse(R"(["commentary"])"));
  // The control for the Knowledge base belongs to the main window and must be absent here.
  EXPECT_EQ(script("pane-commentary",
                   "return document.querySelector('[aria-label=\"Knowledge base\"], "
                   "[title^=\"Knowledge base\"]') === null;"),
            true);

  // A theme change in the main window shows in the pane window at its next
  // tick (how soon is the frame benchmark's business, not a test's).
  (void)script("main", std::string(helpers) + "press('l'); return null;");
  // Checked in the main window first, so a failure shows whether the key or the passing on of the
  // theme went wrong.
  EXPECT_EQ(wait_for("main", "document.documentElement.dataset.theme === 'dark'"), true);
  EXPECT_EQ(
      wait_for("pane-commentary", "document.documentElement.dataset.theme === 'dark'"),
      true);

  // A detached window ignores a preset key. The key is handled while it is
  // dispatched, and a preset would be drawn by the next frames.
  (void)script(
      "pane-commentary",
      std::string(helpers) +
          "press('1', { altKey: true, code: 'Digit1' }); await frames(); return null;");
  // A preset would have brought in further tabs; the commentary's must still be the only one.
  EXPECT_EQ(
      script("pane-commentary", "return document.querySelectorAll('.pane-tab').length;"),
      1);
}

TEST_F(FrameWindows, PaneWindowsOpenAtTheLastExitAreReopened) {
  // Changed before the window opens, since the page asks for its settings as it starts. The closed
  // search entry shows that a remembered size alone doesn't reopen a pane.
  settings["windows"] = Json::parse(
      R"({"notes": {"open": true, "x": 100, "y": 80, "width": 700.0, "height": 650.0},
                                        "search": {"open": false, "width": 700.0, "height": 650.0}})");
  open("main");
  ASSERT_EQ(wait_for("main", "document.documentElement.dataset.ready === 'true'"), true);
  // Read without a further wait: the request is expected to have come by the time the page calls
  // itself ready.
  EXPECT_EQ(opened, std::vector<std::string>{"notes"});
}

}  // namespace
