#include "http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "http/testing_internal.h"

namespace {

using http::Failure;
using Kind = http::Failure::Kind;
using namespace std::chrono_literals;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-http", file::testing::test_name());
    stand_in_.emplace(folder_);
  }
  void TearDown() override {
    // Ends the server process and waits for it before the folder goes, so that nothing is still
    // writing its log while the files are removed.
    stand_in_.reset();
    std::filesystem::remove_all(folder_);
  }

  http::Client client(http::Settings settings = {}) {
    auto made = http::Client::make(stand_in_->endpoints(), std::move(settings));
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
  }

  // What a GET of `url` brought: the head, or the failure; and the body.
  struct Got {
    http::Outcome<http::Head> outcome;
    std::string body;
    std::size_t blocks = 0;
  };
  // Collects the body only when the caller gave no body function; with one, Got::body and
  // Got::blocks stay empty. The lambda refers to the local `got`, which holds because send()
  // blocks until the request is over and the receiver does not outlive this call.
  Got get(http::Client& client, std::string url, http::Receiver receiver = {}) {
    // An Outcome made by default would be a success with status 0, so it starts as a failure that
    // send() then replaces.
    Got got{std::unexpected(Failure{Kind::NoResponse, Error("unset")}), {}, 0};
    if (!receiver.body) {
      receiver.body = [&got](std::string_view block) -> Result<void> {
        got.body += block;
        ++got.blocks;
        return {};
      };
    }
    got.outcome = client.send(http::Request{.url = std::move(url)}, receiver);
    return got;
  }

  std::filesystem::path folder_;
  // Optional, since a StandIn can be neither copied nor moved and needs the folder first; SetUp
  // builds it in place.
  std::optional<http::testing::StandIn> stand_in_;
};

// Lets a failed comparison print words instead of an enum's number. The switch has no default, so
// a compiler can warn when a new Kind is left out; "?" is reached only by a value outside the
// enum.
std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::NoResponse:
      return "no response";
    case Kind::Interrupted:
      return "interrupted";
    case Kind::EndedEarly:
      return "ended early";
    case Kind::Refused:
      return "refused";
    case Kind::Stopped:
      return "stopped";
  }
  return "?";
}

// The routes of the table below, on books.test.
Json routes() {
  Json routes = Json::array();
  const auto add = [&routes](Json route) {
    route["host"] = "books.test";
    routes.push_back(std::move(route));
  };
  add({{"path", "/plain"}, {"body_size", 100000}});
  add({{"path", "/chunked"}, {"body_size", 100000}, {"length", "chunked"}});
  add({{"path", "/close"}, {"body_size", 5000}, {"length", "close"}});
  add({{"path", "/short"}, {"body_size", 900}, {"length_offset", 100}});
  add({{"path", "/cut"}, {"body_size", 100000}, {"close_after", 40000}});
  add({{"path", "/missing"}, {"status", 404}, {"body", "gone"}});
  add({{"path", "/to-http"}, {"location", "http://books.test/plain"}});
  add({{"path", "/elsewhere"}, {"location", "https://ebible.test/plain"}});
  // Hops 1 to 6 each redirect to the next and hop 7 answers. Starting at /hop/2 takes five
  // redirects and starting at /hop/1 takes six, which puts the two starts on either side of a
  // limit of 5.
  for (int i = 1; i <= 6; ++i) {
    add({{"path", "/hop/" + std::to_string(i)},
         {"location", "https://books.test/hop/" + std::to_string(i + 1)}});
  }
  add({{"path", "/hop/7"}, {"body", "landed"}});
  // Pushed without `add`, which would overwrite its host with books.test. Its body differs from
  // that of books.test's /plain (10 bytes against 100000), so the size shows which host answered.
  Json other = {{"host", "ebible.test"}, {"path", "/plain"}, {"body", "over there"}};
  routes.push_back(other);
  return routes;
}

