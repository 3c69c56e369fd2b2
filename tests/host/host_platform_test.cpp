/*
 * Tests the fake desktop by playing both of its sides at once: the program, which calls the
 * platform's methods, and the browser pages, which connect sockets and send messages. Each test
 * that needs a platform builds its own Desktop, so windows, logs and queues are not carried from
 * one test to the next. No test calls run(); the test's thread is the window thread, and
 * run_pending() does the loop's waiting work at a chosen moment. What a test checks before that
 * call happened inside the platform's methods, and what it checks after may have been delivered by
 * the loop. Results are read from the recording sockets, from callbacks and from the platform's
 * JSON records.
 */
#include "host_platform.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "context/context.h"
#include "test_commands.h"

namespace test_host {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

// A page's socket that keeps what it was sent.
class RecordingSocket final : public PageSocket {
 public:
  // Keeps the message as parsed JSON, in arrival order, so that tests compare values and not the
  // spacing of the text.
  void send_text(const std::string& text) override {
    received.push_back(Json::parse(text));
  }
  void close(std::uint16_t code, const std::string& reason) override {
    // A second close would overwrite the first, so tests see the latest code and reason.
    closed = std::make_pair(code, reason);
  }

  std::vector<Json> received;
  // Empty for as long as the platform has not closed the socket, which is how a test tells a live
  // page from an ended one.
  std::optional<std::pair<std::uint16_t, std::string>> closed;
};

// Runs whatever is ready on the default main context, including work that this work queues, and
// returns when nothing more is ready. FALSE makes each iteration return at once instead of
// blocking, so a test with nothing queued does not hang. It does not wait for a timer that is not
// yet due.
void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Makes a monitor whose work area is the whole monitor, so a maximised window is expected to have
// exactly the monitor's position and size.
platform::Monitor monitor(std::string name, PhysicalPosition at, PhysicalSize size,
                          double scale = 1) {
  platform::Monitor answer;
  answer.name = std::move(name);
  answer.position = answer.work_position = at;
  answer.size = answer.work_size = size;
  answer.scale = scale;
  return answer;
}

platform::WindowOptions window(std::string label, double width = 800,
                               double height = 600) {
  platform::WindowOptions options;
  options.label = std::move(label);
  options.inner_size = {width, height};
  return options;
}

// One desktop with its pages, by default with a single 1920 by 1080 monitor at the origin. The
// platform is built in the initialiser list because it can be neither copied nor assigned later,
// hence the lambda that fills the options in place.
struct Desktop {
  explicit Desktop(std::vector<platform::Monitor> monitors = {monitor("ONE", {0, 0},
                                                                      {1920, 1080})})
      : platform([&] {
          HostOptions options;
          options.permissions = context::permissions();
          options.monitors = std::move(monitors);
          return options;
        }()) {}

  // Connects a recording page for `label`.
  std::pair<std::shared_ptr<platform::PageLink>, std::shared_ptr<RecordingSocket>> page(
      const std::string& label) {
    auto socket = std::make_shared<RecordingSocket>();
    auto link = platform.connect(label, socket);
    // A method that returns a value cannot use ASSERT_TRUE, so a refused connection is recorded as
    // a failure and the caller gets a null link with the socket.
    EXPECT_TRUE(link) << link.error().text();
    return {link ? *link : nullptr, socket};
  }

  // Sends a call as a page would, as JSON text through receive(). The reply carries the same id
  // and is looked for after run_pending().
  void invoke(const std::shared_ptr<platform::PageLink>& link, std::uint64_t id,
              std::string_view command, Json args = Json::object()) {
    platform.receive(
        link,
        Json{{"kind", "invoke"}, {"id", id}, {"cmd", command}, {"args", args}}.dump());
  }

