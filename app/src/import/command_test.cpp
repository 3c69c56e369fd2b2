#include "import/command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "import/import.h"
#include "module/reader.h"
#include "sqlite/database.h"

namespace import {
namespace {

namespace fs = std::filesystem;

const fs::path web = fs::path(ORVANE_IMPORT_FILES) / "bibledit-demo";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ImportSource : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ =
        file::testing::fresh_folder("orvane-import-source", file::testing::test_name());
    data_ = base_ / "data";
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path path = base_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A folder of links to the World English Bible's files, to add files to.
  fs::path web_copy(const std::string& name) {
    const fs::path folder = base_ / name;
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(web))
      fs::create_symlink(entry.path(), folder / entry.path().filename());
    return folder;
  }

  // Every file under the modules tree, relative to it.
  std::vector<std::string> module_files() const {
    std::vector<std::string> files;
    const fs::path root = data_ / "modules";
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root));
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string failure(std::string_view path) {
    const auto answer = import_source(data_, path);
    if (answer) return "success: " + answer->dump();
    return answer.error().text();
  }

  fs::path base_, data_;
};

std::int64_t count(sqlite::Connection& connection, const char* sql) {
  auto statement = connection.prepare(sql);
  if (!statement) {
    ADD_FAILURE() << statement.error().text();
    return -1;
  }
  const auto row = statement->step();
  if (!row || !*row) {
    ADD_FAILURE() << sql;
    return -1;
  }
  return statement->int64(0).value_or(-1);
}

TEST_F(ImportSource, WritesTheWorldEnglishBibleAsANewModule) {
  ASSERT_TRUE(fs::is_directory(web)) << web << " is missing: run the test import_files";
  const auto answer = import_source(data_, web.native());
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ((*answer)["title"], "bibledit-demo");
  EXPECT_EQ((*answer)["warnings"], Json::array());
  const fs::path written = (*answer)["path"].get<std::string>();
  EXPECT_EQ(written.parent_path(), data_ / "modules" / "bibles");
  EXPECT_TRUE(std::regex_match(written.filename().native(),
                               std::regex("bibledit-demo-[0-9a-f]{32}\\.bible")))
      << written;
  EXPECT_EQ(module_files().size(), 1u);

  auto reader = module::ModuleReader::open(written);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata().id, written.stem().native());
  EXPECT_EQ(reader->metadata().versification, "source:bibledit-demo");
  sqlite::Connection& connection = reader->connection();
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM books"), 81);
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM verses"), 38056);
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM headings"), 149);
  EXPECT_EQ(count(connection, "SELECT COUNT(*) FROM verses WHERE book = 'GEN'"), 1533);

  const auto genesis = reader->chapter("GEN", 1);
  ASSERT_TRUE(genesis) << genesis.error().text();
  ASSERT_EQ(genesis->size(), 31u);
  const module::Verse& first = (*genesis)[0];
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_EQ(first.notes[0].marker, "+");
  EXPECT_EQ(first.notes[0].kind, "footnote");
  EXPECT_TRUE(first.paragraph);
  EXPECT_FALSE((*genesis)[1].paragraph);
  EXPECT_TRUE((*genesis)[2].paragraph);

  // The same source again is another module.
  const auto again = import_source(data_, web.native());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_NE((*again)["path"], (*answer)["path"]);
  EXPECT_EQ(module_files().size(), 2u);
}

TEST_F(ImportSource, TakesAFoldersRightsAndNumbering) {
  const fs::path folder = web_copy("with-extras");
  const std::string eng = contents(fs::path(ORVANE_VRS_DIR) / "eng.vrs");
  write("with-extras/copr.htm",
        "<p>The World English Bible is in the <b>Public Domain</b>.</p>");
  write("with-extras/eng.vrs", eng);
  const auto answer = import_source(data_, folder.native());
  ASSERT_TRUE(answer) << answer.error().text();
  auto reader = module::ModuleReader::open((*answer)["path"].get<std::string>());
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata().licence,
            "The World English Bible is in the Public Domain.");
  EXPECT_EQ(reader->metadata().versification, "vrs:" + eng);
  EXPECT_EQ(reader->metadata().source, "with-extras (Unified Standard Format Markers)");

  write("with-extras/kjv.vrs", eng);
  EXPECT_EQ(failure(folder.native()), several_numberings);
  EXPECT_EQ(module_files().size(), 1u);
}

