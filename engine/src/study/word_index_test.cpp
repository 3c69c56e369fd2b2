/*
 * Tests the word index on real files: building, naming, reuse, rebuilding, failure and concurrent
 * builds. The fixture gives each test its own folder with one Bible module and a cache path. Most
 * tests call strong_index, change the Bible or the index file behind its back, and call it again.
 * The inode of the index file tells a rebuild from reuse, and the listing of the cache folder
 * shows whether a temporary file was left behind.
 */
#include "study/word_index.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "file/testing_internal.h"
#include "study/testing_internal.h"

namespace study {
namespace {

// One tagged Bible of its own per test, with the cache beside it.
class WordIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::fresh_folder(file::testing::test_name());
    // Only the path is set here; strong_index creates the folder itself.
    cache_ = folder_ / "cache";
    bible_ = testing::write_modules(folder_ / "modules", {testing::study_modules()[0]})
                 .at("eng");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Every row of the index, as "number book chapter:verse part|form|lemma".
  static std::vector<std::string> rows(sqlite::Connection& index) {
    std::vector<std::string> out;
    // Rowids rise as the build inserts, so the rows come back in the order they were written and
    // tests can pick them by position.
    auto statement = index.prepare(
        "SELECT number,book,chapter,verse,part,form,lemma FROM words ORDER BY rowid");
    EXPECT_TRUE(statement);
    // A failing step ends the loop like the last row does, so an error shows up as missing rows.
    while (statement->step().value_or(false)) {
      out.push_back(fmt::format("{} {} {}:{} {}|{}|{}", statement->string(0).value(),
                                statement->string(1).value(), statement->int64(2).value(),
                                statement->int64(3).value(), statement->string(4).value(),
                                statement->string(5).value(),
                                statement->string(6).value()));
    }
    return out;
  }

  std::filesystem::path index_path() const { return cache_ / word_index_name(bible_); }

  // Identifies the file now at the index path. A rebuild makes its temporary file while the old
  // index still exists, so the two inodes differ and the rename brings in a new one; reuse keeps
  // the old.
  ino_t index_inode() const {
    struct stat status {};
    EXPECT_EQ(::stat(index_path().c_str(), &status), 0);
    return status.st_ino;
  }

  std::vector<std::string> cache_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache_)) {
      names.push_back(entry.path().filename());
    }
    // The directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Moves the modification time on by five seconds, so the stamp changes even if an edit keeps the
  // file's length and falls within the clock's resolution.
  void touch() {
    const auto time = std::filesystem::last_write_time(bible_);
    std::filesystem::last_write_time(bible_, time + std::chrono::seconds(5));
  }

  std::filesystem::path folder_;
  std::filesystem::path cache_;
  std::filesystem::path bible_;
};

TEST_F(WordIndex, OneRowPerNumberOfEveryTaggedWord) {
  auto index = strong_index(bible_, cache_);
  ASSERT_TRUE(index) << index.error().text();
  // The word in GEN 1:2 carries two numbers and so gives two rows with the same form and lemma, in
  // the order of its attribute. The last row shows that white space inside the element stays in
  // the form and that a missing lemma is stored as empty text.
  EXPECT_EQ(rows(*index), (std::vector<std::string>{
                              "H7225 GEN 1:1 |In the beginning|reshit",
                              "H430 GEN 1:1 |God|elohim",
                              "H430 GEN 1:2 |God|elohim",
                              "H1254 GEN 1:2 |God|elohim",
                              "H430 GEN 1:3 |God|elohim",
                              "H430 GEN 1:3 |God |",
                          }));
  EXPECT_EQ(cache_names(), std::vector<std::string>{word_index_name(bible_)});
}