  HostPlatform platform;
};

// Leaves out messages of other kinds, such as events, so that a test of calls compares only the
// answers, in the order they were sent.
Json replies(const RecordingSocket& socket) {
  Json answer = Json::array();
  for (const Json& message : socket.received) {
    if (message["kind"] == "reply") answer.push_back(message);
  }
  return answer;
}

TEST(HostPlatform, AnswersCallsThroughTheRouterAndLogsThem) {
  Desktop desktop;
  desktop.platform.set_ipc_handler(test_commands(desktop.platform));
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  auto [link, socket] = desktop.page("main");
  desktop.invoke(link, 1, "test_echo", {{"value", "jn 3 16"}});
  desktop.invoke(link, 2, "nope");
  // This text has no id to answer to, so the page gets no reply: two replies are expected below,
  // but three logged calls.
  desktop.platform.receive(link, "not a message");
  run_pending();

  EXPECT_EQ(replies(*socket),
            Json::parse(R"([{"kind":"reply","id":1,"ok":true,"value":"jn 3 16"},
                            {"kind":"reply","id":2,"ok":false,"error":"Command nope not found"}])"));
  const Json calls = desktop.platform.log().to_json()["calls"];
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["window"], "main");
  EXPECT_EQ(calls[0]["command"], "test_echo");
  EXPECT_EQ(calls[0]["args"], Json({{"value", "jn 3 16"}}));
  EXPECT_EQ(calls[0]["answer"], Json::parse(R"({"ok":true,"value":"jn 3 16"})"));
  EXPECT_EQ(calls[1]["answer"],
            Json::parse(R"({"ok":false,"error":"Command nope not found"})"));
  EXPECT_EQ(calls[2]["kind"], "invalid");
  // Only the start is compared, since the rest is the reader's own account of what was wrong with
  // the text.
  EXPECT_TRUE(calls[2]["error"].get<std::string>().starts_with(
      "The page's message could not be read: "));
}

// A message nested far deeper than any JSON the program reads: answered
// with the reader's sentence, and logged without its value, so that the
// log can still be written.
TEST(HostPlatform, ADeepMessageIsAnsweredAndLoggedWithoutItsValue) {
  Desktop desktop;
  desktop.platform.set_ipc_handler(test_commands(desktop.platform));
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  auto [link, socket] = desktop.page("main");
  // The id stands before the nested arrays, and the reply is expected to carry it although the
  // message as a whole cannot be read.
  desktop.platform.receive(link, R"({"kind":"invoke","id":9,"cmd":"test_echo","args":)" +
                                     std::string(100000, '[') + std::string(100000, ']') +
                                     "}");
  run_pending();
  const std::string sentence =
      "The page's message could not be read: recursion limit exceeded";
  EXPECT_EQ(replies(*socket),
            (Json::array(
                {{{"kind", "reply"}, {"id", 9}, {"ok", false}, {"error", sentence}}})));
  const Json calls = desktop.platform.log().to_json()["calls"];
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["kind"], "invalid");
  EXPECT_EQ(calls[0]["id"], 9);
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(calls[0]["answer"], (Json{{"ok", false}, {"error", sentence}}));
  EXPECT_FALSE(desktop.platform.log().to_json().dump().empty());
}

TEST(HostPlatform, RefusesPagesOfNoWindowAndAfterTheExit) {
  Desktop desktop;
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  auto missing =
      desktop.platform.connect("pane-notes", std::make_shared<RecordingSocket>());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Window pane-notes not found");

  auto [link, socket] = desktop.page("main");
  // Starts at a value that exit(3) cannot produce, so the check below also proves that the
  // callback ran.
  int exited = -1;
  desktop.platform.on_exit([&](int status) { exited = status; });
  desktop.platform.exit(3);
  run_pending();
  EXPECT_EQ(exited, 3);
  EXPECT_EQ(desktop.platform.exit_status(), 3);
  ASSERT_TRUE(socket->closed);
  // 1001 is the WebSocket code for an endpoint that is going away; a destroyed window closes its
  // page with 1000 instead.
  EXPECT_EQ(socket->closed->first, 1001);
  auto late = desktop.platform.connect("main", std::make_shared<RecordingSocket>());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "The program has exited");
}

