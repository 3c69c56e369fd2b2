/*
 * Drives the search commands against real module, index and export files in a fresh folder for
 * each test. The fixture generates modules, lists them in its catalogue and runs searches that
 * share its cache folder and its Searches record. Progress callbacks have two uses: Messages
 * records them as compact JSON, and some tests act from inside one, because a search that reports
 * progress is certain to be registered. Search tests end by checking that the record is back to 0
 * windows, which shows that success, failure and cancelling all unregister.
 */
#include "search/commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include "file/testing_internal.h"
#include "json/writing.h"
#include "module/module.h"
#include "module/writer.h"

namespace search {
namespace {

using Strings = std::vector<std::string>;

// Progress messages as the page would receive them, safe to collect from
// any thread.
class Messages {
 public:
  // The returned function refers to this object, so the Messages must outlive the search that
  // reports to it.
  ProgressChannel channel() {
    return [this](Json message) {
      const std::scoped_lock lock(mutex_);
      texts_.push_back(json::write_compact(message));
    };
  }
  Strings texts() const {
    const std::scoped_lock lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  Strings texts_;
};

// The raw string keeps the quotes readable, and doubled braces are how fmt writes a literal brace:
// 500 gives {"count":500,"stage":"Indexing"}.
std::string indexing(std::uint64_t n) {
  return fmt::format(R"({{"count":{},"stage":"Indexing"}})", n);
}
std::string searching(std::uint64_t n) {
  return fmt::format(R"({{"count":{},"stage":"Searching"}})", n);
}

// A gate one thread waits at until another opens it.
class Gate {
 public:
  // The gate never closes again, so a wait that begins after this call returns at once and the two
  // threads may arrive in either order.
  void open() {
    const std::scoped_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers both spurious wake-ups and a gate that was opened before the wait
    // began.
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The catalogue has no lock of its own, so a test creates its modules before it starts a second
// thread.
class SearchCommands : public ::testing::Test {
 protected:
  // An export folder set in the environment of whoever runs the tests would otherwise override the
  // folders chosen here.
  void SetUp() override {
    root_ =
        file::testing::fresh_folder("orvane-search-commands", file::testing::test_name());
    ::unsetenv("ORVANE_EXPORT_DIR");
  }
  // The environment belongs to the whole process, so a variable left set would redirect exports in
  // later tests.
  void TearDown() override {
    ::unsetenv("ORVANE_EXPORT_DIR");
    std::filesystem::remove_all(root_);
  }

  // A Bible of `count` verses GEN 1:1… reading "word", listed in catalog_.
  std::string bible(std::size_t count, std::string_view id = "many",
                    std::string_view kind = "bible") {
    module::Module m;
    m.metadata = module::Metadata::make(id, kind, "Generated");
    m.add_book("GEN", "Genesis");
    for (std::uint32_t v = 1; v <= count; ++v) {
      module::Verse verse;
      verse.reference = reference::VerseRef::make("GEN", 1, v);
      verse.end_verse = v;
      verse.markup = "word";
      m.verses.push_back(std::move(verse));
    }
    // Any other kind gets a single keyed entry in place of the verses, so `count` has no effect on
    // it.
    if (kind != "bible") {
      m.verses.clear();
      m.entries = {{"key", "key", "", "word"}};
    }
    auto path = module::write(root_ / "modules", m);
    // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
    // value.
    EXPECT_TRUE(path) << path.error().text();
    library::Installed installed;
    installed.key = path->string();
    installed.metadata = m.metadata;
    catalog_.modules.push_back(installed);
    return installed.key;
  }

  Result<Json> run(const std::string& key, std::string text, Messages& messages,
                   const std::string& window = "main") {
    Query query;
    query.text = std::move(text);
    return search_module(key, query, messages.channel(), window, catalog_,
                         root_ / "cache", searches_);
  }

  std::filesystem::path root_;
  library::Catalog catalog_;
  Searches searches_;
};

TEST_F(SearchCommands, AnswersResultsAndReportsIndexingOnlyWhenItBuilds) {
  const auto key = bible(1000);
  Messages first;
  auto results = run(key, "word", first);
  ASSERT_TRUE(results) << results.error().text();
  EXPECT_EQ((*results)["total"], 1000);
  // The total counts all 1000 matches, while the hits hold just one page of 200.
  EXPECT_EQ((*results)["hits"].size(), 200u);
  // 1000 is a multiple of the 500 step, so each stage reports it twice: once as a step and once as
  // the closing total.
  EXPECT_EQ(first.texts(),
            (Strings{indexing(0), indexing(500), indexing(1000), indexing(1000),
                     searching(500), searching(1000), searching(1000)}));
  EXPECT_TRUE(std::filesystem::exists(root_ / "cache" / "search"));

  Messages second;
  ASSERT_TRUE(run(key, "other", second));
  // The index is reused, so no Indexing message appears, and a query without matches reports only
  // its closing total of 0.
  EXPECT_EQ(second.texts(), Strings{searching(0)});
  EXPECT_EQ(searches_.size(), 0u);
}

TEST_F(SearchCommands, AnswersTheWholeErrorChainAndSendsNothingForAMissingModule) {
  const auto key = bible(3);
  struct Row {
    std::string key;
    std::string text;
    std::string error;
  };
  const auto topics = bible(1, "topics", "topics");
  for (const Row& row : std::initializer_list<Row>{
           {root_ / "elsewhere.bible", "word",
            "The selected module is no longer installed"},
           {key, "!!!", "Enter a word or Strong\u2019s number"},
           {topics, "word", "This source does not support search yet"},
       }) {
    SCOPED_TRACE(row.key + " " + row.text);
    Messages messages;
    auto results = run(row.key, row.text, messages);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().text(), row.error);
    // The catalogue check comes before any work, so silence is certain for this row alone; the
    // other two fail inside run_search, where messages may already have been sent.
    if (row.error == module_gone) {
      EXPECT_EQ(messages.texts(), Strings{});
    }
  }
  Messages messages;
  Query query;
  query.text = "word";
  // The key is listed, so the catalogue check passes and the cache folder's error is the one
  // answered.
  auto unresolved = search_module(key, query, messages.channel(), "main", catalog_,
                                  fail("No cache folder"), searches_);
  EXPECT_EQ(unresolved.error().text(), "No cache folder");
  EXPECT_EQ(searches_.size(), 0u);
}

TEST_F(SearchCommands, ANewSearchInTheWindowCancelsItsEarlierOne) {
  const auto key = bible(1200);
  // The two gates fix the order: the earlier search stops inside its first progress message until
  // the later one has reported, and the later one starts only once the earlier is registered.
  Gate second_started;
  Gate first_waiting;
  Result<Json> first = fail("not run");
  std::thread earlier([&] {
    Query query;
    query.text = "word";
    bool held = false;
    first = search_module(
        key, query,
        [&](Json) {
          if (held) return;
          held = true;
          first_waiting.open();
          second_started.wait();
        },
        "main", catalog_, root_ / "cache", searches_);
  });
  // Without this wait the second search might register first, and the thread's search would then
  // cancel it instead.
  first_waiting.wait();
  Messages messages;
  Query query;
  query.text = "word";
  bool told = false;
  auto second = search_module(
      key, query,
      [&](Json message) {
        // Opened from inside the callback because only then has the second search surely
        // registered and raised the earlier flag. The second search must therefore reach its first
        // message while the earlier one is still held.
        if (!told) second_started.open();
        told = true;
        messages.channel()(std::move(message));
      },
      "main", catalog_, root_ / "cache", searches_);
  // The thread writes `first`, so it must have ended before the result is read.
  earlier.join();
  EXPECT_EQ(first.error().text(), "Search cancelled");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ((*second)["total"], 1200);
  // Whichever search finishes first, the earlier one leaves the newer entry alone and the second
  // removes its own.
  EXPECT_EQ(searches_.size(), 0u);
}

TEST_F(SearchCommands, CancelStopsOnlyTheCallingWindowsSearch) {
  const auto key = bible(1200);
  // Cancelling a window without a search must also not create an entry for it.
  EXPECT_EQ(cancel_search("main", searches_), Json(nullptr));
  EXPECT_EQ(searches_.size(), 0u);

  Messages other;
  Query query;
  query.text = "word";
  // The pane's search is cancelled from its first progress message on;
  // the main window's search that runs meanwhile is not touched.
  auto cancelled = search_module(
      key, query,
      [&](Json) {
        // Both calls run on the searching thread, inside its own callback. They do not deadlock
        // because Searches holds its mutex only within its methods, not while a search reports
        // progress.
        cancel_search("pane-1", searches_);
        EXPECT_TRUE(run(key, "word", other, "main"));
      },
      "pane-1", catalog_, root_ / "cache", searches_);
  EXPECT_EQ(cancelled.error().text(), "Search cancelled");
  EXPECT_FALSE(other.texts().empty());
  // The closing total shows that the main window's search ran to its end.
  EXPECT_EQ(other.texts().back(), searching(1200));
  EXPECT_EQ(searches_.size(), 0u);
}

// Reads raw bytes, so line endings and whitespace arrive as stored. A file that cannot be opened
// also gives an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SearchCommands, ExportWritesTheTextUnchangedIntoANewFile) {
  // Neither level exists yet, so the export has to create both.
  const auto folder = root_ / "exports" / "new";
  ::setenv("ORVANE_EXPORT_DIR", folder.c_str(), 1);
  // The tab, the CRLF, the byte order mark in mid-text and the two-byte letter would each expose a
  // conversion on the way to disk.
  const std::string text = "GEN 1:1\tIn the beginning\r\n\xef\xbb\xbf\u00e9";
  auto tsv = export_search(text, true, settings::Settings{});
  ASSERT_TRUE(tsv) << tsv.error().text();
  const std::filesystem::path tsv_path = tsv->get<std::string>();
  EXPECT_EQ(tsv_path.parent_path(), folder);
  const std::string name = tsv_path.filename();
  EXPECT_TRUE(name.starts_with("Tavrell-Orvane-search-")) << name;
  // The expected length is 22 for the prefix, 6 for the random part and 4 for the extension, 32 in
  // all.
  EXPECT_EQ(name.size(), std::string_view("Tavrell-Orvane-search-abcdef.tsv").size())
      << name;
  EXPECT_TRUE(name.ends_with(".tsv")) << name;
  EXPECT_EQ(contents(tsv_path), text);
  struct stat status {};
  ASSERT_EQ(::stat(tsv_path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Empty text skips the write loop altogether and still has to leave a file behind.
  auto txt = export_search("", false, settings::Settings{});
  ASSERT_TRUE(txt) << txt.error().text();
  EXPECT_TRUE(txt->get<std::string>().ends_with(".txt"));
  EXPECT_NE(*txt, *tsv);
  EXPECT_EQ(contents(txt->get<std::string>()), "");
}

TEST_F(SearchCommands, ExportFolderComesFromTheEnvironmentOrTheSettings) {
  settings::Settings chosen;
  // SetUp cleared the variable, so the settings decide here; further down the same settings lose
  // to the variable.
  chosen.downloads_folder = root_ / "downloads";
  auto in_downloads = export_search("a", false, chosen);
  ASSERT_TRUE(in_downloads) << in_downloads.error().text();
  EXPECT_EQ(std::filesystem::path(in_downloads->get<std::string>()).parent_path(),
            root_ / "downloads");

  // A relative folder is taken as it stands: relative to the working folder.
  const auto working = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  ::setenv("ORVANE_EXPORT_DIR", "relative/exports", 1);
  auto relative = export_search("b", true, chosen);
  // Restored before the assertions, since a failing ASSERT would return with the process still
  // inside a folder that TearDown removes.
  std::filesystem::current_path(working);
  ASSERT_TRUE(relative) << relative.error().text();
  EXPECT_TRUE(relative->get<std::string>().starts_with(
      "relative/exports/Tavrell-Orvane-search-"));
  EXPECT_EQ(contents(root_ / relative->get<std::string>()), "b");
}

TEST_F(SearchCommands, ExportFailuresAnswerTheSystemsError) {
  // A plain file as the parent makes creating the folder fail, and that error is passed on without
  // a path.
  std::ofstream(root_ / "plain") << "not a folder";
  ::setenv("ORVANE_EXPORT_DIR", (root_ / "plain" / "below").c_str(), 1);
  auto below_a_file = export_search("a", false, settings::Settings{});
  EXPECT_EQ(below_a_file.error().text(), "Not a directory (os error 20)");
  ::setenv("ORVANE_EXPORT_DIR", "/proc/self", 1);
  // This folder exists, so the folder step passes and creating the file is what fails. The name
  // ends in random characters, so the test looks only for the fixed part of the message.
  auto refused = export_search("a", false, settings::Settings{});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().find(
                  " at path \"/proc/self/Tavrell-Orvane-search-") != std::string::npos)
      << refused.error().text();
}

}  // namespace
}  // namespace search
