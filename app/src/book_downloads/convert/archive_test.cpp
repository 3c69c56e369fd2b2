/*
 * Runs the archive functions on real files in temporary folders. One fixture writes a zip, unpacks
 * it into an empty folder and lists the outcome with the same listing function the program uses,
 * so its tests cover that too. The other lays out a small unpacked book, writes a checksum list
 * into it and verifies it. Failures are compared by their exact text, and the size tests really
 * unpack up to 150,000,000 bytes.
 */
#include "book_downloads/convert/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "book_downloads/convert/testing_internal.h"
#include "book_downloads/testing_internal.h"
#include "file/durable.h"

namespace {

namespace fs = std::filesystem;
using book_downloads::CancelFlag;
using book_downloads::convert::files;
using book_downloads::convert::unzip;
using book_downloads::convert::verify_checksums;
using book_downloads::convert::testing::write_zip;
using book_downloads::convert::testing::ZipEntry;
using book_downloads::testing::contents;
using book_downloads::testing::sha256_of;

class Unzip : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace(
        file::TemporaryFolder::create(fs::temp_directory_path(), "unzip-").value());
    // The archive lies beside the output folder, not in it, so it never shows up in the listing,
    // and a name escaping by one "../" would land in this temporary folder.
    archive_ = folder_->path() / "book.zip";
    out_ = folder_->path() / "out";
    fs::create_directory(out_);
  }
  // The output folder is not emptied between calls. A test that unpacks twice must clear it
  // itself, or repeated names fail because the file exists.
  Result<void> run(const std::vector<ZipEntry>& entries) {
    write_zip(archive_, entries);
    return unzip(archive_, out_, cancel_);
  }
  std::vector<std::string> written() const {
    std::vector<fs::path> list;
    EXPECT_TRUE(files(out_, list));
    std::vector<std::string> names;
    for (const fs::path& path : list) names.push_back(fs::relative(path, out_).string());
    // Directory order is not fixed, so names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::optional<file::TemporaryFolder> folder_;
  fs::path archive_, out_;
  CancelFlag cancel_{false};
};

// Names run from "f0" up and are all different, so only the count can cause a refusal.
std::vector<ZipEntry> many(std::size_t count) {
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({"f" + std::to_string(i), "x"});
  return entries;
}

TEST_F(Unzip, UnpacksFilesAndFolders) {
  // Covers a folder entry, a name resolved through "..", and "c/d.sfm", whose folder has no entry
  // of its own.
  ASSERT_TRUE(run({{"docs/", ""},
                   {"docs/a.usfm", "alpha", true},
                   {"b.txt", "beta"},
                   {"docs/../x.usfm", "x"},
                   {"./c/./d.sfm", "d"}}));
  EXPECT_EQ(written(),
            (std::vector<std::string>{"b.txt", "c/d.sfm", "docs/a.usfm", "x.usfm"}));
  EXPECT_EQ(contents(out_ / "docs/a.usfm"), "alpha");
}

TEST_F(Unzip, AnEmptyArchiveLeavesNothing) {
  ASSERT_TRUE(run({}));
  EXPECT_TRUE(written().empty());
}

