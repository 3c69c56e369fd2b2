#include "book_downloads/downloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "book_downloads/testing_internal.h"
#include "file/testing_internal.h"
#include "http/testing_internal.h"

namespace {

using namespace book_downloads;
namespace library = book_downloads::testing;
namespace fs = std::filesystem;

// Gives each test its own folder, server and Downloads, so that cache, progress and announcements
// start empty. Everything on disk lies under `base_`.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-downloads", file::testing::test_name());
    fs::create_directories(base_ / "stand-in");
    stand_in_.emplace(base_ / "stand-in");
    downloads_.emplace(base_ / "modules", base_ / "converter", stand_in_->endpoints());
    // Nothing creates this folder beforehand; the installation has to make it.
    hooks_.downloads_folder = [this]() -> Result<fs::path> {
      return base_ / "Downloads";
    };
    // The hook runs on whichever thread called the action, hence the atomic counter.
    hooks_.announce = [this] { ++announced_; };
  }
  void TearDown() override {
    // Taken down in reverse order: Downloads was given the server's endpoints, and the server's
    // own folder lies inside `base_`, so the folder goes last.
    downloads_.reset();
    stand_in_.reset();
    fs::remove_all(base_);
  }

  Result<Json> act(std::string_view action, std::string_view id) {
    return book_download_action(*downloads_, action, id, hooks_);
  }
  Json progress() { return downloads_->progress_json().value(); }

  // Serves `modules` as the own library.
  std::vector<library::Published> serve(const std::vector<module::Module>& modules) {
    // The result keeps the order of `modules`, so books[1] describes the second module passed in.
    std::vector<library::Published> books;
    for (const module::Module& m : modules) {
      books.push_back(library::publish(base_ / "library", m));
    }
    stand_in_->serve({{"routes", library::library_routes(books)}});
    return books;
  }

  fs::path base_;
  std::optional<http::testing::StandIn> stand_in_;
  std::optional<Downloads> downloads_;
  ShellHooks hooks_;
  std::atomic<int> announced_ = 0;
};

// Turns a success into text as well, so that a comparison with an expected failure prints the
// unexpected answer instead of asking a success for its error.
std::string failure_of(const Result<Json>& answer) {
  return answer ? "(answered " + answer->dump() + ")" : answer.error().text();
}

// Listing first puts "abc" in the cache, so that "editions" on it gets past the lookup and fails
// on the book's source. "xyz" is never listed, so every action on it fails in the lookup itself.
TEST_F(DownloadsTest, ActionsThatFailAtOnceStillPassThroughBusy) {
  serve({library::small_bible("abc")});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));
  // The list above succeeded and was announced; from zero, the last check shows that no failure
  // announces anything.
  announced_ = 0;
  // The second row differs from the real source name only in its capitals: names are matched
  // exactly.
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"fetch", "abc"}, "Unknown book action"},
      {{"list", "tavrell orvane library"}, "Unknown book source"},
      {{"list", "Gutenberg"}, "Unknown book source"},
      {{"details", "xyz"}, "Choose a book again"},
      {{"editions", "xyz"}, "Choose a book again"},
      {{"editions", "abc"}, "Choose a Sefaria title"},
      {{"install", "xyz"}, "Load the book list and choose a book again"},
  };
  for (const auto& [call, failure] : cases) {
    SCOPED_TRACE(call.first + " " + call.second);
    EXPECT_EQ(failure_of(act(call.first, call.second)), failure);
    // Compares the whole record: the byte counts of the list that ran before must be gone, with
    // received back at 0 and total at null.
    EXPECT_EQ(
        progress(),
        (Json{
            {"busy", false}, {"received", 0}, {"total", nullptr}, {"message", failure}}));
  }
  EXPECT_EQ(announced_, 0);
}

TEST_F(DownloadsTest, ListsTheOwnLibraryAndCachesItsBooks) {
  const auto books = serve({library::small_bible("abc"), library::small_bible("def")});
  const auto listed = act("list", "Tavrell Orvane library");
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["id"], "abc");
  EXPECT_EQ((*listed)[0]["url"], "https://books.test/library/bibles/abc.bible");
  EXPECT_EQ((*listed)[1]["checksum"], books[1].sha256);
  EXPECT_EQ(announced_, 1);
  const Json after = progress();
  EXPECT_EQ(after["busy"], false);
  EXPECT_EQ(after["message"], "Finished");
  // The counts left after the end are those of the catalogue's transfer, finished and not zero.
  EXPECT_EQ(after["received"], after["total"]);
  EXPECT_GT(after["received"].get<std::uint64_t>(), 0u);

  // A later list with one of the ids replaces that cached book; within one
  // list the first book of an id wins.
  library::Published renamed = books[0];
  // Lists books[0] twice, which gives two entries with the id "abc"; the names set below tell them
  // apart.
  std::string text = library::catalogue({books[0], renamed});
  Json value = Json::parse(text);
  value["modules"][0]["name"] = "First";
  value["modules"][1]["name"] = "Second";
  stand_in_->serve({{"routes", library::library_routes(books, value.dump(),
                                                       library::checksum_list(books))}});
  const auto again = act("list", "Tavrell Orvane library");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0]["name"], "First");
  // Holds the cache's lock to the end of the test, so no action may follow it here. "def" is
  // missing from the second list but stays cached, which makes two books: "abc" replaced and "def"
  // untouched.
  const auto cache = downloads_->cache().lock().value();
  EXPECT_EQ(cache->size(), 2u);
  EXPECT_EQ(cache->at("abc").name, "First");
  EXPECT_EQ(cache->at("def").name, "The book def");
}

