/*
 * Checks how JSON settings are laid over the default endpoints, which refusals they meet and how
 * those are worded. Three tests hand parsed JSON straight to endpoints_from_json(); the last
 * writes real files to a temporary folder and goes through read_endpoints_file().
 */
#include "endpoints_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace test_host {
namespace {

namespace fs = std::filesystem;

TEST(EndpointsFile, GivenKeysReplaceTheDefaults) {
  const auto read = endpoints_from_json(Json::parse(R"({
    "books": "https://books.test:8443", "trust": "/x/root.pem",
    "loopback": {"books.test": 40123, "update.test": 40124}})"));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->books, "https://books.test:8443");
  // Not named in the JSON above, so the default origin must survive.
  EXPECT_EQ(read->updates, "https://update.test");
  EXPECT_EQ(read->openai, "https://api.openai.test");
  EXPECT_EQ(read->trust, fs::path("/x/root.pem"));
  // Compared as a whole map, so an entry left over from elsewhere would fail the test too.
  const std::map<std::string, std::uint16_t> loopback = {{"books.test", 40123},
                                                         {"update.test", 40124}};
  EXPECT_EQ(read->loopback, loopback);
}

TEST(EndpointsFile, NeverLetsConnectionsLeaveTheMachine) {
  // Two routes to the same result: without the key the default map is left alone, while an empty
  // map is read and then replaced.
  for (const char* text : {R"({})", R"({"loopback": {}})"}) {
    SCOPED_TRACE(text);
    const auto read = endpoints_from_json(Json::parse(text));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(read->loopback.empty());
    EXPECT_FALSE(read->trust);
  }
}

TEST(EndpointsFile, RefusesWhatItCannotUse) {
  // Pairs of JSON text and the full error sentence. Ports 0 and 65536 lie just outside the
  // accepted range at either end.
  const std::pair<const char*, const char*> rows[] = {
      {R"([])", "invalid type: sequence, expected the endpoints"},
      {R"({"book": "https://books.test"})",
       "unknown field `book`, expected one of `books`, `updates`, `ebible`, `crosswire`, "
       "`sefaria`, `anthropic`, `openai`, `trust`, `loopback`"},
      {R"({"trust": 3})",
       "endpoints `trust`: invalid type: integer `3`, expected a string"},
      {R"({"loopback": {"books.test": 0}})",
       "endpoints `loopback`: `books.test`: 0 is not a port number"},
      {R"({"loopback": {"books.test": 65536}})",
       "endpoints `loopback`: `books.test`: 65536 is not a port number"},
      {R"({"loopback": {"books.test": "1"}})",
       "endpoints `loopback`: `books.test`: invalid type: string \"1\", expected u32"},
  };
  for (const auto& [text, sentence] : rows) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(text);
    const auto read = endpoints_from_json(Json::parse(text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), sentence);
  }
}

TEST(EndpointsFile, NamesTheFileItCannotRead) {
  // The process id keeps test processes running side by side out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("orvane-endpoints-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read back.
  std::ofstream(folder / "bad.json") << "{\"books\": ";
  std::ofstream(folder / "good.json") << R"({"loopback": {"books.test": 9}})";
  const auto missing = read_endpoints_file(folder / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Could not read the endpoints file " +
                                        (folder / "none.json").string() +
                                        ": No such file");
  const auto bad = read_endpoints_file(folder / "bad.json");
  ASSERT_FALSE(bad);
  // Compares the beginning only, as the rest is the JSON parser's own wording.
  EXPECT_TRUE(bad.error().text().starts_with("Could not read the endpoints file " +
                                             (folder / "bad.json").string() + ": "));
  const auto good = read_endpoints_file(folder / "good.json");
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(good->loopback.at("books.test"), 9);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace test_host