TEST_F(Unzip, CountsEntries) {
  // 9,999 is the last count accepted. The refusal at 10,000 comes before the first entry is
  // opened, which is why the folder is still empty afterwards.
  EXPECT_TRUE(run(many(9'999)));
  fs::remove_all(out_);
  fs::create_directory(out_);
  const auto refused = run(many(10'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Too many files in book archive");
  EXPECT_TRUE(written().empty());
}

TEST_F(Unzip, RefusesUnsafeNamesAndLinks) {
  // The second name goes down one folder and up two, so it fails only if depth is tracked. In the
  // last entry 0120777 is the mode of a symbolic link, moved to the upper sixteen bits where unzip
  // looks for it.
  const std::pair<ZipEntry, std::string> cases[] = {
      {{"../x.usfm", "x"}, "Unsafe filename in book archive"},
      {{"a/../../b", "x"}, "Unsafe filename in book archive"},
      {{"/etc/x", "x"}, "Unsafe filename in book archive"},
      {{"a\\b.usfm", "x"}, "Unsafe filename in book archive"},
      {{"c:x.usfm", "x"}, "Unsafe filename in book archive"},
      {{"in", "b.usfm", false, std::nullopt, 3, 0120777u << 16},
       "Book archive contains a link"},
  };
  for (const auto& [entry, sentence] : cases) {
    const auto result = run({entry});
    ASSERT_FALSE(result) << entry.name;
    EXPECT_EQ(result.error().text(), sentence) << entry.name;
    EXPECT_TRUE(written().empty()) << entry.name;
    // This is where "../x.usfm" would have been written.
    EXPECT_FALSE(fs::exists(folder_->path() / "x.usfm"));
  }
}

TEST_F(Unzip, ADosFolderAttributeWithoutSlashIsAFile) {
  // Upper bits that would read as a link on Unix mean nothing on DOS.
  ASSERT_TRUE(run({{"d", "data", false, std::nullopt, 0, (0120777u << 16) | 0x10}}));
  EXPECT_EQ(contents(out_ / "d"), "data");
}

TEST_F(Unzip, RefusesARepeatedName) {
  const auto result = run({{"a.usfm", "1"}, {"a.usfm", "2"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "File exists (os error 17)");
  // The second entry fails on opening its target, so the first one's contents stay.
  EXPECT_EQ(contents(out_ / "a.usfm"), "1");
}

TEST_F(Unzip, StopsWhenCancelled) {
  // Set before the call, so the check at the top of the first turn stops it.
  cancel_ = true;
  const auto result = run({{"a", "1"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Download cancelled");
  EXPECT_TRUE(written().empty());
}

TEST_F(Unzip, ReportsDamagedData) {
  write_zip(archive_, {{"a.usfm", std::string(1000, 'a'), true}});
  std::string bytes = contents(archive_);
  // A local header of 30 bytes and a name of six put the data at offset 36 when there is no extra
  // field. The exclusive or with a non-zero value is certain to change the byte.
  bytes[40] = static_cast<char>(bytes[40] ^ 0x55);  // inside the deflated data
  // The temporary stream is closed at the end of the statement, so the bytes are on file before
  // unzip opens it.
  std::ofstream(archive_, std::ios::binary) << bytes;
  EXPECT_FALSE(unzip(archive_, out_, cancel_));
  std::ofstream(archive_, std::ios::binary) << "not a zip archive";
  EXPECT_FALSE(unzip(archive_, out_, cancel_));
}

TEST_F(Unzip, LimitsDeclaredSizes) {
  // Zeros deflate to very little, so the archives stay small while their contents reach the
  // limits.
  const std::string fifty(50'000'000, '\0');
  // Declared sizes are tested before anything is written.
  const auto one_over = run({{"a", "x", false, 50'000'001}});
  ASSERT_FALSE(one_over);
  EXPECT_EQ(one_over.error().text(), "Expanded book is too large");
  EXPECT_TRUE(written().empty());

  // Three times 50,000,000 is exactly the total allowed, and both limits accept equality.
  ASSERT_TRUE(run({{"a", fifty, true}, {"b", fifty, true}, {"c", fifty, true}}));
  EXPECT_EQ(fs::file_size(out_ / "c"), 50'000'000u);
  fs::remove_all(out_);
  fs::create_directory(out_);
  // The fourth entry brings the declared total to 150,000,001, so it is refused before its file is
  // created, though the first three are already written.
  const auto fourth =
      run({{"a", fifty, true}, {"b", fifty, true}, {"c", fifty, true}, {"d", "1"}});
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().text(), "Expanded book is too large");
  EXPECT_FALSE(fs::exists(out_ / "d"));
}

TEST_F(Unzip, LimitsWhatIsWrittenWhateverWasDeclared) {
  // One entry running past 50,000,000 bytes while declaring ten.
  const auto lying = run({{"a", std::string(50'000'001, '\0'), true, 10}});
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error().text(), "Expanded book is too large");
  EXPECT_LE(fs::file_size(out_ / "a"), 50'000'000u);

  // Many entries, each under the entry limit but all together past the
  // total, each declaring almost nothing.
  fs::remove_all(out_);
  fs::create_directory(out_);
  const std::string forty(40'000'000, '\0');
  // The declared sizes add up to 4, but the real ones leave 30,000,000 bytes for "d", which needs
  // 40,000,000.
  const auto total = run({{"a", forty, true, 1},
                          {"b", forty, true, 1},
                          {"c", forty, true, 1},
                          {"d", forty, true, 1}});
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().text(), "Expanded book is too large");
}

class Checksums : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace(
        file::TemporaryFolder::create(fs::temp_directory_path(), "sums-").value());
    root_ = folder_->path() / "input";
    fs::create_directories(root_ / "usfm");
    std::ofstream(root_ / "usfm/GEN.usfm") << "\\id GEN";
    // Exists outside the root, so a list naming it can fail only for escaping.
    std::ofstream(folder_->path() / "other") << "outside";
    digest_ = sha256_of(root_ / "usfm/GEN.usfm");
  }
  Result<void> check(const std::string& list) {
    // Each call replaces the list. It lies in "usfm", so "GEN.usfm" is found beside it and
    // "../../other" is the file outside the root.
    std::ofstream(root_ / "usfm/signature.txt.asc", std::ios::binary) << list;
    std::vector<fs::path> listed;
    EXPECT_TRUE(files(root_, listed));
    return verify_checksums(root_, listed);
  }
  std::string upper(std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  std::optional<file::TemporaryFolder> folder_;
  fs::path root_;
  std::string digest_;
};

TEST_F(Checksums, ReadsSumLines) {
  const std::string head = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
  const std::string armour = "-----BEGIN PGP SIGNATURE-----\n";
  // Well formed as a digest, so the line is accepted and the failure comes from the comparison.
  const std::string wrong(64, '0');
  // An empty sentence means the list must pass. A single space makes the line no sum line, leaving
  // nothing matched; three spaces leave " GEN.usfm", which does not exist.
  const std::pair<std::string, std::string> cases[] = {
      {head + digest_ + "  GEN.usfm\n" + armour, ""},
      {head + upper(digest_) + "  GEN.usfm\r\n", ""},
      {head + digest_ + "  *GEN.usfm\n", ""},
      {head + digest_ + " GEN.usfm\n", "The source checksum list has changed"},
      {head + "nonsense\n\n", "The source checksum list has changed"},
      {head + digest_ + "   GEN.usfm\n", "No such file or directory (os error 2)"},
      {head + wrong + "  GEN.usfm\n", "A file inside the book failed its checksum check"},
      // Lines in or after the signature block are never read.
      {head + digest_ + "  GEN.usfm\n" + armour + wrong + "  GEN.usfm\n", ""},
      {head + armour + digest_ + "  GEN.usfm\n", "The source checksum list has changed"},
      {head + sha256_of(folder_->path() / "other") + "  ../../other\n",
       "Checksum filename escapes the book archive"},
      {head + digest_ + "  ../../missing\n", "No such file or directory (os error 2)"},
  };
  for (const auto& [list, sentence] : cases) {
    const auto result = check(list);
    if (sentence.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(result) << list << result.error().text();
    } else {
      ASSERT_FALSE(result) << list;
      EXPECT_EQ(result.error().text(), sentence) << list;
    }
  }
}

TEST_F(Checksums, ABookWithoutAListPasses) {
  std::vector<fs::path> listed;
  ASSERT_TRUE(files(root_, listed));
  EXPECT_TRUE(verify_checksums(root_, listed));
}

}  // namespace