// One row fails in the parser and the other in the request. Either way the book cached by the
// first list must remain.
TEST_F(DownloadsTest, AListThatCannotBeReadChangesNothing) {
  serve({library::small_bible("abc")});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));
  const struct {
    Json route;
    std::string failure;
  } cases[] = {
      {{{"body", R"({"format_version": 2, "modules": []})"}},
       "Our library changed its book list. Please try again later: Our library's book "
       "list "
       "has a new format"},
      {{{"status", 500}},
       "The source refused the download or changed its address: The server answered with "
       "status 500"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.failure);
    // Copied because the table is const. The faulty catalogue becomes the only route served.
    Json route = row.route;
    route["host"] = "books.test";
    route["path"] = "/library/catalogue.json";
    stand_in_->serve({{"routes", {route}}});
    EXPECT_EQ(failure_of(act("list", "Tavrell Orvane library")), row.failure);
    // The lock is a temporary that ends with this statement, so the next round's action can take
    // it.
    EXPECT_EQ(downloads_->cache().lock().value()->size(), 1u);
  }
  // The one announcement belongs to the list that succeeded before the loop.
  EXPECT_EQ(announced_, 1);
}

TEST_F(DownloadsTest, DetailsTakeTheAnnouncedSize) {
  // The HEAD routes come first: the first route that matches answers.
  auto routes = Json::array({{{"host", "books.test"},
                              {"method", "HEAD"},
                              {"path", "/library/bibles/abc.bible"},
                              {"content_length", "+4321"}},
                             {{"host", "books.test"},
                              {"method", "HEAD"},
                              {"path", "/library/bibles/def.bible"},
                              {"length", "chunked"}}});
  // This call is needed for the published books; the routes it serves are replaced below by the
  // same ones with the HEAD routes in front.
  const auto books = serve({library::small_bible("abc"), library::small_bible("def")});
  for (Json route : library::library_routes(books)) routes.push_back(route);
  stand_in_->serve({{"routes", routes}});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));

  const auto sized = act("details", "abc");
  ASSERT_TRUE(sized) << sized.error().text();
  // The header "+4321" is read as the number 4321, so a leading plus sign is accepted.
  EXPECT_EQ((*sized)["size"], 4321);
  EXPECT_EQ((*sized)["size_note"], "Download size");
  // The announced size is also written back to the cached book, not just put in the answer.
  EXPECT_EQ(downloads_->cache().lock().value()->at("abc").size, 4321u);

  const auto unsized = act("details", "def");
  ASSERT_TRUE(unsized) << unsized.error().text();
  // A HEAD answer without a length leaves the size that the catalogue gave, and the note names the
  // library as its origin.
  EXPECT_EQ((*unsized)["size"], books[1].bytes);
  EXPECT_EQ((*unsized)["size_note"], "Download size reported by our library");
}

TEST_F(DownloadsTest, InstallsAndAnswersTheFirstReference) {
  // The second book is made so that it offers no first reference; its installation must still
  // succeed, answering null.
  serve({library::small_bible("abc"), library::small_bible("empty", false)});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));
  const auto installed = act("install", "abc");
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed,
            (Json{{"id", "abc"},
                  {"path", (base_ / "modules/bibles/abc.bible").string()},
                  {"reference",
                   {{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}}}}));
  const auto empty = act("install", "empty");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ((*empty)["reference"], nullptr);
  // One list and two installations: 1 + 2 = 3.
  EXPECT_EQ(announced_, 3);
  EXPECT_EQ(progress()["message"], "Finished");
}

TEST_F(DownloadsTest, OneOperationAtATime) {
  const auto books = serve({library::small_bible("abc")});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));
  // The module file now stalls after its first bytes.
  Json routes = library::library_routes(books);
  // The module file's route is the last one, so the lists before it still answer normally.
  routes.back()["stall_after"] = 2000;
  stand_in_->serve({{"routes", routes}});
  Result<Json> first;
  std::thread running([&] { first = act("install", "abc"); });
  // With the file stalled at 2000 bytes the installation cannot finish by itself, so the checks
  // below run while it still holds the operation.
  while (progress()["received"].get<std::uint64_t>() < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(progress()["busy"], true);
  // The second call is refused at once; it does not wait for its turn.
  EXPECT_EQ(failure_of(act("list", "Tavrell Orvane library")), another_operation);
  EXPECT_EQ(progress()["busy"], true);  // the second call changed nothing
  // No more bytes arrive after the stall, so the transfer has to notice the flag while it waits
  // for data.
  downloads_->cancel();
  // `first` is written by the other thread and may be read only after the join.
  running.join();
  EXPECT_EQ(failure_of(first), "Download cancelled");
  EXPECT_EQ(progress()["busy"], false);
  EXPECT_EQ(progress()["message"], "Download cancelled");

  // A cancel while nothing runs does not reach the next action.
  downloads_->cancel();
  serve({library::small_bible("abc")});
  EXPECT_TRUE(act("list", "Tavrell Orvane library"));
}

// An exception thrown by a shell hook must come back as an ordinary failure and leave the progress
// idle; otherwise later actions would be refused as if one were still running.
TEST_F(DownloadsTest, AFailureInsideStillEndsTheOperation) {
  serve({library::small_bible("abc")});
  ASSERT_TRUE(act("list", "Tavrell Orvane library"));
  // Replaced after the list, so that the book is cached and the installation gets as far as asking
  // for the folder.
  hooks_.downloads_folder = []() -> Result<fs::path> {
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(failure_of(act("install", "abc")), "The book operation failed inside: boom");
  EXPECT_EQ(progress()["busy"], false);
  EXPECT_EQ(progress()["message"], "The book operation failed inside: boom");
}

}  // namespace
