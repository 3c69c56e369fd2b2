#include "assistant/transport.h"

#include <gtest/gtest.h>

#include <set>

#include "assistant/exchange.h"
#include "assistant/store.h"
#include "assistant/testing_internal.h"
#include "http/testing_internal.h"
#include "text/ascii.h"

namespace assistant {
namespace {

using namespace std::chrono_literals;
using testing::AssistantTest;
namespace fs = std::filesystem;

constexpr std::string_view anthropic_key = "sk-ant-api03-Q7x9SECRETkeyBYTES-anthropic";
constexpr std::string_view openai_key = "sk-proj-Z3SECRETkeyBYTES-openai";

std::string key_of(std::string_view company) {
  return std::string(company == anthropic ? anthropic_key : openai_key);
}

// The system text as a JSON string's content: it holds quotes, nothing
// else that is escaped.
std::string escaped_system_text() {
  std::string text;
  for (const char c : system_text) {
    if (c == '"') text += '\\';
    text += c;
  }
  return text;
}

// A route of the stand-in's chat API for `company`.
Json api_route(std::string_view company, Json api) {
  api["company"] = company;
  if (!api.contains("key")) api["key"] = key_of(company);
  const bool models = api.value("kind", "chat") == "models";
  const std::string host =
      company == anthropic ? "api.anthropic.test" : "api.openai.test";
  std::string path = models                 ? "/v1/models"
                     : company == anthropic ? "/v1/messages"
                                            : "/v1/chat/completions";
  if (models && company == anthropic) path += "?limit=1000";
  return Json{{"host", host},
              {"path", path},
              {"method", models ? "GET" : "POST"},
              {"api", std::move(api)}};
}

class Transport : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    fs::create_directories(base_ / "stand-in");
    stand_in_.emplace(base_ / "stand-in");
  }
  void TearDown() override {
    stand_in_.reset();
    AssistantTest::TearDown();
  }

  void serve(Json routes) { stand_in_->serve(Json{{"routes", std::move(routes)}}); }
  http::Endpoints endpoints() const { return stand_in_->endpoints(); }

  Result<std::string> chat(std::string_view company, std::string_view text,
                           std::chrono::milliseconds limit = chat_time_limit) {
    return key_call(
        endpoints(), company, key_of(company),
        body(company, company == anthropic ? "claude-sonnet-4-6" : "gpt-5.4-mini", text),
        limit);
  }

  // The lower-cased names of the headers of request `index`.
  std::set<std::string> header_names(std::size_t index) const {
    std::set<std::string> names;
    const std::vector<Json> requests = stand_in_->requests();
    for (const Json& header : requests.at(index)["headers"]) {
      names.insert(text::ascii_lower(header[0].get<std::string>()));
    }
    return names;
  }

  std::optional<http::testing::StandIn> stand_in_;
};

TEST_F(Transport, SendsTheBodyAndOnlyTheCompanysHeaders) {
  serve({api_route(anthropic, {{"reply", "connected"}}),
         api_route(openai, {{"reply", "connected"}})});
  EXPECT_EQ(chat(anthropic, "Reply with the word connected."), "connected");
  EXPECT_EQ(chat(openai, "Reply with the word connected."), "connected");

  const auto requests = stand_in_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v1/messages");
  EXPECT_EQ(
      requests[0]["body"],
      R"({"max_tokens":1800,"messages":[{"content":"Reply with the word connected.",)"
      R"("role":"user"}],"model":"claude-sonnet-4-6","system":")" +
          escaped_system_text() + "\"}");
  EXPECT_EQ(header_names(0),
            (std::set<std::string>{"host", "x-api-key", "anthropic-version",
                                   "content-type", "content-length"}));
  EXPECT_EQ(requests[1]["path"], "/v1/chat/completions");
  EXPECT_EQ(requests[1]["body"],
            R"({"messages":[{"content":")" + escaped_system_text() +
                R"(","role":"system"},{"content":"Reply with the word connected.",)"
                R"("role":"user"}],"model":"gpt-5.4-mini"})");
  EXPECT_EQ(header_names(1), (std::set<std::string>{"host", "authorization",
                                                    "content-type", "content-length"}));
}

