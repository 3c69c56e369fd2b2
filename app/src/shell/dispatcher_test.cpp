#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/testing_internal.h"

namespace shell {
namespace {

using platform::Reply;
using testing::ShellTest;

// A value of the right JSON form for an argument type.
Json valid_value(const ArgSpec& spec) {
  switch (spec.type) {
    case ArgType::Text:
      return "x";
    case ArgType::Boolean:
      return true;
    case ArgType::U32:
      return 1;
    case ArgType::Any:
      return Json::object();
    case ArgType::VerseRef:
      return Json{{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}};
    case ArgType::Channel:
      return std::string(platform::Channel::prefix) + "1";
    case ArgType::Record:
      // A search query takes defaults for what it lacks; study requests
      // and the words to check spelling of are lists; a study document
      // needs its title and rows.
      if (spec.key == "requests" || spec.key == "words") return Json::array();
      if (spec.key == "document") return Json{{"title", "x"}, {"rows", {{"x"}}}};
      return Json::object();
  }
  return nullptr;
}

// A value of the wrong JSON form, and the start of its reason.
std::pair<Json, std::string> wrong_value(const ArgSpec& spec) {
  switch (spec.type) {
    case ArgType::Text:
      return {5, "invalid type: integer `5`, expected a string"};
    case ArgType::Boolean:
      return {"yes", "invalid type: string \"yes\", expected a boolean"};
    case ArgType::U32:
      return {"3", "invalid type: string \"3\", expected u32"};
    case ArgType::VerseRef:
      return {"GEN 1:1", "invalid type: string \"GEN 1:1\""};
    case ArgType::Record:
      return {5, "invalid type: integer `5`"};
    default:
      return {nullptr, ""};
  }
}

bool argument_failure(const Reply& reply) {
  return !reply.ok && reply.value.is_string() &&
         reply.value.get<std::string>().starts_with("invalid args");
}

class Dispatching : public ShellTest {
 protected:
  // The payload with every argument of `row` before `upto` valid.
  static Json valid_before(const Command& row, std::size_t upto) {
    Json payload = Json::object();
    for (std::size_t i = 0; i < upto; ++i)
      payload[row.args[i].key] = valid_value(row.args[i]);
    return payload;
  }
};

// Every row of the program's table reads its arguments by the same rules;
// the first argument that fails, in the row's order, decides the answer.
TEST_F(Dispatching, EveryCommandReadsItsArgumentsByTheRules) {
  // The commands run after their arguments were read: keep them from showing
  // dialogs or starting programs.
  environment_["ORVANE_TEST_PICK"] = "";
  start();
  for (const Command& row : command_table()) {
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      const ArgSpec& spec = row.args[i];
      SCOPED_TRACE(row.name + " " + std::string(spec.key));
      const std::string prefix = invalid_args(spec.key, row.name, "");

      Json missing = valid_before(row, i);
      const Reply absent = call(row.name, missing);
      missing[spec.key] = nullptr;
      const Reply null = call(row.name, missing);
      if (spec.optional) {
        EXPECT_FALSE(argument_failure(absent)) << absent.value;
        EXPECT_FALSE(argument_failure(null)) << null.value;
      } else {
        EXPECT_EQ(absent,
                  Reply::failure(prefix + "command " + row.name +
                                 " missing required key " + std::string(spec.key)));
        if (spec.type == ArgType::Channel) {
          // The platform's own sentence for what names no channel.
          EXPECT_EQ(null, Reply::failure("the value null does not name a channel"));
        } else if (spec.type != ArgType::Any) {
          EXPECT_TRUE(
              null.value.get<std::string>().starts_with(prefix + "invalid type: null"))
              << null.value;
        }
      }

      const auto [wrong, reason] = wrong_value(spec);
      if (!reason.empty()) {
        Json payload = valid_before(row, i);
        payload[spec.key] = wrong;
        // A later argument missing too: the earlier one still decides.
        const Reply answer = call(row.name, payload);
        ASSERT_TRUE(answer.value.is_string());
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(prefix + reason))
            << answer.value;
      }
      if (spec.type == ArgType::U32) {
        for (const Json& out_of_range : {Json(-1), Json(4294967296ull)}) {
          Json payload = valid_before(row, i);
          payload[spec.key] = out_of_range;
          EXPECT_EQ(call(row.name, payload),
                    Reply::failure(prefix + "invalid value: integer `" +
                                   out_of_range.dump() + "`, expected u32"));
        }
      }
    }
    SCOPED_TRACE(row.name + " with every argument and an extra key");
    Json payload = valid_before(row, row.args.size());
    payload["extra"] = "ignored";
    EXPECT_FALSE(argument_failure(call(row.name, payload)));
  }
}

TEST_F(Dispatching, NamesMatchExactly) {
  start();
  for (const std::string name :
       {"Parse_reference", "parse_reference ", "PARSE_REFERENCE", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, Json{{"text", "John 3:16"}}),
              Reply::failure("Command " + name + " not found"));
  }
  EXPECT_TRUE(call("parse_reference", Json{{"text", "John 3:16"}}).ok);
}

TEST_F(Dispatching, ARawBytesPayloadFailsTheFirstArgument) {
  start();
  const Reply answer =
      fake_->wait(fake_->invoke("main", "read_chapter", platform::Bytes{1, 2}));
  EXPECT_EQ(answer,
            Reply::failure("invalid args `key` for command `read_chapter`: command "
                           "read_chapter expected a value for key key but the IPC call "
                           "used a bytes payload"));
  // A command without arguments does not look at the payload.
  EXPECT_TRUE(
      fake_->wait(fake_->invoke("main", "startup_elapsed", platform::Bytes{1})).ok);
}

