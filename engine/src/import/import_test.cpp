/*
 * Runs import::read against small sources that each test writes into a folder of its own, and
 * recognise against bare extensions and heads. Most cases reduce a read to one string, either
 * "success" or the full error sentence, so a changed wording or a changed order of checks shows up
 * as a failure. Tests that need more than the outcome inspect the returned module's metadata,
 * books and verses. The shared sample texts supply the content, and some expected verse counts and
 * file sizes are worked out from them.
 */
#include "import/import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "import/recognition_internal.h"

namespace import {
namespace {

namespace fs = std::filesystem;

// Two verses in 50 bytes. The verse counts below and the size arithmetic of the folder limit
// depend on this text.
const std::string genesis = "\\id GEN\n\\c 1\n\\v 1 In the beginning\n\\v 2 The earth\n";
const std::string exodus = "\\id EXO\n\\c 1\n\\v 1 These are the names\n";
// The explicit length of 16 keeps the zero byte after the "3". Built from the literal alone, the
// string would stop before that byte, and recognition would take it for text instead of a
// database.
const std::string sqlite_head = std::string("SQLite format 3\0", 16) + "rest of the page";

// A file that cannot be opened yields an empty string, not an error, so callers have to check for
// that themselves.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder and removes it afterwards with whatever was put there, pipes and
// dangling links included. Removing a link leaves its target alone.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-import", file::testing::test_name());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes `bytes` to `name` under the test's folder and answers its path.
  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path path = root_ / name;
    // Lets a name carry folders, as "web/a.SFM" does, without the test creating them first.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before the path is returned. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A file of `size` bytes that holds `start` and then a hole: large
  // without taking room on the disk.
  fs::path sparse(const std::string& name, std::string_view start, std::uint64_t size) {
    const fs::path path = write(name, start);
    // Growing a file this way fills the added part with zero bytes, so recognition still sees
    // `start` at the front.
    fs::resize_file(path, size);
    return path;
  }

  // The error text of reading `path`, or "success".
  static std::string outcome(const fs::path& path,
                             std::optional<std::string_view> id = std::nullopt) {
    const auto read = import::read(path, id, false);
    return read ? "success" : read.error().text();
  }

