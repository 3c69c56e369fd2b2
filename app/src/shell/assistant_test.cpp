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

#include "assistant/context.h"
#include "assistant/exchange.h"
#include "assistant/state.h"
#include "assistant/store.h"
#include "assistant/testing_internal.h"
#include "assistant/work.h"
#include "documents/index.h"
#include "documents/scan.h"
#include "http/testing_internal.h"
#include "notes/notes.h"
#include "search/index.h"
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

  // Waits for `condition`, at most two minutes.
  template <class Condition>
  static bool wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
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

TEST_F(AssistantCommand, SavesASubscriptionConnectionAfterTheIsolationCheck) {
  install("claude");
  start();
  const Json subscription = connection(true, true, "subscription", "sonnet");
  set("claude.mode", "secret");
  EXPECT_EQ(
      act("save", "anthropic", {{"connection", subscription}}),
      Reply::success("Saved, but not ready: This Claude version read a file during the "
                     "isolation check"));
  set("claude.mode", "normal");
  EXPECT_EQ(act("save", "anthropic", {{"connection", subscription}}),
            Reply::success("Saved; subscription connection ready"));
  EXPECT_EQ(act("save", "anthropic",
                {{"connection", connection(false, true, "subscription", "sonnet")}}),
            Reply::success("Saved; assistant is off"));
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

// Questions, with the built-in KJV of the build, a documents index holding
// one document's pages and a note in the real store.
class AssistantAsk : public AssistantCommand {
 protected:
  void SetUp() override {
    AssistantCommand::SetUp();
    // The built-in KJV alone among the built-in books.
    fs::create_directories(built_in() / "bibles");
    kjv_ = (built_in() / "bibles/crosswire-kjv.bible").string();
    fs::create_symlink(
        fs::path(ORVANE_BUILT_IN_RESOURCES) / "built-in-books/bibles/crosswire-kjv.bible",
        kjv_);
    library_ = base_ / "library";
    testing::write_text(library_ / "a/README.md", "Quote exactly.");
    testing::write_text(library_ / "a/book.pdf", "");
    share({library_});
    auto index = documents::Index::open(data_folder()).value();
    ASSERT_TRUE(documents::store(index.connection(), (library_ / "a/book.pdf").string(),
                                 "stamp", "Ready",
                                 {{1, "Grace to you and peace.", false}}));
    auto notes = notes::Notes::open(data_folder()).value();
    notes::Item note = notes::Item::make("study");
    note.title = "On John 3";
    note.label = "gospel";
    note.html = "<p>God&#39;s love &amp; the world</p>";
    note_ = notes.save(note).value().id;
  }

  // Stores the documents library's options (paused, so nothing scans).
  void share(std::vector<fs::path> folders) {
    auto index = documents::Index::open(data_folder()).value();
    documents::Options options;
    options.folders = std::move(folders);
    options.paused = true;
    const auto stored = index.configure(options, false);
    ASSERT_TRUE(stored) << stored.error().text();
  }

  // A connection of `company`, on, with its key stored.
  void connect(std::string_view company, std::string mode = "key",
               std::string model = "claude-sonnet-4-6") {
    fs::create_directories(folder());
    ASSERT_TRUE(assistant::save_settings(
        folder(),
        {{std::string(company), {true, true, std::move(mode), std::move(model)}}}));
    ASSERT_TRUE(assistant::key_store(folder(), company, key_of(company)));
  }

  void script(Json steps, std::optional<fs::path> hold = std::nullopt) {
    Json route = api_route("anthropic", {{"script", std::move(steps)}});
    if (hold) route["hold_until"] = hold->string();
    stand_in_->serve({{"routes", {route}}});
  }

  Reply ask(std::string question = "Who loved the world?") {
    return act("ask", "anthropic", {{"question", std::move(question)}});
  }

  // `text` with this test's own paths and ids in place of their names.
  std::string generic(std::string text) const {
    const std::pair<std::string, std::string> names[] = {
        {kjv_, "{kjv}"}, {library_.string(), "{library}"}, {note_, "{note}"}};
    for (const auto& [actual, name] : names) {
      for (std::size_t at; (at = text.find(actual)) != std::string::npos;)
        text.replace(at, actual.size(), name);
    }
    return text;
  }

  // Compares `actual` with the golden file `name`; a difference leaves the
  // actual text beside the build's test files for review.
  void expect_golden(std::string_view name, const std::string& actual) {
    const fs::path golden = fs::path(ORVANE_ASSISTANT_GOLDENS) / name;
    const std::string expected = testing::read_text(golden);
    if (actual != expected) {
      testing::write_text(fs::current_path() / (std::string(name) + ".actual"), actual);
    }
    EXPECT_EQ(actual, expected) << golden;
  }

  // How many turns the stand-in claude ran.
  std::size_t calls_of_claude_turns() const {
    std::size_t turns = 0;
    for (const auto& entry : fs::directory_iterator(bin() / "claude.calls")) {
      if (testing::read_text(entry.path() / "argv").starts_with(std::string("-p\0", 3)))
        ++turns;
    }
    return turns;
  }

  fs::path assistant_index() const {
    return search::index_path(kjv_, data_folder() / "assistant-search");
  }

  std::string kjv_;
  fs::path library_;
  std::string note_;
};

TEST_F(AssistantAsk, AnswersFromWhatTheModelRead) {
  connect("anthropic");
  script(Json::array(
      {{{"send", {{"op", "catalog"}}}},
       {{"send",
         {{"op", "read_passage"}, {"book", "JHN"}, {"chapter", 3}, {"verse", 16}}},
        {"key_of", "King James Version"}},
       {{"send", {{"op", "read_note"}, {"id", note_}}}},
       {{"send",
         {{"op", "read_page"},
          {"path", (library_ / "a/book.pdf").string()},
          {"page", 1}}}},
       {{"send",
         {{"op", "answer"},
          {"text", "God loved the world."},
          {"citations", {"3", "1"}}}}}}));
  start();
  const Reply answer = ask();
  ASSERT_TRUE(answer.ok) << answer.value;
  expect_golden("answer.json", generic(assistant::json_text(answer.value)) + "\n");
  const std::string log = testing::read_text(folder() / "anthropic.jsonl");
  expect_golden("answer-log.jsonl", generic(log));
  EXPECT_EQ(log.find(anthropic_key), std::string::npos);
  std::vector<Json> kinds;
  for (const Json& line : log_lines("anthropic"))
    kinds.push_back(line.value("round", Json()));
  EXPECT_EQ(kinds, (std::vector<Json>{0, 1, 2, 3, 4, Json()}));
}

TEST_F(AssistantAsk, RefusesAnUnsuppliedCitationAndTakesTheNextAnswer) {
  connect("anthropic");
  script(Json::array(
      {{{"send", {{"op", "answer"}, {"text", "x"}, {"citations", {"1"}}}}},
       {{"send", {{"op", "answer"}, {"text", "y"}, {"citations", Json::array()}}}}}));
  testing::write_text(library_ / "b/readme.txt", std::string("\0", 1));
  start();
  const Reply answer = ask("  Who?");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["text"], "y");
  // The refused README is logged before the first call and warned of.
  const Json refusal{{"folder", (library_ / "b").string()},
                     {"path", (library_ / "b/readme.txt").string()},
                     {"reason", "Instruction file is not plain text"}};
  EXPECT_EQ(answer.value["warnings"], Json::array({refusal}));
  const auto lines = log_lines("anthropic");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            (Json{{"folders", {refusal}}, {"kind", "local_readme_refusals_not_sent"}}));
  EXPECT_EQ(lines[1]["question"], "  Who?");
  const auto requests = stand_in_->requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json sent = Json::parse(
      Json::parse(requests[1]["body"].get<std::string>())["messages"][0]["content"]
          .get<std::string>());
  EXPECT_EQ(sent.back(), (Json{{"refused", std::string(assistant::refused_message)}}));
}