TEST_F(Dispatching, TheExportFlagIsReadInItsMixedCaseFormOnly) {
  start();
  EXPECT_EQ(
      call("export_search", Json{{"text", "a"}, {"tab_separated", true}}),
      Reply::failure("invalid args `tabSeparated` for command `export_search`: command "
                     "export_search missing required key tabSeparated"));
}

TEST_F(Dispatching, BothBookAndChapterMissingReportBook) {
  start();
  EXPECT_EQ(call("read_chapter", Json{{"key", "k"}}),
            Reply::failure(
                "invalid args `book` for command `read_chapter`: command read_chapter "
                "missing required key book"));
}

// A call made straight to the dispatcher, answered into `replies`.
platform::Call direct_call(std::string command, Json payload,
                           std::vector<Reply>& replies) {
  return platform::Call{
      "main", std::move(command), std::move(payload),
      platform::Resolver([&replies](Reply reply) { replies.push_back(reply); }), nullptr};
}

TEST_F(Dispatching, SyncAnswersBeforeReturningAndAsyncAfter) {
  std::atomic<bool> release = false;
  const auto waiting = [&release](Invocation&) -> Result<Json> {
    while (!release) std::this_thread::yield();
    return Json("done");
  };
  Application& app = start({Command{"wait_async", Kind::Async, {}, waiting},
                            Command{"wait_blocking", Kind::Blocking, {}, waiting}});
  std::vector<Reply> sync_replies;
  auto sync = direct_call("parse_reference", Json{{"text", "Gen 1:1"}}, sync_replies);
  ASSERT_TRUE(app.dispatcher()(sync));
  EXPECT_EQ(sync_replies.size(), 1u);

  for (const char* name : {"wait_async", "wait_blocking"}) {
    SCOPED_TRACE(name);
    release = false;
    std::vector<Reply> replies;
    auto later = direct_call(name, Json::object(), replies);
    ASSERT_TRUE(app.dispatcher()(later));
    EXPECT_TRUE(replies.empty());
    release = true;
    app.runtime().wait_idle();
    EXPECT_EQ(replies, std::vector<Reply>{Reply::success("done")});
  }
  std::vector<Reply> unknown;
  auto nope = direct_call("nope", Json::object(), unknown);
  EXPECT_FALSE(app.dispatcher()(nope));
  EXPECT_TRUE(nope.resolver.pending());
}

// Async arguments are read inside the task, after the dispatcher returned.
TEST_F(Dispatching, AnAsyncArgumentFailureIsAnsweredByItsTask) {
  Application& app = start({Command{
      "needs_text",
      Kind::Blocking,
      {{"text", ArgType::Text}},
      [](Invocation& call) -> Result<Json> { return Json(call.args.text("text")); }}});
  std::vector<Reply> replies;
  auto bad = direct_call("needs_text", Json{{"text", 1}}, replies);
  ASSERT_TRUE(app.dispatcher()(bad));
  app.runtime().wait_idle();
  EXPECT_EQ(replies,
            std::vector<Reply>{Reply::failure(
                "invalid args `text` for command `needs_text`: invalid type: integer "
                "`1`, expected a string")});
}

// A command that throws answers once with a sentence; the settings lock it
// held is poisoned and later commands answer the poisoned-lock sentence.
TEST_F(Dispatching, AFailureInsideAnswersOnceAndPoisonsTheLockItHeld) {
  const auto failing = [](Invocation& call) -> Result<Json> {
    const auto store = TRY(call.state<state::Store>("store"));
    auto shared = TRY(store->current.lock());
    shared->settings.theme = "dark";  // half done
    throw std::runtime_error("the disk is on fire");
  };
  Application& app =
      start({Command{"fail_sync", Kind::Sync, {}, failing},
             Command{"fail_async", Kind::Async, {}, [](Invocation&) -> Result<Json> {
                       throw 7;
                     }}});
  std::vector<Reply> replies;
  auto first = direct_call("fail_sync", Json::object(), replies);
  ASSERT_TRUE(app.dispatcher()(first));
  EXPECT_EQ(replies, std::vector<Reply>{Reply::failure(
                         "Command fail_sync failed inside: the disk is on fire")});

  replies.clear();
  auto second = direct_call("fail_async", Json::object(), replies);
  ASSERT_TRUE(app.dispatcher()(second));
  app.runtime().wait_idle();
  EXPECT_EQ(replies,
            std::vector<Reply>{Reply::failure("Command fail_async failed inside")});

  for (const char* command : {"load_settings", "preferences_info", "set_downloads_folder",
                              "save_settings", "set_builtin_visibility"}) {
    SCOPED_TRACE(command);
    const Json args{{"settings", Json::object()}, {"id", "kjv"}, {"visible", true}};
    EXPECT_EQ(call(command, args), Reply::failure(std::string(locking::poisoned_lock)));
  }
  // The module library's lock is another lock.
  EXPECT_TRUE(call("module_catalog").ok);
}

TEST_F(Dispatching, AStateNobodyRegisteredIsNamed) {
  start({}, false);
  ASSERT_TRUE(fake_->create_window(testing::window_named("main")));
  EXPECT_EQ(call("load_settings"),
            Reply::failure("state `store` of command `load_settings` is not registered"));
  EXPECT_EQ(
      call("read_chapter", Json{{"key", "k"}, {"book", "GEN"}, {"chapter", 1}}),
      Reply::failure("state `modules` of command `read_chapter` is not registered"));
  // Started is registered when the application is built.
  EXPECT_TRUE(call("startup_elapsed").ok);
}

}  // namespace
}  // namespace shell