TEST_F(WordIndex, NamedAndStampedAfterTheBibleFile) {
  // Doubled slashes and "." steps do not change the hash, so both spellings of a path share one
  // index file.
  EXPECT_EQ(word_index_name("/a//b/./c.bible"), word_index_name("/a/b/c.bible"));
  EXPECT_NE(word_index_name("/a/b/c.bible"), word_index_name("/a/b/d.bible"));
  EXPECT_TRUE(
      RE2::FullMatch(word_index_name(bible_), "strong-[1-9a-f][0-9a-f]*\\.sqlite"));

  const std::string stamp = word_index_stamp(bible_).value();
  const std::string size = std::to_string(std::filesystem::file_size(bible_));
  // The path and the brace are quoted because they would otherwise be read as pattern characters.
  EXPECT_TRUE(RE2::FullMatch(
      stamp, RE2::QuoteMeta(bible_.native() + ":" + size + ":SystemTime { tv_sec: ") +
                 "[0-9]+, tv_nsec: [0-9]+ \\}:v2"))
      << stamp;
  auto index = strong_index(bible_, cache_);
  ASSERT_TRUE(index);
  auto stored = index->prepare("SELECT stamp FROM source");
  ASSERT_TRUE(stored->step().value());
  // Reuse depends on this exact equality: a stored stamp that differed in one character would
  // cause a rebuild on every call.
  EXPECT_EQ(stored->string(0).value(), stamp);

  const auto missing = word_index_stamp(folder_ / "missing.bible");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST_F(WordIndex, ReusedUntilTheBibleChanges) {
  ASSERT_TRUE(strong_index(bible_, cache_));
  const ino_t first = index_inode();
  ASSERT_TRUE(strong_index(bible_, cache_));
  EXPECT_EQ(index_inode(), first);

  testing::alter(bible_,
                 "UPDATE verses SET markup='<w strong=\"H430\">Elohim</w>' "
                 "WHERE book='GEN' AND verse=1");
  // Without a new stamp the old index would be reused and the altered verse would not be seen.
  touch();
  auto index = strong_index(bible_, cache_);
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_NE(index_inode(), first);
  EXPECT_EQ(rows(*index)[0], "H430 GEN 1:1 |Elohim|");
}

TEST_F(WordIndex, StaleDamagedOrForeignFilesAreRebuilt) {
  struct Row {
    std::string name;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  // Each entry spoils a finished index in one way while the Bible stays unchanged, so only the
  // state of the index file can cause the rebuild.
  const std::vector<Row> rows_table = {
      {"an index of the earlier version, which kept numbers as written",
       [](const std::filesystem::path& path) {
         testing::alter(path,
                        "UPDATE source SET stamp=replace(stamp,':v2',':v1'); "
                        "UPDATE words SET number='H0430' WHERE number='H430'");
       }},
      {"no stamp row",
       [](const std::filesystem::path& path) {
         testing::alter(path, "DELETE FROM source; DELETE FROM words");
       }},
      {"another program's database",
       [](const std::filesystem::path& path) {
         std::filesystem::remove(path);
         auto other = sqlite::Connection::open_read_write(path, true);
         ASSERT_TRUE(other && other->execute("CREATE TABLE other(x)"));
       }},
      {"not a database",
       [](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "garbage, not SQLite";
       }},
  };
  for (const Row& row : rows_table) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(strong_index(bible_, cache_));
    row.spoil(index_path());
    auto index = strong_index(bible_, cache_);
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(rows(*index).size(), 6u);
    // The row count alone would not catch reuse of the ":v1" file, which also has six rows; its
    // second row would read H0430 instead of H430.
    EXPECT_EQ(rows(*index)[1], "H430 GEN 1:1 |God|elohim");
  }
}

TEST_F(WordIndex, FailedRebuildKeepsThePreviousFile) {
  ASSERT_TRUE(strong_index(bible_, cache_));
  const ino_t first = index_inode();
  // The markup check refuses the lower-case number while the temporary file is being filled, so
  // the build ends before the rename.
  testing::alter(bible_,
                 "UPDATE verses SET markup='<w strong=\"h430\">x</w>' WHERE verse=2");
  touch();
  const auto index = strong_index(bible_, cache_);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().text(), "Invalid Strong's number");
  EXPECT_EQ(index_inode(), first);
  EXPECT_EQ(cache_names(), std::vector<std::string>{word_index_name(bible_)});

  // The stamp is read from the Bible file before the index is opened, so a missing Bible is an
  // error even with an index still in the cache.
  std::filesystem::remove(bible_);
  const auto gone = strong_index(bible_, cache_);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "No such file or directory (os error 2)");
}

// Depending on timing, a thread builds its own index or reuses one that another has already
// renamed into place; either way it must read all six rows.
TEST_F(WordIndex, TwoBuildsAtOnceBothAnswer) {
  std::vector<std::thread> threads;
  std::array<bool, 4> built{};
  for (std::size_t i = 0; i < built.size(); ++i) {
    // Each thread writes only its own array element, and i is captured by value because the loop
    // goes on counting while the threads run.
    threads.emplace_back([&, i] {
      auto index = strong_index(bible_, cache_);
      built[i] = index && rows(*index).size() == 6;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(built, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(cache_names(), std::vector<std::string>{word_index_name(bible_)});
}

}  // namespace
}  // namespace study