TEST_F(ClientTest, GetsBodiesAndTellsHowARequestEnded) {
  stand_in_->serve({{"routes", routes()}});
  struct Case {
    std::string url;
    std::uint32_t redirects;
    // When this is set, the row's status, size and length are not compared.
    std::optional<Kind> failure;  // none: a response
    unsigned status = 200;
    std::size_t size = 0;
    std::optional<std::uint64_t> length = std::nullopt;
    std::string message = "";  // the failure's sentence, when it matters
  };
  // /chunked and /close leave `length` empty because those responses announce none, though their
  // bodies arrive whole. /hop/2 ends on "landed", 6 bytes. With a limit of 0 the redirect itself
  // is the response, so /hop/1 gives 302 with an empty body instead of a failure.
  const Case cases[] = {
      {"https://books.test/plain", 5, {}, 200, 100000, 100000},
      {"https://books.test/chunked", 5, {}, 200, 100000},
      {"https://books.test/close", 5, {}, 200, 5000},
      {"https://books.test/missing", 5, {}, 404, 4, 4},
      {"https://books.test/elsewhere", 5, {}, 200, 10, 10},
      {"https://books.test/hop/2", 5, {}, 200, 6, 6},
      {"https://books.test/hop/1",
       5,
       Kind::NoResponse,
       0,
       0,
       {},
       "Maximum (5) redirects followed"},
      {"https://books.test/hop/1", 0, {}, 302, 0, 0},
      {"https://books.test/to-http", 5, Kind::NoResponse},
      {"http://books.test/plain", 5, Kind::NoResponse},
      {"https://books.test/short", 5, Kind::EndedEarly},
      {"https://books.test/cut", 5, Kind::EndedEarly},
      // Not one of the stand-in's hosts: sent to 127.0.0.1, where nothing
      // listens, never to the network.
      {"https://example.org/plain", 5, Kind::NoResponse},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.url + " redirects " + std::to_string(row.redirects));
    // The redirect limit is fixed when a client is made, so each row needs its own; this also
    // keeps a row from reusing an earlier row's connection.
    http::Client plain = client({.redirects = row.redirects});
    const Got got = get(plain, row.url);
    if (row.failure) {
      // The streamed status is evaluated only if the assertion fails, which is when a head is
      // there to read.
      ASSERT_FALSE(got.outcome) << got.outcome->status;
      EXPECT_EQ(kind_name(got.outcome.error().kind), kind_name(*row.failure))
          << got.outcome.error().error.text();
      if (!row.message.empty()) {
        EXPECT_EQ(got.outcome.error().error.text(), row.message);
      }
      continue;
    }
    ASSERT_TRUE(got.outcome) << got.outcome.error().error.text();
    EXPECT_EQ(got.outcome->status, row.status);
    EXPECT_EQ(got.body.size(), row.size);
    EXPECT_EQ(got.outcome->length, row.length);
  }
}

TEST_F(ClientTest, ChecksTheCertificateAlways) {
  stand_in_->serve({{"routes", routes()}});
  // The test root trusted, but a host the certificate does not name.
  http::Endpoints wrong_name = stand_in_->endpoints();
  wrong_name.loopback["wrong.test"] = stand_in_->port();
  // The stand-in's host, but only another root trusted.
  http::Endpoints stranger = stand_in_->endpoints();
  stranger.trust = http::testing::certificates() / "stranger-root.pem";
  const std::pair<http::Endpoints, std::string> cases[] = {
      {wrong_name, "https://wrong.test/plain"},
      {stranger, "https://books.test/plain"},
  };
  for (const auto& [endpoints, url] : cases) {
    SCOPED_TRACE(url);
    auto made = http::Client::make(endpoints, {});
    ASSERT_TRUE(made);
    const Got got = get(*made, url);
    ASSERT_FALSE(got.outcome);
    EXPECT_EQ(kind_name(got.outcome.error().kind), kind_name(Kind::NoResponse));
    EXPECT_TRUE(got.body.empty());
  }
  // Neither was answered: the stand-in saw no request.
  EXPECT_TRUE(stand_in_->requests().empty());
}

// The receiver decides: a refused head reads no body; a refused block ends
// the request; its own sentence is the failure.
TEST_F(ClientTest, TheReceiversRefusalIsTheFailure) {
  stand_in_->serve({{"routes", routes()}});
  http::Client plain = client();
  std::size_t blocks = 0;
  const Got head_refused =
      get(plain, "https://books.test/plain",
          http::Receiver{.head = [](const http::Head& head) -> Result<void> {
                           return fail("Not this one: " + std::to_string(head.status));
                         },
                         .body = [&blocks](std::string_view) -> Result<void> {
                           ++blocks;
                           return {};
                         }});
  ASSERT_FALSE(head_refused.outcome);
  EXPECT_EQ(kind_name(head_refused.outcome.error().kind), kind_name(Kind::Refused));
  EXPECT_EQ(head_refused.outcome.error().error.text(), "Not this one: 200");
  EXPECT_EQ(blocks, 0u);

  std::string seen;
  const Got body_refused =
      get(plain, "https://books.test/plain",
          http::Receiver{.body = [&seen](std::string_view block) -> Result<void> {
            seen += block;
            // The block is added before the check, so `seen` includes the block that was refused.
            if (seen.size() > 50000) return fail("Too much");
            return {};
          }});
  ASSERT_FALSE(body_refused.outcome);
  EXPECT_EQ(body_refused.outcome.error().error.text(), "Too much");
  EXPECT_LT(seen.size(), 100000u);
  // Before the refused block at most 50000 bytes were held, and one block adds at most 32768, so
  // 82768 is the ceiling. A client that read on after the refusal would reach 100000.
  EXPECT_LE(seen.size(), 50000u + http::block_size);

  // The same client still works after a refusal.
  EXPECT_EQ(get(plain, "https://books.test/plain").body.size(), 100000u);
}

