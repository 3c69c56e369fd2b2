// The study assistant's command through the dispatcher over the fake
// desktop, against the stand-in's chat APIs and the stand-in `claude`.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assistant/state.h"
#include "assistant/store.h"
#include "assistant/testing_internal.h"
#include "assistant/work.h"
#include "http/testing_internal.h"
#include "shell/testing_internal.h"

namespace shell {
namespace {

using platform::Reply;
namespace fs = std::filesystem;

constexpr std::string_view openai_key = "sk-proj-TESTkey0penai";
constexpr std::string_view anthropic_key = "sk-ant-TESTkeyAnthropic";

std::string key_of(std::string_view company) {
  return std::string(company == "anthropic" ? anthropic_key : openai_key);
}

// A route of the stand-in's chat API for `company`.
Json api_route(std::string_view company, Json api) {
  api["company"] = company;
  if (!api.contains("key")) api["key"] = key_of(company);
  const bool models = api.value("kind", "chat") == "models";
  const std::string host =
      company == "anthropic" ? "api.anthropic.test" : "api.openai.test";
  std::string path = models                   ? "/v1/models"
                     : company == "anthropic" ? "/v1/messages"
                                              : "/v1/chat/completions";
  if (models && company == "anthropic") path += "?limit=1000";
  return Json{{"host", host},
              {"path", path},
              {"method", models ? "GET" : "POST"},
              {"api", std::move(api)}};
}

Json connection(bool enabled, bool acknowledged, std::string mode = "key",
                std::string model = "gpt-5.4-mini") {
  return Json{{"acknowledged", acknowledged},
              {"enabled", enabled},
              {"mode", std::move(mode)},
              {"model", std::move(model)}};
}

class AssistantCommand : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(base_ / "stand-in");
    stand_in_.emplace(base_ / "stand-in");
    endpoints_ = stand_in_->endpoints();
    fs::create_directories(bin());
    path_.emplace("PATH", bin().string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    ShellTest::TearDown();
    stand_in_.reset();
    path_.reset();
  }

  fs::path bin() const { return base_ / "bin"; }
  fs::path folder() const { return data_folder() / "assistant"; }

  // The stand-in program `name` linked into bin(), with its settings.
  void install(std::string_view name) {
    fs::create_symlink(fs::path(ORVANE_STAND_IN).parent_path() / name, bin() / name);
  }
  void set(std::string_view file, std::string_view value) {
    testing::write_text(bin() / file, value);
  }

  Reply act(std::string_view action, std::string_view company,
            Json args = Json::object()) {
    return fake_->wait(
        fake_->invoke(
            "main", "assistant_action",
            Json{{"action", action}, {"company", company}, {"args", std::move(args)}}),
        std::chrono::minutes(2));
  }