TEST_F(Transport, AsksForTheModelListWithTheKeyAlone) {
  serve({api_route(anthropic, {{"kind", "models"}, {"data", {{{"id", "claude-x"}}}}}),
         api_route(openai, {{"kind", "models"}, {"data", {{{"id", "gpt-4o"}}}}})});
  EXPECT_EQ(list_models(endpoints(), anthropic, anthropic_key),
            (std::vector<Model>{{"claude-x", "claude-x"}}));
  EXPECT_EQ(list_models(endpoints(), openai, openai_key),
            (std::vector<Model>{{"gpt-4o", "gpt-4o"}}));
  const auto requests = stand_in_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/v1/models?limit=1000");
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(header_names(0),
            (std::set<std::string>{"host", "x-api-key", "anthropic-version"}));
  EXPECT_EQ(requests[1]["path"], "/v1/models");
  EXPECT_EQ(header_names(1), (std::set<std::string>{"host", "authorization"}));
  EXPECT_EQ(models_endpoint(endpoints(), anthropic),
            "https://api.anthropic.test/v1/models?limit=1000");
  EXPECT_EQ(chat_endpoint(endpoints(), openai),
            "https://api.openai.test/v1/chat/completions");
}

TEST_F(Transport, TakesTheTextOutOfTheReply) {
  struct Case {
    std::string_view name;
    std::string_view company;
    std::string_view reply;  // the body as the company sends it
    Result<std::string> text;
  };
  const Case cases[] = {
      {"two texts and a tool", anthropic,
       R"({"content":[{"type":"text","text":"First."},{"type":"tool_use","id":"t"},)"
       R"({"type":"thinking","text":"Second."}]})",
       std::string("First.\nSecond.")},
      {"surrounding spaces kept", anthropic, R"({"content":[{"text":"  Love.\n"}]})",
       std::string("  Love.\n")},
      {"an empty content", anthropic, R"({"content":[]})",
       fail("Company returned an empty answer")},
      {"only white space", anthropic, R"({"content":[{"text":" \n\u3000"}]})",
       fail("Company returned an empty answer")},
      {"no content", anthropic, R"({"id":"msg"})", fail("Company returned no answer")},
      {"content not a list", anthropic, R"({"content":"text"})",
       fail("Company returned no answer")},
      {"an unknown root", anthropic, R"(["text"])", fail("Company returned no answer")},
      {"a choice", openai, R"({"choices":[{"message":{"content":"Grace."}}]})",
       std::string("Grace.")},
      {"no choices", openai, R"({"choices":[]})",
       fail("Company returned no text answer")},
      {"a null content", openai, R"({"choices":[{"message":{"content":null}}]})",
       fail("Company returned no text answer")},
      {"an unknown root for openai", openai, "42",
       fail("Company returned no text answer")},
      {"an empty text", openai, R"({"choices":[{"message":{"content":""}}]})",
       fail("Company returned an empty answer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve({{{"method", "POST"}, {"body", c.reply}}});
    EXPECT_EQ(chat(c.company, "question"), c.text);
  }
  serve({{{"method", "POST"}, {"body", "<html>Bad gateway</html>"}}});
  const auto unreadable = chat(openai, "question");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().outermost(), "Company returned an unreadable response");
  EXPECT_NE(unreadable.error().text().find("line 1"), std::string::npos);
}

TEST_F(Transport, AnswersAStatusWithoutFollowingARedirect) {
  struct Case {
    std::string_view route;  // for any request
    std::string_view chat;
    std::string_view models;
  };
  const Case cases[] = {
      {R"({"location": "https://api.anthropic.test/v1/elsewhere"})",
       "Company returned status 302", "Company returned status 302"},
      {R"({"status": 401})", "Company returned status 401",
       "The company did not accept this key"},
      {R"({"status": 403})", "Company returned status 403",
       "The company did not accept this key"},
      {R"({"status": 500, "body": "{}"})", "Company returned status 500",
       "Company returned status 500"},
      {R"({"status": 404})", "Company returned status 404",
       "Company returned status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    serve(Json::array({Json::parse(c.route)}));
    const std::size_t before = stand_in_->requests().size();
    EXPECT_EQ(chat(anthropic, "question"), fail(std::string(c.chat)));
    EXPECT_EQ(list_models(endpoints(), anthropic, anthropic_key),
              fail(std::string(c.models)));
    EXPECT_EQ(stand_in_->requests().size(), before + 2);
  }
  // A wrong key is the company's refusal.
  serve({api_route(openai, {{"key", "sk-other"}}),
         api_route(openai, {{"kind", "models"}, {"key", "sk-other"}})});
  EXPECT_EQ(chat(openai, "question"), fail("Company returned status 401"));
  EXPECT_EQ(list_models(endpoints(), openai, openai_key),
            fail("The company did not accept this key"));
}

TEST_F(Transport, FailsWithoutAConnectionOrACompany) {
  http::Endpoints nowhere = endpoints();
  nowhere.openai = "https://api.openai.example";  // not served: nothing listens
  const auto chat = key_call(nowhere, openai, openai_key, body(openai, "m", "q"));
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error().outermost(), "Could not connect to the company");
  EXPECT_NE(chat.error().text(), chat.error().outermost());  // with the client's reason
  EXPECT_EQ(list_models(nowhere, openai, openai_key).error().outermost(),
            "Could not connect to the company");
  EXPECT_EQ(key_call(endpoints(), "google", "k", body("google", "m", "q")),
            fail(std::string(unknown_company)));
  EXPECT_EQ(list_models(endpoints(), "Anthropic", "k"),
            fail(std::string(unknown_company)));
  EXPECT_TRUE(stand_in_->requests().empty());
}

TEST_F(Transport, ReadsRepliesUpToTheirCaps) {
  // A valid reply of exactly `size` bytes: {"content":[{"text":"xx…"}]} or
  // {"data":[{"id":"gpt-4o"}],"pad":"xx…"}.
  const auto reply = [](std::string_view prefix, std::size_t size) {
    std::string text(prefix);
    text.append(size - text.size() - 4, 'x');
    return text + "\"}]}";
  };
  const auto models_reply = [](std::size_t size) {
    std::string text = R"({"data":[{"id":"gpt-4o"}],"pad":")";
    text.append(size - text.size() - 2, 'x');
    return text + "\"}";
  };
  serve({{{"method", "POST"}, {"body", reply(R"({"content":[{"text":")", 1'000'000)}}});
  const auto whole = chat(anthropic, "question");
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->size(), 1'000'000u - 25);
  for (const std::string_view length : {"exact", "chunked", "close"}) {
    SCOPED_TRACE(length);
    serve({{{"method", "POST"}, {"body_size", 1'000'001}, {"length", length}},
           {{"method", "GET"}, {"body_size", 2'000'001}, {"length", length}}});
    EXPECT_EQ(chat(anthropic, "question"), fail("Company reply exceeded the size limit"));
    EXPECT_EQ(list_models(endpoints(), openai, openai_key),
              fail("Company reply exceeded the size limit"));
  }
  serve({{{"method", "GET"}, {"body", models_reply(2'000'000)}}});
  EXPECT_EQ(list_models(endpoints(), openai, openai_key),
            (std::vector<Model>{{"gpt-4o", "gpt-4o"}}));
}

TEST_F(Transport, StopsAtTheTimeLimit) {
  serve({{{"method", "POST"}, {"stall_before_head", true}}});
  const auto silent = chat(openai, "question", 1s);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().outermost(), "Could not connect to the company");
  // Once the head has come, the client's own sentence passes through (the
  // limit leaves a loaded machine time to connect).
  serve({{{"method", "GET"}, {"body", R"({"data":[]})"}, {"stall_after", 3}}});
  const auto stalled = list_models(endpoints(), openai, openai_key, 3s);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text(), "The request took longer than 3 seconds");
}

TEST_F(Transport, KeepsTheChatModelsOfTheList) {
  const auto models = [&](std::string_view company, Json data) {
    serve({api_route(company, {{"kind", "models"}, {"data", std::move(data)}})});
    return list_models(endpoints(), company, key_of(company));
  };
  EXPECT_EQ(models(openai, Json::parse(R"([
      {"id": "gpt-4o", "created": 1715367049},
      {"id": "text-embedding-3-small", "created": 1800000000},
      {"id": "o3-mini", "created": 1737146383},
      {"id": "gpt-4o-realtime-preview", "created": 1800000000},
      {"id": "omni-moderation-latest", "created": 1800000000},
      {"id": "dall-e-3", "created": 1800000000},
      {"id": "o", "created": 1800000000},
      {"id": "gpt-5-codex", "created": 1800000000},
      {"id": "chatgpt-4o-latest", "created": 1723515131}])")),
            (std::vector<Model>{{"o3-mini", "o3-mini"},
                                {"chatgpt-4o-latest", "chatgpt-4o-latest"},
                                {"gpt-4o", "gpt-4o"}}));
  // Equal or unreadable times keep the list's order; a name is taken from
  // display_name when it holds more than white space.
  EXPECT_EQ(models(openai, Json::parse(R"([
      {"id": "gpt-a", "created": 5.5},
      {"id": "gpt-b"},
      {"id": "gpt-c", "created": -3},
      {"id": "gpt-d", "created": 18446744073709551615},
      {"id": "gpt-e", "created": 7, "display_name": "GPT E"}])")),
            (std::vector<Model>{{"gpt-e", "GPT E"},
                                {"gpt-a", "gpt-a"},
                                {"gpt-b", "gpt-b"},
                                {"gpt-d", "gpt-d"},
                                {"gpt-c", "gpt-c"}}));
  const std::string long_id(121, 'a');
  EXPECT_EQ(
      models(anthropic,
             Json::array(
                 {{{"id", "claude-opus-4-1"},
                   {"display_name", "Claude Opus 4.1"},
                   {"created", 5}},
                  {{"id", long_id}},
                  {{"id", "claude 3"}},
                  {{"id", 7}},
                  {{"display_name", "no id"}},
                  {{"id", "claude-haiku-4-5"}, {"display_name", " \t"}, {"created", 9}},
                  {{"id", std::string(120, 'b')}}})),
      (std::vector<Model>{{"claude-opus-4-1", "Claude Opus 4.1"},
                          {"claude-haiku-4-5", "claude-haiku-4-5"},
                          {std::string(120, 'b'), std::string(120, 'b')}}));
  EXPECT_EQ(models(openai, Json::parse(R"([{"id": "dall-e-3"}, {"id": "o"}])")),
            fail("The company listed no chat models for this key"));
  serve({{{"method", "GET"}, {"body", R"({"data":{"id":"gpt-4o"}})"}}});
  EXPECT_EQ(list_models(endpoints(), openai, openai_key),
            fail("The company listed no chat models for this key"));
}

TEST_F(Transport, TheScriptedModelRepliesByItsRules) {
  const Json script = Json::array({
      {{"send", {{"op", "catalog"}}}},
      {{"send", {{"op", "read_passage"}, {"book", "JHN"}, {"chapter", 3}, {"verse", 16}}},
       {"key_of", "King James Version"}},
      {{"text",
        "```json\n{\"op\":\"answer\",\"text\":\"x\",\"citations\":[\"1\"]}\n```"}},
  });
  serve({api_route(anthropic, {{"script", script}}),
         api_route(openai, {{"script", script}})});
  Json conversation = Json::array(
      {{{"deeper_readmes_deferred", false}, {"readme_instructions", Json::array()}},
       {{"question", "Who loved the world?"}}});
  EXPECT_EQ(chat(openai, json_text(conversation)), R"({"op":"catalog"})");
  conversation.push_back({{"assistant", R"({"op":"catalog"})"}});
  conversation.push_back(
      {{"quoted_data",
        Json::array({{{"books", Json::array()},
                      {"key", "/data/modules/bibles/web.bible"},
                      {"kind", "bible"},
                      {"title", "World English Bible"}},
                     {{"books", Json::array()},
                      {"key", "/resources/built-in-books/bibles/kjv.bible"},
                      {"kind", "bible"},
                      {"title", "King James Version"}}})}});
  const auto read = chat(anthropic, json_text(conversation));
  ASSERT_TRUE(read) << read.error().text();
  const auto request = read_request(*read);
  ASSERT_TRUE(request) << *read;
  EXPECT_EQ(*request, Request(request::ReadPassage{
                          "/resources/built-in-books/bibles/kjv.bible", "JHN", 3, 16}));
  conversation.push_back({{"assistant", *read}});
  conversation.push_back(
      {{"instructions", Json::array()}, {"quoted_data", Json::array()}});
  const auto fenced = chat(anthropic, json_text(conversation));
  ASSERT_TRUE(fenced);
  EXPECT_FALSE(read_request(*fenced));
}

// The key goes into its company's header and nowhere else: not into a
// failure, a log line or another header, whatever the company answers.
TEST_F(Transport, TheKeyGoesOnlyIntoItsHeader) {
  const Json routes[] = {
      Json::array({api_route(anthropic, {{"reply", "fine"}}),
                   api_route(openai, {{"reply", "fine"}})}),
      Json::array({api_route(anthropic, {{"key", "sk-other"}}),
                   api_route(openai, {{"key", "sk-other"}})}),
      Json::array({{{"status", 500}, {"body", "sk-ant"}}}),
      Json::array({{{"body", "not json"}}}),
      Json::array({{{"body_size", 2'500'000}}}),
      Json::array({{{"location", "https://api.openai.test/x"}}}),
      Json::array({{{"stall_before_head", true}}}),
  };
  std::vector<std::string> texts;
  for (const Json& route : routes) {
    serve(route);
    for (const std::string_view company : {anthropic, openai}) {
      const Json sent = body(company, "model", "question");
      ASSERT_TRUE(record(folder(), company,
                         {{"kind", "request"},
                          {"endpoint", chat_endpoint(endpoints(), company)},
                          {"payload", sent}}));
      const auto reply = key_call(endpoints(), company, key_of(company), sent, 1s);
      texts.push_back(reply ? *reply : reply.error().text());
      const auto models = list_models(endpoints(), company, key_of(company), 1s);
      texts.push_back(models ? to_json(*models).dump() : models.error().text());
    }
  }
  for (const std::string_view key : {anthropic_key, openai_key}) {
    for (const std::string& text : texts)
      EXPECT_EQ(text.find(key), std::string::npos) << text;
    for (const auto& entry : fs::directory_iterator(folder())) {
      EXPECT_EQ(testing::read_text(entry.path()).find(key), std::string::npos)
          << entry.path();
    }
  }
  for (const Json& request : stand_in_->requests()) {
    const bool to_anthropic = request["host"] == "api.anthropic.test";
    EXPECT_EQ(request["body"].get<std::string>().find("SECRET"), std::string::npos);
    for (const Json& header : request["headers"]) {
      const std::string name = text::ascii_lower(header[0].get<std::string>());
      const std::string value = header[1].get<std::string>();
      if (to_anthropic && name == "x-api-key") {
        EXPECT_EQ(value, anthropic_key);
      } else if (!to_anthropic && name == "authorization") {
        EXPECT_EQ(value, "Bearer " + std::string(openai_key));
      } else {
        EXPECT_EQ(value.find("SECRET"), std::string::npos) << name << ": " << value;
      }
    }
  }
}

}  // namespace
}  // namespace assistant