// Time-outs and stop requests end a request that waits on a silent server.
TEST_F(ClientTest, SilenceTimeOutsAndStopEndAWaitingRequest) {
  // /drips sends 100 bytes every 20 ms, so its 1000000 bytes would take about 200 seconds. The
  // gaps stay far below the 2000 ms idle limit, which leaves the total limit of 2500 ms as the one
  // that ends it.
  stand_in_->serve(
      {{"routes",
        {{{"host", "books.test"}, {"path", "/silent"}, {"stall_before_head", true}},
         {{"host", "books.test"},
          {"path", "/stalls"},
          {"body_size", 100000},
          {"stall_after", 1000}},
         {{"host", "books.test"},
          {"path", "/drips"},
          {"body_size", 1000000},
          {"drip", {{"bytes", 100}, {"every_ms", 20}}}}}}});
  using Limit = std::optional<std::chrono::milliseconds>;
  struct Case {
    std::string path;
    Limit idle, total;
    Kind kind;
    // Limits are set in milliseconds but told in seconds, without a fraction when it is zero: 300
    // ms reads 0.3 and 2000 ms reads 2.
    std::string message;
  };
  // Where a head is awaited after the connection, the limit leaves a
  // loaded machine time for the connection and the head.
  const Case cases[] = {
      {"/silent", 300ms, {}, Kind::NoResponse, "The server sent nothing for 0.3 seconds"},
      {"/stalls", 2000ms, {}, Kind::Interrupted, "The server sent nothing for 2 seconds"},
      {"/drips", 2000ms, 2500ms, Kind::Interrupted,
       "The request took longer than 2.5 seconds"},
      {"/silent",
       {},
       400ms,
       Kind::NoResponse,
       "The request took longer than 0.4 seconds"},
  };

  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    http::Client timed = client({.idle = row.idle, .total = row.total});
    const Got got = get(timed, "https://books.test" + row.path);
    ASSERT_FALSE(got.outcome);
    EXPECT_EQ(kind_name(got.outcome.error().kind), kind_name(row.kind));
    EXPECT_EQ(got.outcome.error().error.text(), row.message);
  }

  // A stop request is seen while the server is silent: once a block has
  // arrived, the test asks to stop, and the request ends.
  http::Client patient = client();
  std::atomic<bool> arrived = false;
  const Got stopped =
      get(patient, "https://books.test/stalls",
          http::Receiver{.body = [&arrived](std::string_view) -> Result<void> {
                           arrived = true;
                           return {};
                         },
                         .stop = [&arrived] { return arrived.load(); }});
  ASSERT_FALSE(stopped.outcome);
  EXPECT_EQ(kind_name(stopped.outcome.error().kind), kind_name(Kind::Stopped));
}

// Only the caller's headers (and User-Agent when set) go out; a body is
// sent as given.
TEST_F(ClientTest, SendsOnlyTheCallersHeaders) {
  stand_in_->serve({{"routes",
                     {{{"host", "api.openai.test"}, {"body", "{}"}},
                      {{"host", "books.test"}, {"body", "x"}}}}});
  http::Client agent = client({.user_agent = "Tavrell-Orvane/0.8 book downloads"});
  ASSERT_TRUE(get(agent, "https://books.test/list").outcome);
  http::Client bare = client();
  ASSERT_TRUE(
      bare.send(http::Request{.method = http::Method::Post,
                              .url = "https://api.openai.test/v1/chat/completions",
                              .headers = {{"Content-Type", "application/json"},
                                          {"Authorization", "Bearer k"}},
                              .body = R"({"a":1})"},
                {}));
  ASSERT_TRUE(bare.send(
      http::Request{.method = http::Method::Post, .url = "https://api.openai.test/bare"},
      {}));
  // A response to HEAD may announce a length, but no body follows it; the client must count this
  // as complete, not as ended early.
  ASSERT_TRUE(bare.send(
      http::Request{.method = http::Method::Head, .url = "https://books.test/head"}, {}));

  // The requests were sent one after another, each finished before the next, so the log's order is
  // the order of the calls above.
  const auto requests = stand_in_->requests();
  ASSERT_EQ(requests.size(), 4u);
  // Each logged header is a pair of name and value. The whole list is compared, so an added
  // header, such as libcurl's own Accept, or a changed order fails the test.
  const auto names = [](const Json& request) {
    std::vector<std::string> answer;
    for (const Json& header : request["headers"]) {
      answer.push_back(header[0].get<std::string>() + ": " +
                       header[1].get<std::string>());
    }
    return answer;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(names(requests[0]),
            (Lines{"Host: books.test", "User-Agent: Tavrell-Orvane/0.8 book downloads"}));
  EXPECT_EQ(requests[1]["method"], "POST");
  // The body {"a":1} is 7 bytes long, hence the Content-Length.
  EXPECT_EQ(names(requests[1]),
            (Lines{"Host: api.openai.test", "Content-Type: application/json",
                   "Authorization: Bearer k", "Content-Length: 7"}));
  EXPECT_EQ(requests[1]["body"], R"({"a":1})");
  // A Post without a body still states its length, as 0, and gets no Content-Type, which libcurl
  // would otherwise add to a POST by itself.
  EXPECT_EQ(names(requests[2]), (Lines{"Host: api.openai.test", "Content-Length: 0"}));
  EXPECT_EQ(requests[3]["method"], "HEAD");
  EXPECT_EQ(names(requests[3]), (Lines{"Host: books.test"}));
}

}  // namespace