TEST(HostPlatform, ANewPageReplacesTheOldOneWhoseRepliesAreDropped) {
  Desktop desktop;
  desktop.platform.set_ipc_handler(test_commands(desktop.platform));
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  auto [old_link, old_socket] = desktop.page("main");
  desktop.invoke(old_link, 1, "test_echo", {{"value", 1}});
  // The loop must not run between the first call and this connection. The first call has been
  // received but its reply is not yet delivered, and that is the case under test; a run_pending()
  // here could let the reply reach the old socket.
  auto [new_link, new_socket] = desktop.page("main");
  // The same id as the old page's call, on purpose: ids belong to a page, so the new page must get
  // the value 2 and never the old call's 1.
  desktop.invoke(new_link, 1, "test_echo", {{"value", 2}});
  run_pending();

  ASSERT_TRUE(old_socket->closed);
  EXPECT_EQ(old_socket->closed->first, 1001);
  EXPECT_TRUE(old_socket->received.empty());
  EXPECT_EQ(replies(*new_socket),
            Json::parse(R"([{"kind":"reply","id":1,"ok":true,"value":2}])"));
  // Both calls were answered by the program, whatever became of the pages.
  const Json log = desktop.platform.log().to_json();
  // The log is held in a variable because looping directly over a part of a temporary could leave
  // the loop reading a destroyed object.
  for (const Json& call : log["calls"]) {
    EXPECT_TRUE(call["answer"]["ok"].get<bool>());
  }
}

TEST(HostPlatform, EventsReachOnlyTheirWindowOrEveryWindow) {
  Desktop desktop;
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  ASSERT_TRUE(desktop.platform.create_window(window("pane-notes")));
  ASSERT_TRUE(desktop.platform.create_window(window("pane-search")));  // no page yet
  auto [main_link, main_socket] = desktop.page("main");
  auto [notes_link, notes_socket] = desktop.page("pane-notes");
  ASSERT_TRUE(desktop.platform.emit("pane-notes", "notes-close", nullptr));
  ASSERT_TRUE(desktop.platform.emit(std::nullopt, "books-changed", {{"path", "/x"}}));
  // A label with no window is an error, while a window without a page is not: the event to every
  // window succeeds although pane-search has nothing connected.
  const auto unknown = desktop.platform.emit("pane-gone", "notes-close", nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Window pane-gone not found");
  run_pending();

  EXPECT_EQ(Json(main_socket->received), Json::parse(R"([
      {"kind":"event","event":"books-changed","target":null,"payload":{"path":"/x"}}])"));
  EXPECT_EQ(Json(notes_socket->received), Json::parse(R"([
      {"kind":"event","event":"notes-close","target":"pane-notes","payload":null},
      {"kind":"event","event":"books-changed","target":null,"payload":{"path":"/x"}}])"));
  const Json events = desktop.platform.log().to_json()["events"];
  // The failed emit leaves no record, and "reached" names only windows whose page could be sent
  // the event, so pane-search is missing from the second one.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["reached"], Json::parse(R"(["pane-notes"])"));
  EXPECT_EQ(events[1]["reached"], Json::parse(R"(["main","pane-notes"])"));
}

TEST(HostPlatform, AnswersGeometryRequestsWithEventsAfterTheCall) {
  Desktop desktop({monitor("LEFT", {0, 0}, {1920, 1080}),
                   monitor("RIGHT", {1920, 0}, {2560, 1440}, 2)});
  std::vector<std::string> seen;
  desktop.platform.set_window_event_handler(
      [&](const std::string& label, const platform::WindowEvent& event) {
        seen.push_back(label + " " + to_json(event).dump());
      });
  platform::WindowOptions options = window("main", 1000, 500);
  options.min_inner_size = platform::LogicalSize{640, 480};
  // The window starts hidden, so that the show() at the end of the test has a focus change to
  // report.
  options.visible = false;
  ASSERT_TRUE(desktop.platform.create_window(options));
  ASSERT_TRUE(
      desktop.platform.set_inner_size("main", {600, 400}));  // held to the minimum
  // Centring uses the size already held to the minimum: (1920 - 640) / 2 = 640 and (1080 - 480) /
  // 2 = 300, the position expected below.
  ASSERT_TRUE(desktop.platform.center("main"));
  EXPECT_TRUE(seen.empty()) << "events came inside the calls";
  run_pending();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(main {"kind":"resized","width":640,"height":480})",
                      R"(main {"kind":"moved","x":640,"y":300})"}));

  // Mostly on the right-hand monitor: that is its monitor.
  seen.clear();
  // The monitors meet at x = 1920. A window at least 640 wide that starts at 1700 has 220 pixels
  // on the left one and 420 or more on the right one. The new position can be asked for at once;
  // only its event waits for the loop.
  ASSERT_TRUE(desktop.platform.set_position("main", {1700, 100}));
  auto current = desktop.platform.current_monitor("main");
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->name, "RIGHT");
  // Off every monitor: the nearest.
  ASSERT_TRUE(desktop.platform.set_position("main", {-5000, 200}));
  current = desktop.platform.current_monitor("main");
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->name, "LEFT");

  // Moved wholly onto the right-hand monitor first, because maximising fills the monitor the
  // window is on: hence 2560 by 1440 at (1920, 0), in physical pixels despite the scale of 2.
  ASSERT_TRUE(desktop.platform.set_position("main", {2000, 10}));
  ASSERT_TRUE(desktop.platform.maximize("main"));
  EXPECT_EQ(desktop.platform.is_maximized("main"), true);
  EXPECT_EQ(desktop.platform.inner_size("main"), (PhysicalSize{2560, 1440}));
  EXPECT_EQ(desktop.platform.outer_position("main"), (PhysicalPosition{1920, 0}));

  ASSERT_TRUE(desktop.platform.show("main"));
  run_pending();
  // The moves and the maximise above have queued events too, so only the last one is compared: the
  // focus that show() brings.
  EXPECT_EQ(seen.back(), R"(main {"kind":"focused","focused":true})");
}

