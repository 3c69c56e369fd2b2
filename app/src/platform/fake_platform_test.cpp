/*
 * Drives FakePlatform as pages and the desktop would, then checks what the page logs hold. The
 * fixture opens "main" and "pane-notes" and installs a handler for two commands; tests that need
 * other behaviour put their own handler in its place. Calls and raw messages go in on the test's
 * thread, answers may come from worker threads, and the logs are read after wait() or
 * run_pending() has run the window queue. Workers are joined only in TearDown().
 */
#include "platform/fake_platform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace platform {
namespace {

WindowOptions window(std::string label, std::string page = "index.html") {
  WindowOptions options;
  options.label = std::move(label);
  options.page = std::move(page);
  return options;
}

FileDialog dialog(FileDialogKind kind) {
  FileDialog options;
  options.kind = kind;
  return options;
}

// The permissions are checked against the window that sends the message. "pane-*" covers
// "pane-notes", which may therefore listen but not emit, while a window labelled "other" matches
// no entry and is refused both.
Permissions shell_permissions() {
  return {{ShellCommand::Emit, {"main"}},
          {ShellCommand::Listen, {"main", "pane-*"}},
          {ShellCommand::Unlisten, {"main", "pane-*"}}};
}

// A handler that knows "echo" (answers its arguments) and "count" (sends
// three channel messages from a worker thread, then answers).
bool test_handler(Call& call, std::vector<std::thread>& workers) {
  if (call.command == "echo") {
    // The payload is either raw bytes or JSON. Bytes are answered with their count, so Bytes{1, 2,
    // 3} gives {"bytes": 3}, and a test can tell which of the two forms arrived.
    if (const Bytes* bytes = std::get_if<Bytes>(&call.payload)) {
      call.resolver.resolve(Json{{"bytes", bytes->size()}});
    } else {
      call.resolver.resolve(std::get<Json>(call.payload));
    }
    return true;
  }
  if (call.command == "count") {
    // Needs a JSON object as payload: std::get throws on raw bytes. A missing "progress" becomes
    // null and is left to channel() to judge.
    auto channel = call.channel(std::get<Json>(call.payload).value("progress", Json()));
    if (!channel) {
      call.resolver.reject(channel.error().text());
      // A refused channel still counts as a handled command, because the call has been answered;
      // false would mean that the name is unknown.
      return true;
    }
    // The resolver moves into the thread, so the call stays open after the handler returns. One
    // thread sends 1, 2, 3 and then resolves, which fixes the order the test checks.
    workers.emplace_back(
        [channel = *channel, resolver = std::move(call.resolver)]() mutable {
          for (int i = 1; i <= 3; ++i) channel.send(i);
          resolver.resolve("done");
        });
    return true;
  }
  // False leaves the call unanswered here and leads to the "Command ... not found" failure that
  // the page receives.
  return false;
}

class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.set_ipc_handler([this](Call& call) { return test_handler(call, workers); });
    ASSERT_TRUE(fake.create_window(window("main")).has_value());
    ASSERT_TRUE(
        fake.create_window(window("pane-notes", "index.html?pane=notes")).has_value());
  }
  void TearDown() override {
    // Destroying a thread that was not joined would end the program. Nothing runs the window queue
    // any more at this point, so a test must first wait for calls whose workers need the window
    // thread.
    for (auto& worker : workers) worker.join();
  }

  // Copies the matching messages in the order they arrived. The label must name an open window,
  // since the record is used without a null check.
  std::vector<Json> kinds(std::string_view label, std::string_view kind) {
    std::vector<Json> found;
    for (const Json& message : fake.window(label)->page) {
      if (message["kind"] == kind) found.push_back(message);
    }
    return found;
  }

  std::vector<std::thread> workers;
  // Made on the test's own thread, which thereby becomes the window thread.
  FakePlatform fake{shell_permissions()};
};

TEST_F(FakePlatformTest, CallsAreAnsweredAndUnknownNamesAreNotFound) {
  EXPECT_EQ(fake.wait(fake.invoke("main", "echo", Json{{"a", 1}})),
            Reply::success(Json{{"a", 1}}));
  EXPECT_EQ(fake.wait(fake.invoke("main", "echo", Bytes{1, 2, 3})),
            Reply::success(Json{{"bytes", 3}}));
  // Names match exactly: another case or a trailing space makes a different command, and the
  // failure repeats the name as it was sent.
  for (const char* name : {"Echo", "echo ", "nothing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fake.wait(fake.invoke("main", name)),
              Reply::failure(std::string("Command ") + name + " not found"));
  }
}

TEST_F(FakePlatformTest, ChannelMessagesArriveBeforeTheirReply) {
  const auto call =
      fake.invoke("pane-notes", "count", Json{{"progress", "orvane-channel:7"}});
  EXPECT_EQ(fake.wait(call), Reply::success("done"));
  std::vector<Json> order;
  for (const Json& message : fake.window("pane-notes")->page) {
    // Channel messages carry their content in "message" and replies in "value". Putting both in
    // one list shows their relative order: 1, 2, 3, then "done".
    order.push_back(message["kind"] == "channel" ? message["message"] : message["value"]);
  }
  EXPECT_EQ(order, (std::vector<Json>{1, 2, 3, "done"}));
  EXPECT_TRUE(fake.window("main")->page.empty());

  // A bare number is no channel name, so the handler rejects the call and channel()'s sentence
  // reaches the page as the failure.
  EXPECT_EQ(fake.wait(fake.invoke("main", "count", Json{{"progress", 7}})),
            Reply::failure("the value 7 does not name a channel"));
}

