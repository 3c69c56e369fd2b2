// Test fixture for the readers of other programs' databases: small SQLite
// files written from constant SQL into a folder of the test's own, read
// through the import entry as a user's file is.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "file/testing_internal.h"
#include "import/import.h"
#include "sqlite/database.h"

namespace import::testing {

class OutsideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-outside", file::testing::test_name());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A database `name` made by running `sql`.
  std::filesystem::path database(const std::string& name, const char* sql) {
    const std::filesystem::path path = root_ / name;
    std::filesystem::remove(path);
    auto connection = sqlite::Connection::open_read_write(path, true);
    EXPECT_TRUE(connection) << connection.error().text();
    const auto ran = connection->execute(sql);
    EXPECT_TRUE(ran) << ran.error().text();
    return path;
  }

  // A file `name` holding `bytes`.
  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static Result<module::Module> import(const std::filesystem::path& path,
                                       bool as_bible = false) {
    return import::read(path, std::nullopt, as_bible);
  }

  // The error text of importing `path`, or "success".
  static std::string outcome(const std::filesystem::path& path, bool as_bible = false) {
    const auto read = import(path, as_bible);
    return read ? "success" : read.error().text();
  }

  std::filesystem::path root_;
};

}  // namespace import::testing