TEST(HostPlatform, DialogsAnswerFromTheQueueThenCancel) {
  Desktop desktop;
  desktop.platform.queue_dialog_answer(
      std::vector<std::filesystem::path>{"/a/one", "/a/two"});
  desktop.platform.queue_dialog_answer(fail("The portal is not running"));
  std::vector<std::string> answers;
  // Three dialogs against two queued answers: the first gets the paths, the second the failure,
  // and the third finds the queue empty.
  for (int i = 0; i < 3; ++i) {
    platform::FileDialog dialog;
    dialog.kind = platform::FileDialogKind::Folder;
    dialog.title = "Choose " + std::to_string(i);
    // The callback refers to the local list of answers, so run_pending() must deliver the answers
    // before the test returns.
    desktop.platform.show_file_dialog(dialog, [&](DialogAnswer answer) {
      if (!answer) {
        answers.push_back("error " + answer.error().text());
        return;
      }
      std::string paths;
      // A cancelled dialog is a success with no paths and gives an empty string, which keeps it
      // distinct from a failure, marked with "error".
      for (const auto& path : *answer) paths += path.string() + ";";
      answers.push_back(paths);
    });
  }
  run_pending();
  EXPECT_EQ(answers, (std::vector<std::string>{"/a/one;/a/two;",
                                               "error The portal is not running", ""}));
  const Json shown = desktop.platform.desktop_json()["dialogs"];
  EXPECT_EQ(shown["queued"], 0);
  ASSERT_EQ(shown["shown"].size(), 3u);
  EXPECT_EQ(shown["shown"][1]["kind"], "folder");
  EXPECT_EQ(shown["shown"][1]["title"], "Choose 1");
  EXPECT_EQ(shown["shown"][1]["answer"],
            Json::parse(R"({"error":"The portal is not running"})"));
  // A cancelled dialog is still recorded as shown, with an empty list as its answer.
  EXPECT_EQ(shown["shown"][2]["answer"], Json::array());
}