  std::vector<Json> log_lines(std::string_view company) {
    std::vector<Json> lines;
    std::ifstream in(folder() / (std::string(company) + ".jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  assistant::Assistant& assistant() {
    return *app_->states().find<assistant::Assistant>();
  }

  std::optional<http::testing::StandIn> stand_in_;
  std::optional<assistant::testing::ScopedVariable> path_;
};

TEST_F(AssistantCommand, SavesAKeyAndTestsTheConnection) {
  stand_in_->serve({{"routes", {api_route("openai", {{"reply", "connected"}})}}});
  start();
  EXPECT_EQ(act("save", "openai",
                {{"connection", connection(true, true)}, {"key", openai_key}}),
            Reply::success("Saved and working"));
  EXPECT_EQ(testing::read_text(folder() / "openai.key"), openai_key);
  const auto lines = log_lines("openai");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["kind"], "connection_check");
  EXPECT_EQ(lines[0]["endpoint"], "https://api.openai.test/v1/chat/completions");
  EXPECT_EQ(lines[0]["payload"]["model"], "gpt-5.4-mini");
  EXPECT_EQ(testing::read_text(folder() / "openai.jsonl").find(openai_key),
            std::string::npos);

  // The company refuses the key: the connection stays saved.
  stand_in_->serve({{"routes", {api_route("openai", {{"key", "sk-other"}})}}});
  EXPECT_EQ(
      act("save", "openai", {{"connection", connection(true, true, "key", "gpt-x")}}),
      Reply::success("Saved, but it did not answer: Company returned status 401"));
  const Reply report = act("settings", "openai");
  ASSERT_TRUE(report.ok) << report.value;
  EXPECT_EQ(report.value[0]["connection"], connection(true, true, "key", "gpt-x"));
}

TEST_F(AssistantCommand, RefusesWhatSaveCannotStore) {
  start();
  const struct {
    Json args;
    std::string_view company;
    std::string_view sentence;
  } cases[] = {
      {{{"connection", connection(true, false)}},
       "openai",
       "Read and acknowledge the caution first"},
      {{{"connection", connection(false, false)}, {"key", "sk-1"}},
       "openai",
       "Read and acknowledge the caution first"},
      {{{"connection", connection(true, true, "key", std::string(121, 'a'))}},
       "openai",
       "Enter a valid model name"},
      {{{"connection", connection(true, true, "key", "")}},
       "openai",
       "Enter a valid model name"},
      {{{"connection", connection(true, true, "key", "gpt 5")}},
       "openai",
       "Enter a valid model name"},
      {{{"connection", connection(true, true, "subscription")}},
       "openai",
       "This subscription program has not passed isolation checks"},
      {{{"connection", connection(true, true, "other")}},
       "anthropic",
       "This subscription program has not passed isolation checks"},
      {{{"connection", connection(true, true)}, {"key", std::string(8193, 'k')}},
       "openai",
       "Invalid key"},
      {{{"connection", connection(true, true)}, {"key", "sk\nx"}},
       "openai",
       "Invalid key"},
      {Json::object(), "openai", "invalid type: null, expected struct Connection"},
      {{{"connection", connection(true, true)}}, "elsewhere", "Unknown company"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(act("save", c.company, c.args), Reply::failure(std::string(c.sentence)))
        << c.args;
  }
  EXPECT_FALSE(fs::exists(folder() / "connections.json"));
  EXPECT_FALSE(fs::exists(folder() / "openai.key"));

  // Off and without a key: stored, and nothing is tested or logged.
  EXPECT_EQ(act("save", "openai",
                {{"connection", connection(false, false, "key", std::string(120, 'a'))}}),
            Reply::success("Saved; assistant is off"));
  EXPECT_TRUE(log_lines("openai").empty());
  // On with no key stored: stored, then the key store's sentence.
  EXPECT_EQ(act("save", "openai", {{"connection", connection(true, true)}}),
            Reply::failure(std::string(assistant::no_key_saved)));
  const Reply report = act("settings", "openai");
  EXPECT_EQ(report.value[0]["connection"], connection(true, true));
}

TEST_F(AssistantCommand, ListsModels) {
  stand_in_->serve(
      {{"routes",
        {api_route("openai", {{"kind", "models"},
                              {"data", {{{"id", "gpt-4o"}, {"created", 1}}}}})}}});
  start();
  EXPECT_EQ(
      act("models", "openai"),
      Reply::success({{"models", Json::array()},
                      {"note",
                       "Paste your API key; the list of models your account can use "
                       "fills in."}}));
  EXPECT_TRUE(log_lines("openai").empty());
  EXPECT_EQ(act("models", "openai", {{"key", openai_key}}),
            Reply::success(
                {{"models", {{{"id", "gpt-4o"}, {"name", "gpt-4o"}}}}, {"note", ""}}));
  EXPECT_FALSE(fs::exists(folder() / "openai.key"));
  const auto lines = log_lines("openai");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Json{{"endpoint", "https://api.openai.test/v1/models"},
                            {"kind", "model_list"}}));
  EXPECT_EQ(
      act("models", "openai", {{"key", "sk-wrong"}}),
      Reply::success({{"models", Json::array()},
                      {"note",
                       "Could not load the list of models: The company did not accept "
                       "this key"}}));
  EXPECT_EQ(act("models", "anthropic", {{"mode", "subscription"}}),
            Reply::success({{"models",
                             {{{"id", "sonnet"}, {"name", "Claude Sonnet (latest)"}},
                              {{"id", "opus"}, {"name", "Claude Opus (latest)"}},
                              {{"id", "haiku"}, {"name", "Claude Haiku (latest)"}}}},
                            {"note", ""}}));
  EXPECT_EQ(act("models", "openai", {{"mode", "subscription"}}),
            Reply::failure("Only the Claude program is supported for subscriptions"));
}

// A save whose test call the stand-in holds keeps the busy lock: every
// other action is refused meanwhile, but the company check still answers.
TEST_F(AssistantCommand, OneActionAtATime) {
  const fs::path release = base_ / "release";
  Json held = api_route("openai", {{"reply", "connected"}});
  held["hold_until"] = release.string();
  stand_in_->serve({{"routes", {held}}});
  start();
  const auto saving = fake_->invoke(
      "main", "assistant_action",
      Json{{"action", "save"},
           {"company", "openai"},
           {"args", {{"connection", connection(true, true)}, {"key", openai_key}}}});
  while (stand_in_->requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (std::string_view action : {"log", "settings", "sign_in_status", "ask"}) {
    EXPECT_EQ(act(action, "openai"),
              Reply::failure(std::string(assistant::busy_sentence)))
        << action;
  }
  EXPECT_EQ(act("nonsense", "elsewhere"), Reply::failure("Unknown company"));
  testing::write_text(release, "");
  EXPECT_EQ(fake_->wait(saving, std::chrono::minutes(2)),
            Reply::success("Saved and working"));
  EXPECT_EQ(act("nonsense", "openai"), Reply::failure("Unknown assistant action"));
}

TEST_F(AssistantCommand, ReadsAndClearsTheLog) {
  start();
  EXPECT_EQ(act("log", "openai"), Reply::success(""));
  EXPECT_EQ(act("clear_log", "openai"), Reply::success(Json()));
  EXPECT_TRUE(fs::exists(folder() / "openai.jsonl"));
  testing::write_text(folder() / "anthropic.jsonl", "{\"kind\":\"x\"}\n");
  EXPECT_EQ(act("log", "anthropic"), Reply::success("{\"kind\":\"x\"}\n"));
  EXPECT_EQ(act("clear_log", "anthropic"), Reply::success(Json()));
  EXPECT_EQ(act("log", "anthropic"), Reply::success(""));
  // A damaged map fails every action, the log's too.
  testing::write_text(folder() / "connections.json", "{");
  for (std::string_view action : {"log", "clear_log"}) {
    const Reply reply = act(action, "openai");
    EXPECT_EQ(reply, Reply::failure(
                         "parse error at line 1, column 2: syntax error while parsing "
                         "object key - unexpected end of input; expected string "
                         "literal"));
  }
}

TEST_F(AssistantCommand, ReportsBothCompanies) {
  install("claude");
  start();
  const Reply report = act("settings", "anthropic");
  ASSERT_TRUE(report.ok) << report.value;
  ASSERT_EQ(report.value.size(), 2u);
  EXPECT_EQ(
      report.value[0],
      (Json{{"company", "openai"},
            {"connection", connection(false, false)},
            {"program_present", false},
            {"sign_in", ""},
            {"subscription", false},
            {"subscription_note", "ChatGPT connects with an API key (steps below)."}}));
  EXPECT_EQ(
      report.value[1],
      (Json{{"company", "anthropic"},
            {"connection", connection(false, false, "key", "claude-sonnet-4-6")},
            {"program_present", true},
            {"sign_in", "Signed in."},
            {"subscription", true},
            {"subscription_note",
             "Claude program found and checked: it can read only what Tavrell Orvane "
             "hands it."}}));
}

TEST_F(AssistantCommand, SignsInWithTheClaudeProgram) {
  start();
  EXPECT_EQ(act("sign_in", "openai"), Reply::failure("Only Claude has a sign-in"));
  EXPECT_EQ(
      act("sign_in", "anthropic"),
      Reply::failure("Install the Claude program first (the link is in the steps)"));
  install("claude");
  EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", "abc"}}),
            Reply::failure("Click Sign in to Claude first"));
  for (const Json& code :
       {Json("   "), Json(), Json(7), Json("a\nb"), Json(std::string(4097, 'c'))}) {
    EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", code}}),
              Reply::failure("Paste the code the sign-in page showed"))
        << code;
  }
  const Reply started = act("sign_in", "anthropic");
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value.get<std::string>().rfind("A web browser window opened.", 0),
            0u);
  EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", "  abc-123 \t"}}),
            Reply::success("Signed in."));
  std::vector<std::string> codes;
  for (const auto& entry : fs::recursive_directory_iterator(bin() / "claude.calls")) {
    if (entry.path().filename() == "code")
      codes.push_back(testing::read_text(entry.path()));
  }
  EXPECT_EQ(codes, std::vector<std::string>{"abc-123"});
  // The code ended the sign-in: the slot is empty again.
  EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", "abc"}}),
            Reply::failure("Click Sign in to Claude first"));
  EXPECT_EQ(act("sign_in_status", "anthropic"), Reply::success("Signed in."));
}

TEST_F(AssistantCommand, KillsASignInThatDoesNotEnd) {
  install("claude");
  set("claude.login", "hang");
  start();
  assistant().sign_in_wait = std::chrono::milliseconds(300);
  ASSERT_TRUE(act("sign_in", "anthropic").ok);
  ASSERT_TRUE(act("sign_in_status", "anthropic").ok);  // still running: kept
  EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", "abc"}}),
            Reply::success("Signed in."));
  // The hanging sign-in was killed and reaped: its process is gone.
  for (const auto& entry : fs::directory_iterator(bin() / "claude.calls")) {
    if (!fs::exists(entry.path() / "code")) continue;
    const std::string name = entry.path().filename().string();
    const pid_t pid = std::stoi(name.substr(name.find('-') + 1));
    EXPECT_EQ(::kill(pid, 0), -1);
  }
  EXPECT_EQ(act("sign_in_code", "anthropic", {{"code", "abc"}}),
            Reply::failure("Click Sign in to Claude first"));
}

}  // namespace
}  // namespace shell
