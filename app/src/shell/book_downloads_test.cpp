// The book-download commands through the dispatcher, against the stand-in
// serving the program's own library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "book_downloads/downloads.h"
#include "book_downloads/testing_internal.h"
#include "http/testing_internal.h"
#include "shell/testing_internal.h"

namespace shell {
namespace {

using platform::Reply;
namespace library = book_downloads::testing;
namespace fs = std::filesystem;

class BookDownloads : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(base_ / "stand-in");
    stand_in_.emplace(base_ / "stand-in");
    endpoints_ = stand_in_->endpoints();
  }
  void TearDown() override {
    ShellTest::TearDown();
    stand_in_.reset();
  }

  // A call whose work may take a while on a busy machine.
  Reply slow_call(std::string_view command, Json args) {
    return fake_->wait(fake_->invoke("main", command, std::move(args)),
                       std::chrono::minutes(2));
  }

  std::size_t events_named(std::string_view name) {
    fake_->run_pending();
    std::size_t count = 0;
    for (const Json& message : fake_->window("main")->page) {
      if (message.value("kind", "") == "event" && message.value("event", "") == name)
        ++count;
    }
    return count;
  }

  static std::string failure_of(const Reply& reply) {
    return reply.ok ? "(answered " + reply.value.dump() + ")"
                    : reply.value.get<std::string>();
  }

  std::optional<http::testing::StandIn> stand_in_;
};

TEST_F(BookDownloads, ListsDetailsAndInstallsAnOwnLibraryBook) {
  const auto book = library::publish(base_ / "library", library::small_bible("abc"));
  Json routes = Json::array({{{"host", "books.test"},
                              {"method", "HEAD"},
                              {"path", "/library/bibles/abc.bible"},
                              {"content_length", std::to_string(book.bytes)}}});
  for (Json route : library::library_routes({book})) routes.push_back(route);
  // The module's body waits for the test's signal, so that the progress is
  // seen while the action runs.
  const fs::path release = base_ / "release";
  routes.back()["hold_until"] = release.string();
  stand_in_->serve({{"routes", routes}});
  const fs::path downloads = home_ / "Downloads";
  start();

  EXPECT_EQ(call("book_download_progress"),
            Reply::success(
                {{"busy", false}, {"received", 0}, {"total", nullptr}, {"message", ""}}));
  const Reply listed = slow_call("book_download_action",
                                 {{"action", "list"}, {"id", "Tavrell Orvane library"}});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["id"], "abc");
  EXPECT_EQ(events_named("book-downloads-changed"), 1u);

  const Reply details =
      slow_call("book_download_action", {{"action", "details"}, {"id", "abc"}});
  ASSERT_TRUE(details.ok) << details.value;
  EXPECT_EQ(details.value["size"], book.bytes);
  EXPECT_EQ(details.value["size_note"], "Download size");
  EXPECT_EQ(events_named("book-downloads-changed"), 2u);

  // The install, with the progress polled as the interface polls it.
  auto pending = fake_->invoke("main", "book_download_action",
                               Json{{"action", "install"}, {"id", "abc"}});
  // The messages from the poll that first sees the action busy to the one
  // that sees it idle again.
  std::vector<std::string> messages;
  for (bool started = false;;) {
    const Reply progress = call("book_download_progress");
    ASSERT_TRUE(progress.ok);
    const bool busy = progress.value["busy"];
    if (!started && !busy) continue;
    if (!started) {
      started = true;
      // Busy until the body is let go.
      EXPECT_EQ(failure_of(call("book_download_action",
                                {{"action", "list"}, {"id", "Tavrell Orvane library"}})),
                "Another book operation is still running");
      std::ofstream(release).flush();
    }
    const std::string message = progress.value["message"];
    if (messages.empty() || messages.back() != message) messages.push_back(message);
    if (!busy) break;
  }
  const Reply installed = fake_->wait(pending, std::chrono::minutes(2));
  ASSERT_TRUE(installed.ok) << installed.value;
  const fs::path file = modules_root() / "bibles/abc.bible";
  EXPECT_EQ(installed.value,
            (Json{{"id", "abc"},
                  {"path", file.string()},
                  {"reference",
                   {{"book", "GEN"}, {"chapter", 1}, {"verse", 1}, {"part", ""}}}}));
  // From the start's message to "Finished", the own library's check between.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front(), "Contacting the source…");
  EXPECT_EQ(messages.back(), "Finished");
  for (const std::string& message : messages) {
    EXPECT_TRUE(message == "Contacting the source…" ||
                message == "Checking the downloaded book…" || message == "Finished")
        << message;
  }
  EXPECT_EQ(events_named("book-downloads-changed"), 3u);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()),
            1);

  // The library finds it at its next scan, with where it came from.
  ASSERT_TRUE(call("rescan_modules").ok);
  const Reply catalog = call("module_catalog");
  ASSERT_TRUE(catalog.ok);
  const Json* found = nullptr;
  for (const Json& module : catalog.value["modules"]) {
    if (module["key"] == file.string()) found = &module;
  }
  ASSERT_NE(found, nullptr) << catalog.value.dump();
  const std::string source = (*found)["metadata"]["source"];
  EXPECT_TRUE(source.ends_with("; sha256=" + book.sha256)) << source;
  const Reply chapter =
      call("read_chapter", Json{{"key", file.string()}, {"book", "JHN"}, {"chapter", 3}});
  ASSERT_TRUE(chapter.ok) << chapter.value;
  EXPECT_EQ(chapter.value[0]["markup"], "For God so loved the world");

  // A second install is refused at the end and leaves the first untouched.
  const std::string before = library::contents(file);
  const Reply again =
      slow_call("book_download_action", {{"action", "install"}, {"id", "abc"}});
  EXPECT_EQ(again,
            Reply::failure("Cannot install this book (it may already be installed): "
                           "File exists (os error 17)"));
  EXPECT_EQ(library::contents(file), before);
  EXPECT_EQ(events_named("book-downloads-changed"), 3u);
  EXPECT_EQ(call("book_download_progress").value["message"],
            "Cannot install this book (it may already be installed): File exists (os "
            "error 17)");
  EXPECT_EQ(call("cancel_book_download"), Reply::success(nullptr));
}

// The book downloads' state needs the resource folder, where the converter
// lives: without one the set-up fails.
TEST_F(BookDownloads, TheSetUpNeedsTheResourceFolder) {
  // A desktop that knows none of its folders.
  fake_ = std::make_unique<platform::FakePlatform>(context::permissions());
  fake_->set_monitors({testing::monitor(1920, 1080)});
  Application& app = start({}, false);
  const auto ready = app.setup();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().text(), "The folder is not known");
  EXPECT_FALSE(app.states().find<book_downloads::Downloads>());
}

}  // namespace
}  // namespace shell