TEST_F(FakePlatformTest, EventsReachOneWindowOrAll) {
  ASSERT_TRUE(fake.emit("pane-notes", "notes-close", nullptr).has_value());
  ASSERT_TRUE(fake.emit(std::nullopt, "notes-changed", nullptr).has_value());
  fake.run_pending();
  const Json close = {{"kind", "event"},
                      {"event", "notes-close"},
                      {"target", "pane-notes"},
                      {"payload", nullptr}};
  // An event sent to all windows has a null target, where one sent to a single window carries its
  // label.
  const Json changed = {{"kind", "event"},
                        {"event", "notes-changed"},
                        {"target", nullptr},
                        {"payload", nullptr}};
  EXPECT_EQ(kinds("pane-notes", "event"), (std::vector<Json>{close, changed}));
  EXPECT_EQ(kinds("main", "event"), (std::vector<Json>{changed}));

  // An unknown label fails in emit() itself, before the queue runs.
  const auto missing = fake.emit("pane-bible", "notes-close", nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "Window pane-bible not found");
}

TEST_F(FakePlatformTest, ShellEventCommandsFollowThePermissionList) {
  ASSERT_TRUE(fake.create_window(window("other")).has_value());
  const auto reply = [&](std::string_view label, Json message) {
    fake.send_from_page(label, message);
    fake.run_pending();
    // Returns a copy of the newest message, which is the answer only because the queue has just
    // run and nothing else was sent to this page.
    return fake.window(label)->page.back();
  };
  // The target names "main" although other windows send this: permission depends on the sender,
  // not on the target.
  const Json listen = {
      {"kind", "listen"}, {"id", 1}, {"event", "notes-close"}, {"target", "main"}};
  EXPECT_EQ(reply("pane-notes", listen)["ok"], true);
  EXPECT_EQ(reply("other", listen)["error"],
            "Command listen not allowed in window other");

  const Json emit = {{"kind", "emit"},
                     {"id", 2},
                     {"event", "books-changed"},
                     {"payload", {{"path", "x"}}}};
  EXPECT_EQ(reply("pane-notes", emit)["error"],
            "Command emit not allowed in window pane-notes");
  fake.send_from_page("main", emit);
  fake.run_pending();
  // "other" gets the event although it may not listen. Exactly one event in each log also shows
  // that the refused emit above delivered nothing.
  EXPECT_EQ(kinds("other", "event").size(), 1u);
  EXPECT_EQ(kinds("pane-notes", "event").size(), 1u);
}

// Every message that carries a number is answered once, whatever is wrong
// with it, so the page's call settles; one nested far too deep is answered
// with the reader's sentence and never walked; a lone surrogate, which a
// page's JSON writer makes of a broken string, reads as U+FFFD.
TEST_F(FakePlatformTest, EveryNumberedMessageIsAnsweredOnce) {
  // The brackets balance, so the text is valid JSON and only its depth can be the reason for
  // refusing it.
  const std::string deep = R"({"kind":"invoke","id":1,"cmd":"echo","args":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}";
  const struct {
    std::string text;
    std::optional<std::uint64_t> id;  // none: no answer can be given
    Json answer;                      // the value, or the error when a string
    bool ok;
  } rows[] = {
      {deep, 1, "The page's message could not be read: recursion limit exceeded", false},
      {R"({"id":2})", 2, "The page's message has no kind", false},
      {R"({"kind":"shout","id":3})", 3, "The page's message is of an unknown kind",
       false},
      {R"({"kind":"invoke","id":4,"cmd":5})", 4, "The page's message has no cmd", false},
      {R"({"kind":"invoke","id":5})", 5, "The page's message has no cmd", false},
      {R"({"kind":"invoke","id":6,"cmd":"echo","bytes":[1,256]})", 6,
       "The page's raw payload is not a list of bytes", false},
      {R"({"kind":"unlisten","id":7})", 7, "The page's message has no event", false},
      {R"({"kind":"invoke","id":8,"cmd":"echo","args":{"text":"a\ud835b"}})", 8,
       Json{{"text", "a\uFFFDb"}}, true},
      {R"({"kind":"invoke","id":9,"cmd":"echo","args":{"text":"\\ud835\ud835\udc00"}})",
       9, Json{{"text", "\\ud835\U0001D400"}}, true},
      {R"({"kind":"invoke","id":10,"cmd":"echo","args":{"x":1,"x":2}})", 10,
       "The page's message could not be read: duplicate field `x`", false},
      {R"({"kind":"invoke","cmd":"echo"})", std::nullopt, nullptr, false},
      {"not JSON", std::nullopt, nullptr, false},
      {R"({"kind":"invoke","id":11,"id":12,"cmd":"echo","args":{"x":1,"x":2}})",
       std::nullopt, nullptr, false},
  };
  for (const auto& row : rows) {
    // Cut short because the deep row is more than 200000 characters long.
    SCOPED_TRACE(row.text.substr(0, 80));
    // The log grows from row to row, so each row is judged by how much it adds.
    const std::size_t before = fake.window("main")->page.size();
    fake.send_text_from_page("main", row.text);
    fake.run_pending();
    const auto& page = fake.window("main")->page;
    if (!row.id) {
      EXPECT_EQ(page.size(), before);
      continue;
    }
    // Stops the test here if no answer came; back() would otherwise show the reply to an earlier
    // row.
    ASSERT_EQ(page.size(), before + 1);
    const Json& reply = page.back();
    EXPECT_EQ(reply["id"], *row.id);
    EXPECT_EQ(reply["ok"], row.ok);
    EXPECT_EQ(reply[row.ok ? "value" : "error"], row.answer);
  }
}

