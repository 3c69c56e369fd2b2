/*
 * Runs staging on small modules written to disk for each test and reads the results back from the
 * files. One test follows a successful staging into the module's metadata, one checks the
 * provenance text alone, and one goes through the refusals. The refusals are told apart by their
 * error text, and file contents are compared before and after to show that nothing was written.
 */
#include "book_downloads/ready/stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "book_downloads/testing_internal.h"
#include "file/testing_internal.h"
#include "module/reader.h"
#include "module/testing_internal.h"

namespace {

using namespace book_downloads;
namespace library = book_downloads::testing;
using library::contents;

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not share files. The work folder
    // lies inside it, and removing the outer one clears both.
    folder_ = file::testing::fresh_folder("orvane-stage", file::testing::test_name());
    work_ = folder_ / "work";
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The version stays empty, which is why the first test expects "not stated". The address ends in
  // ".bible" whatever the kind.
  Book book_of(const std::string& id, const std::string& kind) const {
    Book book;
    book.id = id;
    book.source_id = id;
    book.kind = kind;
    book.source = std::string(orvane_library_source);
    book.url = "https://books.test/library/bibles/" + id + ".bible";
    return book;
  }

  std::filesystem::path folder_, work_;
};

TEST_F(StageTest, CopiesTheModuleAndRecordsWhereItCameFrom) {
  const auto published =
      library::publish(folder_ / "library", library::small_bible("abc"));
  const std::filesystem::path download = folder_ / "abc-download.bible";
  // Staging gets a copy, so the published file remains as the reference for the check that the
  // download is unchanged.
  std::filesystem::copy_file(published.path, download);
  const std::string digest(64, 'd');
  const CancelFlag cancel = false;

  const auto staged =
      ready::stage(book_of("abc", "bible"), download, work_, digest, cancel);
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_EQ(*staged, work_ / "converted/bibles/abc.bible");
  EXPECT_EQ(contents(download), contents(published.path));  // the download is untouched

  auto reader = module::ModuleReader::open(*staged);
  ASSERT_TRUE(reader) << reader.error().text();
  const std::string source = reader->metadata().source;
  // The text before the line break is the source the module already had; the provenance line must
  // follow it, not replace it.
  const std::string prefix =
      "Written by the tests\nTavrell Orvane library; "
      "https://books.test/library/bibles/abc.bible; module format revision not stated; "
      "downloaded at Unix time ";
  ASSERT_TRUE(source.starts_with(prefix)) << source;
  // The time is not known beforehand, so it is cut out as the text between the prefix and the next
  // semicolon. It is then compared with the stored import time.
  const std::string seconds =
      source.substr(prefix.size(), source.find(';', prefix.size()) - prefix.size());
  EXPECT_EQ(source.substr(prefix.size() + seconds.size()), "; sha256=" + digest);
  EXPECT_EQ(std::to_string(reader->metadata().imported_at), seconds);
}

TEST_F(StageTest, TheProvenanceLineNamesTheVersion) {
  Book book = book_of("abc", "bible");
  book.version = "r9";
  EXPECT_EQ(ready::provenance(book, 1700000001, "ab"),
            "Tavrell Orvane library; https://books.test/library/bibles/abc.bible; module "
            "format revision r9; downloaded at Unix time 1700000001; sha256=ab");
}

// Nothing that is not one of our modules is written to, and a cancel
// before the record leaves the copy unchanged.
TEST_F(StageTest, RefusesBeforeWriting) {
  const auto published =
      library::publish(folder_ / "library", library::small_bible("abc"));
  // A second folder keeps this module apart from the plain one, which later rows need without a
  // trigger.
  const auto trapped = library::publish(folder_ / "trapped", library::small_bible("abc"));
  module::testing::alter(
      trapped.path,
      "CREATE TRIGGER t AFTER UPDATE ON module BEGIN DELETE FROM verses; END");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the loop reads it.
  std::ofstream(folder_ / "text.bible")
      << "This is not a database, only text of some length.";
  struct Case {
    std::string name;
    std::filesystem::path download;
    std::string kind;
    bool cancel;
    std::string failure;
  };
  // The "another kind" row passes the folder lookup, and its copy is named abc.commentary; the
  // refusal comes from the kind stored in the module.
  const Case cases[] = {
      {"not a module", folder_ / "text.bible", "bible", false, "file is not a database"},
      {"a trigger", trapped.path, "bible", false,
       "The downloaded book holds triggers or views that a module never has. Nothing was "
       "installed"},
      {"another kind", published.path, "commentary", false,
       "Module folder disagrees with stored kind bible"},
      {"unknown kind", published.path, "atlas", false, "Unknown module kind: atlas"},
      {"cancelled", published.path, "bible", true, "Download cancelled"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Three rows stage to the same bibles/abc.bible, and staging refuses a target that exists, so
    // each row needs an empty work folder.
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    const std::string before = contents(row.download);
    const CancelFlag cancel = row.cancel;
    const auto staged = ready::stage(book_of("abc", row.kind), row.download, work_,
                                     std::string(64, 'd'), cancel);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), row.failure);
    EXPECT_EQ(contents(row.download), before);
    const auto copy = work_ / "converted" /
                      (row.kind == "commentary" ? "commentaries" : "bibles") /
                      ("abc." + row.kind);
    // The unknown kind fails before anything is copied, so there may be no file to compare. Where
    // a copy was left, it must still equal the download.
    if (std::filesystem::exists(copy)) {
      EXPECT_EQ(contents(copy), before);
    }
  }
}

}  // namespace