TEST_F(AssistantAsk, EndsAfterSixReads) {
  connect("anthropic");
  script(Json::array({{{"send", {{"op", "catalog"}}}}}));
  start();
  EXPECT_EQ(ask(), Reply::failure(std::string(assistant::six_rounds)));
  EXPECT_EQ(stand_in_->requests().size(), 6u);
  EXPECT_EQ(log_lines("anthropic").back()["round"], 5);
}

TEST_F(AssistantAsk, ChecksTheQuestionAndTheConnection) {
  start();
  EXPECT_EQ(ask(), Reply::failure("Connect this company first"));
  ASSERT_TRUE(
      assistant::save_settings(folder(), {{"anthropic", {true, false, "key", "m"}}}));
  EXPECT_EQ(ask(), Reply::failure(
                       "This assistant is off or its caution has not been acknowledged"));
  ASSERT_TRUE(
      assistant::save_settings(folder(), {{"anthropic", {true, true, "key", "m"}}}));
  EXPECT_EQ(act("ask", "anthropic", {{"question", 7}}),
            Reply::failure("Enter a question"));
  const std::string sentence = "Question must be between 1 and 8000 bytes";
  EXPECT_EQ(ask(" \n\t"), Reply::failure(sentence));
  EXPECT_EQ(ask(std::string(8001, 'q')), Reply::failure(sentence));
  EXPECT_EQ(ask(std::string(8000, 'q')),
            Reply::failure(std::string(assistant::no_key_saved)));
  EXPECT_FALSE(fs::exists(folder() / "anthropic.jsonl"));
}

