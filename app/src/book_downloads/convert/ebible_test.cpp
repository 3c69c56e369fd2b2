/*
 * Runs the eBible conversion on tiny archives built in memory and checks the folder it picks, the
 * verse numbering file it copies, the metadata of the finished module and its answer to a cancel.
 * The fixture holds one book record, and `run` starts each conversion from an emptied work folder,
 * so several can follow one another in a test. What the conversion unpacked stays readable under
 * `input()` until the next run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_downloads/convert/convert.h"
#include "book_downloads/convert/testing_internal.h"
#include "file/durable.h"
#include "module/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace book_downloads;
using convert::testing::write_zip;
using convert::testing::ZipEntry;

// The smallest useful scripture file: a book code, one chapter and one verse.
const std::string genesis = "\\id GEN\n\\c 1\n\\v 1 In the beginning\n";
const std::string exodus = "\\id EXO\n\\c 1\n\\v 1 These are the names\n";

class EbibleRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace(
        file::TemporaryFolder::create(fs::temp_directory_path(), "ebible-").value());
    book_.id = "ebible-eng-test";
    book_.name = "A Test Bible";
    book_.language = "en";
    book_.direction = "ltr";
    book_.kind = "bible";
    book_.source = "eBible";
    book_.licence = "Public domain\neBible catalogue";
    book_.url = "https://ebible.test/Scriptures/eng_test_usfm.zip";
    book_.source_id = "eng_test";
    book_.version = "2024-01-01";
  }
  Result<fs::path> run(const std::vector<ZipEntry>& entries) {
    const fs::path work = folder_->path() / "work";
    // Removes the earlier `input` and `converted`, so nothing from one case can satisfy or spoil
    // the next.
    fs::remove_all(work);
    fs::create_directory(work);
    write_zip(folder_->path() / "book.zip", entries);
    return convert::convert(
        {book_, folder_->path() / "book.zip", work, "", digest_, cancel_});
  }
  fs::path input() const { return folder_->path() / "work/input"; }
  std::optional<file::TemporaryFolder> folder_;
  Book book_;
  CancelFlag cancel_{false};
  const std::string digest_ = std::string(64, 'c');
};

TEST_F(EbibleRoad, FindsTheScriptureFolder) {
  const std::string split =
      "The source split this book across folders. Its new archive layout is not "
      "supported "
      "yet";
  // Both endings, .usfm and .sfm, count when they share a folder. The same book in `a` and `b` is
  // refused instead of one being chosen. "GEN.USFM" in capitals is not taken for scripture, which
  // leaves the third archive with none. Two .vrs files are refused even though their contents
  // agree.
  const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
      {{{"usfm/GEN.usfm", genesis}, {"usfm/EXO.sfm", exodus}}, ""},
      {{{"a/GEN.usfm", genesis}, {"b/GEN.usfm", genesis}}, split},
      {{{"GEN.USFM", genesis}, {"readme.txt", "x"}},
       "No scripture files in the downloaded book"},
      {{{"GEN.usfm", genesis}, {"a.vrs", "GEN 1:1\n"}, {"b/b.vrs", "GEN 1:1\n"}},
       "The archive contains competing verse numbering files"},
  };
  for (const auto& [entries, sentence] : cases) {
    const auto made = run(entries);
    if (sentence.empty()) {
      ASSERT_TRUE(made) << made.error().text();
    } else {
      // The first entry's name tells which case failed.
      ASSERT_FALSE(made) << entries[0].name;
      EXPECT_EQ(made.error().text(), sentence);
    }
  }
}

TEST_F(EbibleRoad, CopiesAVerseNumberingBesideTheScripture) {
  const std::string numbering = "# versification \"test\"\nGEN 50\n";
  // The numbering lies outside the scripture's folder and is expected to be copied there with
  // "download-" before its name.
  auto made = run({{"numbering.vrs", numbering}, {"usfm/GEN.usfm", genesis}});
  EXPECT_TRUE(fs::exists(input() / "usfm/download-numbering.vrs"));
  // Here it already lies beside the scripture, so no copy may appear. The run starts from a fresh
  // folder, so the copy made above cannot linger.
  made = run({{"usfm/numbering.vrs", numbering}, {"usfm/GEN.usfm", genesis}});
  EXPECT_FALSE(fs::exists(input() / "usfm/download-numbering.vrs"));
}

TEST_F(EbibleRoad, FinishesTheModuleWithTheBooksOwnRecord) {
  const auto made = run({{"GEN.usfm", genesis}});
  ASSERT_TRUE(made) << made.error().text();
  // The file is named by the book's id and the module's kind.
  EXPECT_EQ(made->filename(), "ebible-eng-test.bible");
  const auto reader = module::ModuleReader::open(*made).value();
  const module::Metadata& metadata = reader.metadata();
  EXPECT_EQ(metadata.id, "ebible-eng-test");
  EXPECT_EQ(metadata.title, "A Test Bible");
  // The short name comes from the record's `source_id`, not from its name.
  EXPECT_EQ(metadata.short_name, "eng_test");
  EXPECT_EQ(metadata.language, "en");
  EXPECT_EQ(metadata.content_version, "2024-01-01");
  // The line break at the end shows that further licence text follows the catalogue's.
  EXPECT_TRUE(metadata.licence.starts_with("Public domain\neBible catalogue\n"));
  EXPECT_TRUE(metadata.source.starts_with(
      "eBible; https://ebible.test/Scriptures/eng_test_usfm.zip; edition 2024-01-01; "
      "downloaded at Unix time "));
  // The download time in the middle changes with each run, so the source is compared only at its
  // two ends.
  EXPECT_TRUE(metadata.source.ends_with("; sha256=" + digest_));
}

TEST_F(EbibleRoad, ACancelStopsIt) {
  // Set before the run starts, so the outcome does not depend on timing.
  cancel_ = true;
  const auto made = run({{"GEN.usfm", genesis}});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "Download cancelled");
}

}  // namespace
