// Helpers of the documents library's tests: a folder of their own, files
// written in one call, and single values read from the index.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "documents/index.h"
#include "file/testing_internal.h"
#include "sqlite/database.h"

namespace documents::testing {

namespace fs = std::filesystem;

// A test's own folder, with a data folder and a library folder in it.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-documents", file::testing::test_name()));
    data_ = base_ / "data";
    library_ = base_ / "library";
    fs::create_directories(library_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(base_, ignored);
  }

  fs::path base_;
  fs::path data_;
  fs::path library_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text of the first column of the first row of `sql`, "NULL" for null,
// "" when there is no row.
inline std::string single(sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql).value();
  if (!statement.step().value()) return "";
  if (statement.is_null(0)) return "NULL";
  if (auto text = statement.string(0)) return *text;
  return std::to_string(statement.int64(0).value());
}

}  // namespace documents::testing
