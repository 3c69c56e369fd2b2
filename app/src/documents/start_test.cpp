/*
 * Runs documents::start against real folders and a real index on disk, and checks the installed
 * built-ins, the status texts of the scan thread and the errors of a failed set-up. The fixture
 * gives a test its own folder, with places for data, resources and library below it. The tests use
 * the default pauses, so those that wait for a pass take at least 2 seconds, and they follow the
 * thread by polling its status.
 */
#include "documents/start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "documents/index.h"
#include "file/testing_internal.h"

namespace {

namespace fs = std::filesystem;

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(file::testing::fresh_folder("orvane-documents-start",
                                                      file::testing::test_name()));
    data_ = base_ / "data";
    resources_ = base_ / "resources";
    library_ = base_ / "library";
    // The data folder is not made here: opening the index has to create it.
    fs::create_directories(resources_ / "built-in-books" / "documents");
    fs::create_directories(library_);
  }
  // A test's Started is a local of its body, so its thread is stopped and joined before the
  // folders go.
  void TearDown() override { fs::remove_all(base_); }

  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  Result<documents::Started> start() {
    return documents::start(data_, [this]() -> Result<fs::path> { return resources_; });
  }
  std::string status(const documents::Started& started) {
    // The temporary from lock() lives until the string has been copied into the return value.
    return *started.state->status->lock().value();
  }

  fs::path base_;
  fs::path data_;
  fs::path resources_;
  fs::path library_;
};

TEST_F(Start, InstallsTheBuiltInsAndScansTheLibraryInTheBackground) {
  write(resources_ / "built-in-books" / "documents" / "guide.txt", "A guide to Rom 8:28");
  write(resources_ / "built-in-books" / "documents" / "books.json",
        R"([{"id":"guide","file":"guide.txt","title":"Guide"}])");
  // Enough documents that the pass, which pauses after each at the low
  // priority, is seen running.
  for (int n = 0; n < 20; ++n) {
    write(library_ / ("doc" + std::to_string(n) + ".txt"),
          "In the beginning, number " + std::to_string(n));
  }
  {
    // Configured before start, so that the thread's first pass already finds the library folder.
    auto index = documents::Index::open(data_).value();
    documents::Options options;
    options.folders = {library_};
    ASSERT_TRUE(index.configure(options, false));
  }

  auto started = start();
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(started->state->data_folder, data_);
  {
    auto index = documents::Index::open(data_).value();
    EXPECT_EQ(index.builtins().value().size(), 1u);
  }

  // The status, each value once in the order it was seen.
  std::vector<std::string> seen{status(*started)};
  // A failed pass ends the test at once; otherwise this loop would wait for a text that may not
  // come.
  while (seen.back() != documents::status_checked) {
    const std::string now = status(*started);
    if (now != seen.back()) seen.push_back(now);
    ASSERT_FALSE(now.starts_with(documents::status_failed)) << now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"", "Checking library folders…",
                                            "Library checked"}));

  auto index = documents::Index::open(data_).value();
  // The word stands in the 20 library files and not in the guide; the verse is mentioned in the
  // guide alone, so both sources were scanned.
  EXPECT_EQ(index.search("beginning").value().size(), 20u);
  EXPECT_EQ(index.mentions(reference::VerseRef::make("ROM", 8, 28)).value().size(), 1u);
}

TEST_F(Start, ShowsAFailedPassInTheStatus) {
  {
    auto index = documents::Index::open(data_).value();
    // A number where a boolean belongs: start still succeeds, and the error first shows when the
    // pass runs.
    ASSERT_TRUE(
        index.connection().execute("INSERT INTO settings VALUES(1,'{\"paused\":3}')"));
  }
  auto started = start();
  ASSERT_TRUE(started);
  while (status(*started).empty() || status(*started) == documents::status_checking) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The failure text stands for the 5 seconds before the next pass, long enough to be read here.
  EXPECT_EQ(status(*started),
            "Could not index library: invalid type: integer `3`, expected a boolean");
}

TEST_F(Start, FailsWithTheFirstStepsError) {
  // The index is opened before the resource folder is asked for, so library.sqlite exists although
  // the call fails.
  const auto no_resources = documents::start(
      data_, []() -> Result<fs::path> { return fail("No resource folder"); });
  ASSERT_FALSE(no_resources);
  EXPECT_EQ(no_resources.error().text(), "No resource folder");
  EXPECT_TRUE(fs::exists(data_ / "library.sqlite"));

  write(resources_ / "built-in-books" / "documents" / "books.json",
        R"([{"file":"a.txt"}])");
  const auto bad_list = start();
  ASSERT_FALSE(bad_list);
  EXPECT_EQ(bad_list.error().text(), "Built-in identifier missing");

  // A regular file as the parent: no data folder can be created below it.
  write(base_ / "file", "not a folder");
  const auto no_index = documents::start(
      base_ / "file" / "data", [this]() -> Result<fs::path> { return resources_; });
  EXPECT_FALSE(no_index);
}

}  // namespace
