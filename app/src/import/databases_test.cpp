// The import command on other programs' databases and text Bibles: a
// written module reads back, and a refused source leaves nothing behind and
// is itself unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file/testing_internal.h"
#include "import/command.h"
#include "module/reader.h"
#include "sqlite/database.h"

namespace import {
namespace {

namespace fs = std::filesystem;

const fs::path databases = fs::path(ORVANE_IMPORT_FILES) / "databases";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ImportDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ =
        file::testing::fresh_folder("orvane-import-database", file::testing::test_name());
    data_ = base_ / "data";
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path database(const std::string& name, const char* sql) {
    const fs::path path = base_ / name;
    auto connection = sqlite::Connection::open_read_write(path, true);
    EXPECT_TRUE(connection) << connection.error().text();
    const auto ran = connection->execute(sql);
    EXPECT_TRUE(ran) << ran.error().text();
    return path;
  }

  fs::path base_, data_;
};

TEST_F(ImportDatabase, WritesTheKjvOfEachProgramAsAModule) {
  for (const char* name : {"kjv.bblx", "kjv.mybible", "kjv.ont"}) {
    const auto answer = import_source(data_, (databases / name).native());
    ASSERT_TRUE(answer) << name << ": " << answer.error().text();
    auto reader = module::ModuleReader::open((*answer)["path"].get<std::string>());
    ASSERT_TRUE(reader) << name << ": " << reader.error().text();
    const auto genesis = reader->chapter("GEN", 1);
    ASSERT_TRUE(genesis) << name << ": " << genesis.error().text();
    EXPECT_EQ(genesis->size(), 31u) << name;
    const auto jude = reader->chapter("JUD", 1);
    ASSERT_TRUE(jude) << name << ": " << jude.error().text();
    EXPECT_EQ(jude->size(), 25u) << name;
  }
}

TEST_F(ImportDatabase, ARefusalWritesNothingAndLeavesTheSourceAlone) {
  const fs::path sources[] = {
      database("locked.bblx",
               "CREATE TABLE Bible(Book, Chapter, Verse, Scripture); INSERT INTO Bible "
               "VALUES (1,1,1,'a'); CREATE TABLE sqliteplus_LICENSE(x);"),
      database("locked.mybible",
               "CREATE TABLE Details(Encryption); INSERT INTO Details VALUES (1); CREATE "
               "TABLE Bible(Book, Chapter, Verse, Scripture); INSERT INTO Bible VALUES "
               "(1,1,1,'a');"),
      database(
          "locked.twm",
          "CREATE TABLE config(name, value); INSERT INTO config VALUES ('secure','1');"),
  };
  for (const fs::path& source : sources) {
    const std::string before = contents(source);
    const auto answer = import_source(data_, source.native());
    ASSERT_FALSE(answer) << source;
    EXPECT_EQ(answer.error().text(), "Locked, not opened") << source;
    EXPECT_EQ(contents(source), before) << source;
  }
  EXPECT_FALSE(fs::exists(data_ / "modules") &&
               fs::recursive_directory_iterator(data_ / "modules") !=
                   fs::recursive_directory_iterator());
}

}  // namespace
}  // namespace import