TEST_F(ImportSource, AnswersWhatWentWrongAndLeavesNothingBehind) {
  const fs::path locked = write("bible.otx", "locked");
  const fs::path empty = base_ / "empty";
  fs::create_directories(empty);
  const fs::path reversed = write("reversed.usfm", "\\id GEN\n\\c 1\n\\v 14-12 a\n");
  const struct {
    std::string path;
    std::string answer;
  } cases[] = {
      {(base_ / "missing").native(), std::string(source_not_found)},
      {(base_ / "missing" / "deeper.usfm").native(), std::string(source_not_found)},
      {"", std::string(source_not_found)},
      {locked.native(), "Locked, not opened"},
      {empty.native(), std::string(no_folder_verses)},
      {write("latin1.usfm", "\\id GEN caf\xE9 ").native(),
       "Source must be Unicode text: invalid UTF-8 at byte 11"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.path), c.answer) << c.path;
  EXPECT_EQ(module_files(), std::vector<std::string>{});

  // A write that fails half-way removes its temporary file.
  const std::string answer = failure(reversed.native());
  EXPECT_TRUE(answer.starts_with(std::string(save_failed) + ": ")) << answer;
  EXPECT_TRUE(fs::is_directory(data_ / "modules" / "bibles"));
  EXPECT_EQ(module_files(), std::vector<std::string>{});
}

TEST_F(ImportSource, AModulesFolderThatCannotBeMadeFailsTheSave) {
  write("data/modules", "a file where the folder should be");
  const std::string answer =
      failure(write("genesis.usfm", "\\id GEN\n\\c 1\n\\v 1 a\n").native());
  EXPECT_TRUE(answer.starts_with("Could not save the imported book: ")) << answer;
}

TEST_F(ImportSource, RepliesWithTheWarningsInOrder) {
  const fs::path folder = base_ / "tagged";
  write("tagged/a.usfm", "\\id GEN\n\\c 1\n\\v 1 \\w In|strong=\"b:H7225\"\\w* the\n");
  write("tagged/b.usfm", "\\id EXO\n\\c 1\n\\v 1 \\w These|strong=\"H0871a\"\\w*\n");
  ::testing::internal::CaptureStderr();
  const auto answer = import_source(data_, folder.native());
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error().text();
  const Json expected = Json::array(
      {"Strong's numbers that are not G or H and digits were left out of the words, the "
       "first \"b:H7225\" at GEN 1:1"});
  EXPECT_EQ((*answer)["warnings"], expected);
  EXPECT_EQ(written, expected[0].get<std::string>() + "\n");
  EXPECT_EQ((*answer)["title"], "tagged");
}

TEST_F(ImportSource, WritesAnOsisBibleAndRefusesBrokenXmlWithoutATrace) {
  const fs::path files = ORVANE_IMPORT_FILES;
  const auto answer =
      import_source(data_, (files / "bibledit-sources" / "kjv.xml").native());
  ASSERT_TRUE(answer) << answer.error().text();
  auto reader = module::ModuleReader::open((*answer)["path"].get<std::string>());
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata().versification, "eng");
  EXPECT_EQ(count(reader->connection(), "SELECT COUNT(*) FROM verses"), 31102);
  const auto matthew = reader->chapter("MAT", 5);
  ASSERT_TRUE(matthew) << matthew.error().text();
  ASSERT_GE(matthew->size(), 3u);
  EXPECT_NE((*matthew)[2].markup.find("<red>"), std::string::npos);
  EXPECT_EQ(module_files().size(), 1u);

  const std::string zefania_doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE XMLBIBLE><XMLBIBLE><BIBLEBOOK bnumber=\"1\">"
      "<CHAPTER cnumber=\"1\"><VERS vnumber=\"1\">a</VERS></CHAPTER></BIBLEBOOK>"
      "</XMLBIBLE>";
  const fs::path doctype = write("doctype.xml", zefania_doctype);
  const struct {
    fs::path path;
    std::string answer;
  } cases[] = {
      {files / "sword" / "kjv.xml",
       "Malformed XML (mismatched tag) at line 3449, column 453"},
      {doctype, "could not import: " + doctype.native() +
                    ": document type declarations are not accepted"},
      {write("repeated.txt",
             "#columns\torig_book_index\torig_chapter\torig_verse\ttext\n"
             "01O\t1\t1\ta\n01O\t1\t1\tb\n"),
       "verse GEN 1:1 appears more than once, on line 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.path.native()), c.answer) << c.path;
  EXPECT_EQ(module_files().size(), 1u);
}

TEST_F(ImportSource, APathThatIsNotUtf8IsSentWithReplacements) {
  data_ = base_ / "data-\xFF";
  const auto answer =
      import_source(data_, write("kjv.usfm", "\\id GEN\n\\c 1\n\\v 1 a\n").native());
  ASSERT_TRUE(answer) << answer.error().text();
  const std::string path = (*answer)["path"].get<std::string>();
  EXPECT_NE(path.find("data-\uFFFD/modules/bibles/kjv-"), std::string::npos) << path;
}

}  // namespace
}  // namespace import
