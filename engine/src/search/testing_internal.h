// Helpers shared by the search tests: a temporary folder per test and small
// modules written by the engine's own writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "module/module.h"
#include "module/writer.h"
#include "sqlite/database.h"

namespace search::testing {

// A folder of its own for each test, removed afterwards: modules under
// root_ / "modules", indexes in root_ / "cache".
class SearchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-search", file::testing::test_name());
    cache_ = root_ / "cache";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes `module` under root_ / "modules" and answers its path.
  std::filesystem::path write(const module::Module& module) {
    auto path = module::write(root_ / "modules", module);
    EXPECT_TRUE(path) << path.error().text();
    return path ? *path : std::filesystem::path();
  }

  // The names in `folder`, sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path root_;
  std::filesystem::path cache_;
};

inline module::Verse verse(std::string_view book, std::uint32_t chapter,
                           std::uint32_t number, std::string markup,
                           std::string_view part = "") {
  module::Verse v;
  v.reference =
      reference::VerseRef{std::string(book), chapter, number, std::string(part)};
  v.end_verse = number;
  v.markup = std::move(markup);
  return v;
}

// A Bible of the given kind ("bible" or "book") holding `verses`, with
// every book they name listed in the order first met.
inline module::Module bible(std::vector<module::Verse> verses,
                            std::string_view id = "test",
                            std::string_view kind = "bible") {
  module::Module m;
  m.metadata = module::Metadata::make(id, kind, "Test Bible");
  for (const auto& v : verses) m.add_book(v.reference.book, v.reference.book);
  m.verses = std::move(verses);
  return m;
}

// `count` verses GEN 1:1, GEN 1:2, … each reading `markup`.
inline module::Module repeated_bible(std::size_t count, std::string_view markup,
                                     std::string_view id = "many") {
  std::vector<module::Verse> verses;
  for (std::size_t i = 0; i < count; ++i) {
    verses.push_back(
        verse("GEN", 1, static_cast<std::uint32_t>(i + 1), std::string(markup)));
  }
  return bible(std::move(verses), id);
}

// The rows of a one-column text query on `db`, in order.
inline std::vector<std::string> column(sqlite::Connection& db, std::string_view sql) {
  std::vector<std::string> out;
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement) << statement.error().text();
  if (!statement) return out;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row) << row.error().text();
    if (!row || !*row) break;
    if (statement->is_null(0)) {
      out.push_back("NULL");
      continue;
    }
    auto text = statement->string(0);
    if (text) {
      out.push_back(*text);
    } else {
      out.push_back(std::to_string(statement->int64(0).value_or(-1)));
    }
  }
  return out;
}

}  // namespace search::testing