TEST_F(FakePlatformTest, AReplyToAReloadedPageIsDropped) {
  Resolver* kept = nullptr;
  std::optional<Resolver> held;
  fake.set_ipc_handler([&](Call& call) {
    // Taking the resolver out of the call keeps it unanswered after the handler returns, so the
    // test can choose the moment of the reply.
    held.emplace(std::move(call.resolver));
    kept = &*held;
    return true;
  });
  fake.invoke("main", "slow");
  // The handler has already run inside invoke(), without a turn of the queue.
  ASSERT_NE(kept, nullptr);
  fake.reload("main");
  // The label is the same as before the reload, yet the reply belongs to the old page and must not
  // show up in the new one's log.
  kept->resolve("late");
  fake.run_pending();
  EXPECT_TRUE(kinds("main", "reply").empty());
}

TEST_F(FakePlatformTest, CloseRequestsGoToTheHandlerAndWindowsStay) {
  std::vector<std::string> closing;
  fake.set_window_event_handler([&](const std::string& label, const WindowEvent& event) {
    if (std::holds_alternative<window_event::CloseRequested>(event))
      closing.push_back(label);
  });
  ASSERT_TRUE(fake.request_close("pane-notes").has_value());
  EXPECT_EQ(closing, (std::vector<std::string>{"pane-notes"}));
  // A close request only informs the handler; the window goes when destroy() is called.
  EXPECT_TRUE(fake.has_window("pane-notes"));
  ASSERT_TRUE(fake.destroy("pane-notes").has_value());
  ASSERT_TRUE(fake.destroy("main").has_value());
  EXPECT_EQ(fake.windows(), std::vector<std::string>{});
  // The test never calls exit(): destroying the last window sets the status.
  EXPECT_EQ(fake.exit_status, 0);
}

// A worker's window calls wait for the window thread, which keeps running
// the queue (here: inside wait()).
TEST_F(FakePlatformTest, WorkersReachWindowsThroughTheQueue) {
  Monitor monitor;
  monitor.name = "screen";
  monitor.size = {3840, 2160};
  monitor.work_size = {3840, 2100};
  monitor.scale = 2;
  fake.set_monitors({monitor});
  fake.set_ipc_handler([&](Call& call) {
    workers.emplace_back(
        [this, label = call.window, resolver = std::move(call.resolver)]() mutable {
          // Two things can be absent: the result itself, when the query fails, and the monitor
          // inside it, when the window is on none.
          const auto monitor = fake.current_monitor(label);
          if (!monitor || !*monitor) return resolver.reject("no monitor");
          // Physical width divided by scale gives the logical width: 3840 / 2 = 1920.
          resolver.resolve((*monitor)->size.width / (*monitor)->scale);
        });
    return true;
  });
  // Opened after the monitors are set, unlike the fixture's windows.
  ASSERT_TRUE(fake.create_window(window("pane-bible")).has_value());
  EXPECT_EQ(fake.wait(fake.invoke("pane-bible", "screen_width")), Reply::success(1920.0));
}

TEST_F(FakePlatformTest, DialogsAnswerFromTheScriptAndWaitOnlyOffTheWindowThread) {
  fake.dialog_answers.push_back(std::vector<std::filesystem::path>{"/a", "/b"});
  std::optional<Result<std::vector<std::filesystem::path>>> answer;
  std::thread worker(
      [&] { answer = wait_for_file_dialog(fake, dialog(FileDialogKind::OpenFiles)); });
  while (!answer) fake.run_pending();
  worker.join();
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, (std::vector<std::filesystem::path>{"/a", "/b"}));

  // This thread runs the queue, so waiting on it would block the very work it waits for. The call
  // is refused before a dialog is shown, which is why the count below stays at 1.
  const auto here = wait_for_file_dialog(fake, dialog(FileDialogKind::Folder));
  ASSERT_FALSE(here.has_value());
  EXPECT_EQ(here.error().text(), "A file dialog cannot be awaited on the window thread");
  EXPECT_EQ(fake.dialogs_shown.size(), 1u);
}

}  // namespace
}  // namespace platform