  fs::path root_;
};

TEST(Recognise, TellsFormatsByExtensionThenByHead) {
  // Built from a C string, so it ends after the "3": 15 bytes without the zero.
  const std::string zero_less = "SQLite format 3";
  const struct {
    std::optional<std::string> extension;
    std::string head;
    Format format;
  } cases[] = {
      {"ont", "", Format::TheWord},
      {"ONT", "", Format::TheWord},
      {"ot", sqlite_head, Format::TheWord},
      {"nt", "", Format::TheWord},
      {"twm", sqlite_head, Format::TheWord},
      {"otx", "", Format::LockedTheWord},
      {"OTX", "", Format::LockedTheWord},
      {"ntx", "", Format::LockedTheWord},
      {"ontx", sqlite_head, Format::LockedTheWord},
      {"mybible", sqlite_head, Format::MySword},
      {"MyBible", sqlite_head, Format::MySword},
      {"bblx", sqlite_head, Format::ESword},
      {std::nullopt, sqlite_head, Format::ESword},
      // Without the zero byte it is no database.
      {"bblx", zero_less, Format::Text},
      {"txt", "#columns\tbook_index", Format::Unbound},
      {"txt", "#name\tBible\n#columns\tbook", Format::Unbound},
      {"usfm", "\\id GEN", Format::Text},
      {"", "\\id GEN", Format::Text},
      // An extension that is not UTF-8 goes straight to the head.
      {"o\xFFt", sqlite_head, Format::ESword},
  };
  for (const auto& c : cases) {
    // The view borrows the string inside the case, which outlives the call.
    const auto extension =
        c.extension ? std::optional<std::string_view>(*c.extension) : std::nullopt;
    EXPECT_EQ(recognise(extension, c.head), c.format) << c.extension.value_or("(none)");
  }
}

// The stem is cut at the last dot only, and the title keeps its spaces and brackets while the id
// is the slug of it. The licence stays at its default because a single file has no "copr.htm"
// beside it to replace it.
TEST_F(Import, NamesTheModuleAfterItsSource) {
  const auto read = import::read(write("World English Bible (2020).usfm", genesis),
                                 std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  const module::Metadata& metadata = read->metadata;
  EXPECT_EQ(metadata.id, "world-english-bible-2020");
  EXPECT_EQ(metadata.kind, "bible");
  EXPECT_EQ(metadata.title, "World English Bible (2020)");
  EXPECT_EQ(metadata.short_name, "World English Bible (2020)");
  EXPECT_EQ(metadata.source, "World English Bible (2020).usfm");
  EXPECT_EQ(metadata.versification, "source:world-english-bible-2020");
  EXPECT_EQ(metadata.licence, module::default_licence);
  EXPECT_EQ(read->books.size(), 1u);
  EXPECT_EQ(read->verses.size(), 2u);
}

TEST_F(Import, UsesAGivenIdUnchanged) {
  // The id is neither slugged nor checked here, so its space and capitals survive. Passing true
  // for `as_bible` changes nothing, because the text reader does not look at it.
  const auto read = import::read(write("kjv.usfm", genesis), "My Id", true);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.id, "My Id");
  EXPECT_EQ(read->metadata.versification, "source:My Id");
}

TEST_F(Import, RefusesPathsThatNameNothing) {
  // The name is taken from the path before the file system is asked, so "a/.." is refused for its
  // last component whether or not "a" exists.
  for (const char* path : {"/", ".", "..", "a/.."}) {
    EXPECT_EQ(outcome(path), invalid_source_name) << path;
    // A given id does not get round the check, as the title still has to come from the path.
    EXPECT_EQ(outcome(path, "given-id"), invalid_source_name) << path;
  }
  // A stem that is not UTF-8; an extension that is not is fine.
  EXPECT_EQ(outcome(write("bad\xFF.usfm", genesis)), invalid_source_name);
  const auto read = import::read(write("good.\xFF", genesis), std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.source, "good.\uFFFD");
}

TEST_F(Import, AnswersEachFileRoadWithItsOutcome) {
  // The 70000 letters push "#columns" past the 64 KiB head, so recognition cannot see it. They
  // also make the file longer than the head, so the text reader has to read it again in full.
  const std::string big_usfm =
      "\\id GEN\n\\c 1\n\\v 1 " + std::string(70000, 'a') + " #columns\n";
  const struct {
    std::string name;
    std::string bytes;
    std::string outcome;
  } cases[] = {
      {"genesis.usfm", genesis, "success"},
      {"genesis.txt", "\xEF\xBB\xBF" + genesis, "success"},
      {"genesis", "\r\n\r\n" + genesis, "success"},
      // "#columns" after the head does not make an Unbound table.
      {"long.usfm", big_usfm, "success"},
      {"bible.OTX", genesis, "Locked, not opened"},
      {"bible.ontx", "", "Locked, not opened"},
      {"bible.ONT", genesis, "Incomplete theWord Bible: missing verse lines"},
      {"bible.mybible", sqlite_head, "file is not a database"},
      {"bible.bblx", sqlite_head, "file is not a database"},
      {"bible.txt", "#columns\tbook_index\n", "No verses in Unbound table"},
      // OSIS is given the text as read: the XML reader takes the second
      // byte-order mark for text before the declaration.
      {"bible.xml", "\xEF\xBB\xBF\xEF\xBB\xBF\n\n  <?xml version=\"1.0\"?><osis/>",
       "Malformed XML (not well-formed (invalid token)) at line 1, column 2"},
      {"osis.xml", "\xEF\xBB\xBF\n<osis><verse osisID=\"Gen.1.1\">a</verse></osis>",
       "success"},
      {"sqlite-like.usfm", "SQLite format 3", "Unsupported source format"},
      {"notes.txt", "Some notes without markers", "Unsupported source format"},
      {"empty.txt", "", "Unsupported source format"},
      {"latin1.txt", "caf\xE9 \\id GEN",
       "Source must be Unicode text: invalid UTF-8 at byte 3"},
      {"cut.txt", "\\id GEN \xE2\x82",
       "Source must be Unicode text: incomplete UTF-8 sequence at byte 8"},
      {"glossary.usfm", "\\id GLO\n\\h Glossary\n\\p \\k word\\k* meaning\n",
       "No verses or entries in source"},
      {"missing-id.usfm", "\\id gen\n\\c 1\n\\v 1 a\n", "Missing book identity"},
      {"twice.usfm", "\\id GEN\n\\c 1\n\\v 1 a\n\\v 1 b\n",
       "verse GEN 1:1 appears more than once"},
      {"parts.usfm", "\\id GEN\n\\c 1\n\\v 1a a\n\\v 1b b\n\\v 1a c\n",
       "verse GEN 1:1a appears more than once"},
  };
  // The names are all different, so no case overwrites another in the shared folder. Byte
  // positions in the expected sentences count from 0: in "caf\xE9" the bad byte is number 3.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(write(c.name, c.bytes)), c.outcome) << c.name;
}

TEST_F(Import, ReadsOnlyRegularFilesAndFolders) {
  EXPECT_EQ(outcome(root_ / "missing.usfm"), "No such file or directory (os error 2)");
  const fs::path pipe = root_ / "pipe.usfm";
  // Opening a pipe that has no writer would block the test, so this also shows that the kind of
  // file is checked before anything is opened.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(outcome(pipe), not_file_or_folder);
  EXPECT_EQ(outcome("/dev/null"), not_file_or_folder);
  // A link is followed.
  fs::create_symlink(write("genesis.usfm", genesis), root_ / "link.usfm");
  EXPECT_EQ(outcome(root_ / "link.usfm"), "success");
}

TEST_F(Import, RefusesFilesOverTheLimitUnlessTheyAreDatabases) {
  // One byte over the limit, the smallest size that is refused.
  EXPECT_EQ(outcome(sparse("huge.usfm", genesis, max_source_bytes + 1)),
            source_too_large);
  EXPECT_EQ(outcome(sparse("huge.ot", genesis, max_source_bytes + 1)), source_too_large);
  // A database head lifts the limit, so the file gets as far as the database reader, which then
  // rejects its content.
  EXPECT_EQ(outcome(sparse("huge.bblx", sqlite_head, max_source_bytes + 1)),
            "file is not a database");
  // A locked format is exempt from the size check, so the answer names the lock and not the size.
  EXPECT_EQ(outcome(sparse("huge.otx", "", max_source_bytes + 1)), locked_source);
}

// Files are created out of order to show that names decide. Comparison is by bytes, so "10-lev"
// comes before "2-num" because "1" is less than "2", and digits come before letters. The five
// verses are one each from LEV, NUM and EXO and two from GEN.
TEST_F(Import, ReadsAFoldersBookFilesInNameOrder) {
  write("web/b.usfm", exodus);
  write("web/a.SFM", genesis);
  write("web/10-lev.usfm", "\\id LEV\n\\c 1\n\\v 1 The Lord called\n");
  write("web/2-num.sfm", "\\id NUM\n\\c 1\n\\v 1 The Lord spoke\n");
  // Holds valid USFM under another extension; if it were read, DEU would appear among the books.
  write("web/c.txt", "\\id DEU\n\\c 1\n\\v 1 These are the words\n");
  write("web/front.usfm", "\\id FRT\n\\h Front\n\\p Preface\n");
  write("web/readme", "not a book");
  // A folder, a pipe and a dangling link all carry a book extension here. None is a regular file,
  // so each is passed over without failing the import.
  fs::create_directories(root_ / "web" / "folder.usfm");
  ASSERT_EQ(::mkfifo((root_ / "web" / "pipe.usfm").c_str(), 0600), 0);
  fs::create_symlink(root_ / "web" / "gone.usfm", root_ / "web" / "dangling.usfm");

  const auto read = import::read(root_ / "web", std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  std::vector<std::string> books;
  for (const module::Book& book : read->books) books.push_back(book.code);
  EXPECT_EQ(books, (std::vector<std::string>{"LEV", "NUM", "GEN", "EXO"}));
  EXPECT_EQ(read->verses.size(), 5u);
  EXPECT_EQ(read->metadata.id, "web");
  EXPECT_EQ(read->metadata.title, "web");
  EXPECT_EQ(read->metadata.source, "web (Unified Standard Format Markers)");
  EXPECT_EQ(read->metadata.versification, "source:web");
  EXPECT_EQ(read->metadata.licence, module::default_licence);

  // A trailing "/" names the same folder.
  const auto again = import::read((root_ / "web").native() + "/", std::nullopt, false);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->metadata.title, "web");
}

TEST_F(Import, TakesTheFoldersRightsAndNumbering) {
  const std::string eng = contents(fs::path(ORVANE_VRS_DIR) / "eng.vrs");
  // Stops here if the numbering file could not be read, since an empty one would make the later
  // checks fail for a misleading reason.
  ASSERT_FALSE(eng.empty());
  write("web/gen.usfm", genesis);
  write("web/copr.htm",
        "<html><body><p>Public <b>domain</b> &amp; free</p></body></html>");
  // The upper-case name shows that the extension is compared without regard to case.
  write("web/ENG.VRS", eng);
  const auto read = import::read(root_ / "web", std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.licence, "Public domain & free");
  // The whole text of the file is stored behind the prefix and replaces the "source:web" set at
  // the start.
  EXPECT_EQ(read->metadata.versification, "vrs:" + eng);

  // Overwrites the earlier file. An existing but empty rights file still counts, so the licence
  // becomes empty instead of falling back to the default.
  write("web/copr.htm", "");
  const auto empty = import::read(root_ / "web", std::nullopt, false);
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(empty->metadata.licence, "");
}

TEST_F(Import, RefusesFoldersItCannotReadSafely) {
  const std::string eng = contents(fs::path(ORVANE_VRS_DIR) / "eng.vrs");
  const auto folder = [&](const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    // Needed for the case with no files, where write() would never create the folder.
    fs::create_directories(root_ / name);
    for (const auto& [file, bytes] : files) write(name + "/" + file, bytes);
    return root_ / name;
  };
  // The folders are built while this array is initialised, so all of them exist before the first
  // one is read.
  const struct {
    fs::path folder;
    std::string outcome;
  } cases[] = {
      {folder("empty", {}), std::string(no_folder_verses)},
      {folder("texts", {{"a.txt", genesis}}), std::string(no_folder_verses)},
      {folder("front", {{"a.usfm", "\\id FRT\n\\p Preface\n"}}),
       std::string(no_folder_verses)},
      {folder("two-numberings", {{"a.usfm", genesis}, {"a.vrs", eng}, {"b.vrs", eng}}),
       std::string(several_numberings)},
      {folder("bad-numbering", {{"a.usfm", genesis}, {"a.vrs", "# nothing\n"}}),
       "Verse numbering file contains no numbering information"},
      {folder("twice", {{"a.usfm", genesis}, {"b.usfm", genesis}}),
       "verse GEN 1:1 appears more than once"},
      {folder("latin1", {{"a.usfm", genesis}, {"b.usfm", "\\id EXO caf\xE9 "}}),
       "Could not import b.usfm: Source must be Unicode text: invalid UTF-8 at byte 11"},
      {folder("unclosed", {{"a.usfm", "\\id GEN\n\\c 1\n\\v 1 \\f + a\n"}}),
       "Could not import a.usfm: Unclosed source marker"},
      {folder("bad-rights", {{"a.usfm", genesis}, {"copr.htm", "\xFF"}}),
       "Could not read copr.htm: Source must be Unicode text: invalid UTF-8 at byte 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.folder), c.outcome) << c.folder;

  // The book files together may hold at most the limit.
  write("large/a.usfm", genesis);
  // With the 50 bytes of a.usfm the total is one byte over the limit, though this file alone is
  // under it. The refusal therefore comes from the running total, and the sentence names the file
  // that crossed it.
  sparse("large/b.usfm", exodus, max_source_bytes - genesis.size() + 1);
  EXPECT_EQ(outcome(root_ / "large"),
            "Could not import b.usfm: " + std::string(source_too_large));
}

}  // namespace
}  // namespace import