TEST_F(AssistantAsk, KeepsTheConversationUnderItsLimit) {
  connect("anthropic");
  script(Json::array(
      {{{"send", {{"op", "answer"}, {"text", "y"}, {"citations", Json::array()}}}}}));
  // Two library folders whose READMEs alone come near the limit.
  std::vector<assistant::Instruction> instructions;
  for (const char* name : {"one", "two"}) {
    const fs::path readme = library_ / name / "README";
    const std::string text(117'000, 'r');
    testing::write_text(readme, text);
    instructions.push_back({(library_ / name).string(), readme.string(), text});
  }
  share({library_ / "one", library_ / "two"});
  start();
  const std::size_t opening =
      assistant::json_text(
          Json::array({{{"deeper_readmes_deferred", true},
                        {"readme_instructions", assistant::to_json(instructions)}},
                       {{"question", "q"}}}))
          .size() -
      1;
  ASSERT_LT(assistant::conversation_limit - opening, 8000u);
  EXPECT_EQ(ask(std::string(assistant::conversation_limit - opening + 1, 'q')),
            Reply::failure(std::string(assistant::too_large)));
  EXPECT_TRUE(stand_in_->requests().empty());
  EXPECT_TRUE(ask(std::string(assistant::conversation_limit - opening, 'q')).ok);
  EXPECT_EQ(stand_in_->requests().size(), 1u);
}

TEST_F(AssistantAsk, NoticesAReadmeEditedBetweenTwoCalls) {
  connect("anthropic");
  const fs::path release = base_ / "release";
  script(Json::array({{{"send", {{"op", "catalog"}}}}}), release);
  start();
  const auto asking = fake_->invoke(
      "main", "assistant_action",
      Json{{"action", "ask"}, {"company", "anthropic"}, {"args", {{"question", "q"}}}});
  ASSERT_TRUE(wait_until([&] { return !stand_in_->requests().empty(); }));
  testing::write_text(library_ / "a/README.md", "Quote loosely.");
  testing::write_text(release, "");
  EXPECT_EQ(fake_->wait(asking, std::chrono::minutes(2)),
            Reply::failure(std::string(assistant::rules_changed)));
  EXPECT_EQ(stand_in_->requests().size(), 1u);
}

TEST_F(AssistantAsk, AsksThroughTheClaudeProgram) {
  install("claude");
  set("claude.output",
      assistant::json_text(
          Json{{"is_error", false},
               {"result", R"({"op":"answer","text":"From the program","citations":[]})"},
               {"type", "result"}}));
  connect("anthropic", "subscription", "sonnet");
  testing::write_text(folder() / assistant::isolation_file, R"({"passed":"2.1.316"})");
  start();
  const Reply answer = ask();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["text"], "From the program");
  const auto lines = log_lines("anthropic");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["endpoint"], "official Claude Code");
  EXPECT_EQ(lines[0]["transport"], "subscription");
  EXPECT_EQ(lines[0]["payload"]["system"], std::string(assistant::system_text));
  ASSERT_EQ(calls_of_claude_turns(), 1u);
}

// While a question builds the KJV's search index, the module library is
// free: a chapter read from the page answers before the build ends.
TEST_F(AssistantAsk, ReadsChaptersWhileASearchIndexIsBuilt) {
  connect("anthropic");
  script(Json::array(
      {{{"send", {{"op", "catalog"}}}},
       {{"send", {{"op", "search_module"}, {"text", "love"}}},
        {"key_of", "King James Version"}},
       {{"send", {{"op", "answer"}, {"text", "y"}, {"citations", Json::array()}}}}}));
  start();
  const auto asking = fake_->invoke(
      "main", "assistant_action",
      Json{{"action", "ask"}, {"company", "anthropic"}, {"args", {{"question", "q"}}}});
  const fs::path cache = data_folder() / "assistant-search";
  const auto building = [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(cache, ignored)) {
      if (entry.path().filename().string().starts_with(".tmp")) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_until(building));
  const Reply chapter =
      call("read_chapter", Json{{"key", kjv_}, {"book", "JHN"}, {"chapter", 3}});
  ASSERT_TRUE(chapter.ok) << chapter.value;
  EXPECT_EQ(fs::exists(assistant_index()), false) << "the build ended before the chapter";
  const Reply answer = fake_->wait(asking, std::chrono::minutes(5));
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(fs::exists(assistant_index()));
}

}  // namespace
}  // namespace shell
