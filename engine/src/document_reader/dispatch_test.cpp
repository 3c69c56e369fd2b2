/*
 * Checks the command-line indexer and the choice of mode. Most tests call library_index in this
 * process on a fresh data and source folder, then compare its exact JSON or error text and
 * sometimes reopen the index to see what was stored. One test starts the program again to check
 * exit statuses and output streams, and the last calls dispatch directly with arguments that must
 * let it return.
 */
#include "document_reader/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_reader/testing_internal.h"
#include "documents/index.h"
#include "file/testing_internal.h"

namespace {

namespace fs = std::filesystem;
using document_reader::testing::run_self;

// Gives each test its own base folder, named after the test, with the index data and the sources
// side by side: sources inside the data folder are refused.
class Indexer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made canonical because the tests build the expected JSON from these paths, and a symbolic
    // link in the temporary folder's path could make them differ.
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-indexer", file::testing::test_name()));
    data_ = base_ / "data";
    source_ = base_ / "source";
    // Only the source folder is made here; the data folder does not exist until an index is opened
    // in it.
    fs::create_directories(source_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // Runs the indexer with `words` after the program name and the switch, so two words give the
  // required count of four.
  Result<std::string> index(std::vector<std::string> words) {
    words.insert(words.begin(), {"tavrell-orvane", "--library-index"});
    std::vector<char*> argv;
    // The pointers are taken after the insertion, which may move the strings. The array has no
    // closing null pointer; the count alone bounds it.
    for (std::string& word : words) argv.push_back(word.data());
    return document_reader::library_index(static_cast<int>(argv.size()), argv.data());
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  fs::path base_;
  fs::path data_;
  fs::path source_;
};

TEST_F(Indexer, IndexesTheSourceFolderAndListsTheDocuments) {
  write(source_ / "a.txt", "In the beginning, Gen. i. 1");
  write(source_ / "photo.heic", "x");
  const auto listed = index({data_, source_});
  ASSERT_TRUE(listed) << listed.error().text();
  // An unsupported file is still listed, with its reason as the status and no pages, so one bad
  // file does not fail the run.
  EXPECT_EQ(*listed, R"([{"path":")" + (source_ / "a.txt").native() +
                         R"(","status":"Ready","pages":1},{"path":")" +
                         (source_ / "photo.heic").native() +
                         R"(","status":"Could not read: Not supported or excluded file )"
                         R"(kind: heic","pages":0}])");
  // Opened again from disk, which shows that the folder was stored and that "Gen. i. 1" was
  // indexed as Genesis 1:1.
  auto opened = documents::Index::open(data_).value();
  EXPECT_EQ(opened.options().value().folders, std::vector<fs::path>{source_});
  EXPECT_EQ(opened.mentions(reference::VerseRef::make("GEN", 1, 1)).value().size(), 1u);
}

TEST_F(Indexer, ReplacesTheLibraryFoldersAndKeepsTheOtherSources) {
  write(base_ / "old" / "old.txt", "old");
  write(base_ / "single.txt", "single");
  {
    // The block closes this index before the indexer opens the same data folder.
    auto opened = documents::Index::open(data_).value();
    documents::Options options;
    options.folders = {base_ / "old"};
    options.files = {base_ / "single.txt"};
    ASSERT_TRUE(opened.configure(options, false));
    ASSERT_TRUE(opened.scan());
    ASSERT_EQ(opened.list().value().size(), 2u);
  }
  // An empty source folder: the old folder's documents go, the single file
  // stays.
  const auto listed = index({data_, source_});
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(*listed, R"([{"path":")" + (base_ / "single.txt").native() +
                         R"(","status":"Ready","pages":1}])");
}

TEST_F(Indexer, ChangesNothingWhilePaused) {
  {
    // The paused flag must be stored before the run, since the indexer keeps it while replacing
    // the folders.
    auto opened = documents::Index::open(data_).value();
    documents::Options options;
    options.paused = true;
    ASSERT_TRUE(opened.configure(options, false));
    // A row put in by hand for a file outside the source folder. A real pass would drop it and add
    // a.txt, so finding it alone in the answer proves that nothing was scanned. It has no page
    // rows, hence 0 pages.
    ASSERT_TRUE(opened.connection().execute(
        "INSERT INTO documents VALUES('/kept.txt','1:1s','Ready')"));
  }
  write(source_ / "a.txt", "new");
  EXPECT_EQ(index({data_, source_}).value(),
            R"([{"path":"/kept.txt","status":"Ready","pages":0}])");
}

TEST_F(Indexer, RefusesAWrongCommandLine) {
  // With the two leading words these make counts of three, five and two.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{data_}, {data_, source_, "more"}, {}}) {
    EXPECT_EQ(index(words).error().text(),
              "Usage: --library-index <data-folder> <source-folder>");
  }
  // The same path fails in two ways: while it does not exist it is unavailable, and once created
  // it is refused for lying inside the data folder.
  EXPECT_EQ(index({data_, data_ / "inside"}).error().text(),
            "Library folder is unavailable: No such file or directory (os error 2)");
  fs::create_directories(data_ / "inside");
  EXPECT_EQ(index({data_, data_ / "inside"}).error().text(),
            "Library sources must be outside the program data folder");
}

TEST_F(Indexer, RunsAsItsOwnModeOfTheProgram) {
  write(source_ / "a.txt", "text");
  const auto run = run_self({"--library-index", data_, source_}, "");
  // The raw wait status is 0 only for a normal exit with code 0; the failing run below needs
  // WEXITSTATUS to extract its code.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"([{"path":")" + (source_ / "a.txt").native() +
                         R"(","status":"Ready","pages":1}])");
  const auto usage = run_self({"--library-index", data_}, "");
  EXPECT_EQ(WEXITSTATUS(usage.status), 1);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, "Usage: --library-index <data-folder> <source-folder>\n");
}

// The switch must match exactly and come first: other letter case, a later position and an
// attached "=a" all fall through. A wrong match would end the test program itself.
TEST(Dispatch, ReturnsWithoutEitherSwitchAsTheFirstArgument) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"program"},
           {"program", "--Document-Reader"},
           {"program", "--LIBRARY-INDEX", "a", "b"},
           {"program", "--verbose", "--document-reader"},
           {"program", "--library-index=a"},
       }) {
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy) argv.push_back(word.data());
    document_reader::dispatch(static_cast<int>(argv.size()), argv.data());
  }
  SUCCEED();  // each call came back
}

}  // namespace
