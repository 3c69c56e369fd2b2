/*
 * Runs the Unbound table reader on small tab-separated tables and compares either the verses and
 * metadata it puts in the module or the exact text of its error. The reader takes a path, so the
 * fixture writes each table to a numbered file in a folder that SetUp makes and TearDown deletes.
 * The first three tests go through outcome(), which folds a read into one string; the last one
 * calls import::read instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "import/formats.h"
#include "import/import.h"
#include "import/testing_internal.h"
#include "module/module.h"

namespace import::unbound {
namespace {

namespace fs = std::filesystem;
using import::testing::describe;

constexpr std::string_view header =
    "#name\tSample Bible\n#columns\torig_book_index\torig_chapter\torig_verse\t"
    "orig_subverse\ttext\n";

class Unbound : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-unbound", file::testing::test_name());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(std::string_view bytes) {
    const fs::path path = root_ / ("table-" + std::to_string(++files_) + ".txt");
    // Binary mode keeps the carriage returns and byte-order marks of the cases as given. The
    // stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads `bytes` as a table: "success" or the error's text.
  std::string outcome(std::string_view bytes, module::Module& module) {
    const auto read = unbound::read(write(bytes), module);
    return read ? "success" : read.error().text();
  }
  std::string outcome(std::string_view bytes) {
    module::Module module;
    module.metadata = module::Metadata::make("table", "bible", "table");
    return outcome(bytes, module);
  }

  fs::path root_;
  int files_ = 0;
};

TEST_F(Unbound, ReadsRowsIntoVerses) {
  // The New Testament may be numbered from 1 or from 40: 01N and 40N both give MAT, 27N and 66N
  // both give REV. A plus sign before the digits is accepted (+5O is DEU), and a subverse is
  // joined to the verse token, so 5a with b becomes 5ab.
  const struct {
    std::string name;
    std::string rows;
    std::vector<std::string> verses;
  } cases[] = {
      {"a row", "01O\t1\t1\t\tIn the beginning\n", {"GEN 1:1 In the beginning"}},
      {"book indexes",
       "01N\t1\t1\t\ta\n27N\t1\t1\t\tb\n+5O\t1\t1\t\tc\n67A\t1\t1\t\td\n86A\t1\t1\t\te\n"
       "40N\t1\t2\t\tf\n66N\t1\t2\t\tg\n",
       {"MAT 1:1 a", "REV 1:1 b", "DEU 1:1 c", "TOB 1:1 d", "ODA 1:1 e", "MAT 1:2 f",
        "REV 1:2 g"}},
      {"subverses",
       "01O\t1\t5\ta\tx\n01O\t1\t5a\tb\ty\n01O\t1\t6-8\t\tz\n",
       {"GEN 1:5a x", "GEN 1:5ab y", "GEN 1:6-8 z"}},
      {"escaped text",
       "01O\t1\t1\t\t<b> & \"q\"\n",
       {"GEN 1:1 &lt;b&gt; &amp; &quot;q&quot;"}},
      {"byte-order marks, CRLF, comments and no line feed at the end",
       "\xEF\xBB\xBF\xEF\xBB\xBF# comment\r\n\r\n01O\t1\t1\t\ta\r\n01O\t1\t2\t\tb",
       {"GEN 1:1 a", "GEN 1:2 b"}},
  };
  for (const auto& c : cases) {
    module::Module module;
    module.metadata = module::Metadata::make("table", "bible", "table");
    ASSERT_EQ(outcome(std::string(header) + c.rows, module), "success") << c.name;
    EXPECT_EQ(describe(module.verses), c.verses) << c.name;
    EXPECT_EQ(module.metadata.title, "Sample Bible") << c.name;
    EXPECT_EQ(module.metadata.source, " (Unbound Bible)") << c.name;
  }
}

TEST_F(Unbound, TakesTheTitleFromANameLineWithATab) {
  // A name counts when it follows a tab and is more than white space. In the other two cases the
  // title "table" from the metadata stays.
  const struct {
    std::string name_line;
    std::string title;
  } cases[] = {
      {"#name\tSample Bible\n", "Sample Bible"},
      {"#name Sample Bible\n", "table"},
      {"#name\t  \n", "table"},
  };
  for (const auto& c : cases) {
    module::Module module;
    module.metadata = module::Metadata::make("table", "bible", "table");
    ASSERT_EQ(
        outcome(c.name_line + "#columns\torig_book_index\torig_chapter\torig_verse\t"
                              "text\n01O\t1\t1\ta\n",
                module),
        "success");
    EXPECT_EQ(module.metadata.title, c.title) << c.name_line;
  }
}

TEST_F(Unbound, RefusesRowsItCannotPlace) {
  const std::string columns = "#columns orig_book_index orig_chapter orig_verse text\n";
  // Several codes stand just outside what is accepted: 28N and 39N lie between the two New
  // Testament numberings, 66A and 87A on either side of 67A and 86A. The accented code is three
  // bytes long yet only two characters, so a length check on bytes alone would let it past.
  const struct {
    std::string name;
    std::string table;
    std::string error;
  } cases[] = {
      {"unknown books", std::string(header) + "40O\t1\t1\t\ta\n",
       "Unknown Unbound book: 40O"},
      {"28N", std::string(header) + "28N\t1\t1\t\ta\n", "Unknown Unbound book: 28N"},
      {"39N", std::string(header) + "39N\t1\t1\t\ta\n", "Unknown Unbound book: 39N"},
      {"66A", std::string(header) + "66A\t1\t1\t\ta\n", "Unknown Unbound book: 66A"},
      {"87A", std::string(header) + "87A\t1\t1\t\ta\n", "Unknown Unbound book: 87A"},
      {"short book", std::string(header) + "1O\t1\t1\t\ta\n", "Invalid Unbound book: 1O"},
      {"letters", std::string(header) + "0AO\t1\t1\t\ta\n",
       "invalid digit found in string"},
      {"not ASCII", std::string(header) + "0\xC3\xA9\t1\t1\t\ta\n",
       "Invalid Unbound book: 0\u00E9"},
      {"row before columns", "# comment\n01O\t1\t1\t\ta\n",
       "Invalid Unbound columns on line 2"},
      {"too few fields", std::string(header) + "# c\n01O\t1\t1\ta\n",
       "Invalid Unbound columns on line 4"},
      {"missing column", "#columns\torig_book_index\torig_chapter\ttext\n01O\t1\ta\n",
       "Missing Unbound column: orig_verse"},
      {"missing text", "#columns\torig_book_index\torig_chapter\torig_verse\n01O\t1\t1\n",
       "Missing Unbound column: text"},
      {"bad verse", columns + "01O\t1\t\ta\n", "cannot parse integer from empty string"},
      {"bad chapter", columns + "01O\tone\t1\ta\n", "invalid digit found in string"},
      {"reversed range", columns + "01O\t1\t5-3\ta\n",
       "Invalid Unbound reference on line 2"},
      {"chapter 0", columns + "01O\t0\t1\ta\n", "Invalid Unbound reference on line 2"},
      {"repeated row", columns + "01O\t1\t1\ta\n01O\t1\t2\tb\n01O\t1\t1\tc\n",
       "verse GEN 1:1 appears more than once, on line 4"},
      {"only comments", "# one\n#columns\ttext\n", "No verses in Unbound table"},
      {"not UTF-8", columns + "01O\t1\t1\tcaf\xE9\n",
       "Source must be Unicode text: invalid UTF-8 on line 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.table), c.error) << c.name;
}

TEST_F(Unbound, ReadsThroughTheImportEntry) {
  const fs::path path = root_ / "sample.txt";
  // There is no #name line, so the title has to come from the file's name: sample.txt gives
  // "sample".
  std::ofstream(path, std::ios::binary) << "#columns\torig_book_index\torig_chapter\t"
                                           "orig_verse\ttext\n01O\t1\t1\ta\n";
  const auto read = import::read(path, std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.title, "sample");
  EXPECT_EQ(read->metadata.source, "sample.txt (Unbound Bible)");
  EXPECT_EQ(read->verses.size(), 1u);
}

}  // namespace
}  // namespace import::unbound