TEST(HostPlatform, ACloseWithoutHandlerDestroysAndTheLastWindowEndsTheProgram) {
  Desktop desktop;
  ASSERT_TRUE(desktop.platform.create_window(window("main")));
  ASSERT_TRUE(desktop.platform.create_window(window("pane-notes")));
  auto [main_link, main_socket] = desktop.page("main");
  auto [notes_link, notes_socket] = desktop.page("pane-notes");
  ASSERT_TRUE(desktop.platform.print("pane-notes"));
  EXPECT_EQ(desktop.platform.print("pane-gone").error().text(),
            "Window pane-gone not found");

  // With no window-event handler set, the window is destroyed within the call, so the checks that
  // follow need no run_pending().
  ASSERT_TRUE(desktop.platform.request_close("pane-notes"));
  EXPECT_EQ(notes_socket->closed,
            std::make_pair(std::uint16_t{1000}, std::string("The window was destroyed")));
  // "main" is still open, so the program goes on; destroying that last window then gives the exit
  // status 0.
  EXPECT_FALSE(desktop.platform.exit_status());
  ASSERT_TRUE(desktop.platform.request_close("main"));
  EXPECT_EQ(desktop.platform.exit_status(), 0);
  const Json state = desktop.platform.desktop_json();
  EXPECT_EQ(state["destroyed"], Json::parse(R"(["pane-notes","main"])"));
  EXPECT_EQ(state["printed"][0]["window"], "pane-notes");
  // A destroyed window's label is forgotten, so a second request fails like one for a window that
  // never existed.
  EXPECT_EQ(desktop.platform.request_close("main").error().text(),
            "Window main not found");
}

TEST(HostPlatform, ReadsWindowEventsAndMonitorsFromJson) {
  const char* good[] = {
      R"({"kind":"resized","width":1400,"height":1000})",
      R"({"kind":"moved","x":-1920,"y":40})",
      R"({"kind":"close-requested"})",
      R"({"kind":"focused","focused":false})",
      R"({"kind":"scale-factor-changed","scale":2.0,"width":2800,"height":2000})",
      R"({"kind":"theme-changed","dark":true})",
      R"({"kind":"page-stopped"})",
  };
  for (const char* text : good) {
    SCOPED_TRACE(text);
    const auto event = window_event_from_json(Json::parse(text));
    ASSERT_TRUE(event) << event.error().text();
    // Reading and writing back must give the same JSON, so a member that either direction drops or
    // renames shows up here.
    EXPECT_EQ(to_json(*event), Json::parse(text));
  }
  // One case for each kind of refusal: a number out of range, a fraction, an unknown kind and a
  // missing member. The sentences are compared whole, so rewording one in the platform means
  // changing it here. Negative positions are valid, as the -1920 above shows; negative sizes are
  // not.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"kind":"resized","width":-1,"height":10})",
       "width is not a size: invalid value: integer `-1`, expected u32"},
      {R"({"kind":"moved","x":1.5,"y":0})", "x must be a whole number"},
      {R"({"kind":"shaken"})", "Unknown window event kind: shaken"},
      {R"({"kind":"focused"})", "focused is missing"},
  };
  for (const auto& [text, sentence] : bad) {
    SCOPED_TRACE(text);
    const auto event = window_event_from_json(Json::parse(text));
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().text(), sentence);
  }

  const auto read = monitor_from_json(Json::parse(
      R"({"name":"DP-1","position":{"x":1920,"y":0},"size":{"width":2560,"height":1440},"scale":2})"));
  ASSERT_TRUE(read) << read.error().text();
  // The JSON names no work area, so it must be taken from the monitor's own position, not from the
  // origin.
  EXPECT_EQ(read->work_position, (PhysicalPosition{1920, 0}));
  EXPECT_EQ(read->work_size, (PhysicalSize{2560, 1440}));
  // The size is valid here, so that the scale of 0 is what gets refused.
  EXPECT_EQ(monitor_from_json(Json::parse(R"({"size":{"width":1,"height":1},"scale":0})"))
                .error()
                .text(),
            "A monitor's scale must be above 0");
}

}  // namespace
}  // namespace test_host
