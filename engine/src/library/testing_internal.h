// Helpers shared by the library tests: a temporary folder per test and
// small module files written by the program's own writer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "file/testing_internal.h"
#include "library/library.h"
#include "module/module.h"
#include "module/writer.h"
#include "sqlite/database.h"

namespace library::testing {

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-library", file::testing::test_name());
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Writes `m` under the modules root `root` and answers its key.
  static std::string write(const std::filesystem::path& root, const module::Module& m) {
    const auto path = module::write(root, m);
    EXPECT_TRUE(path) << path.error().text();
    return path.value_or(std::filesystem::path()).native();
  }

  std::filesystem::path base_;
};

inline module::Verse verse(std::string_view book, std::uint32_t chapter,
                           std::uint32_t number, std::string markup,
                           std::uint32_t end = 0, std::string_view part = "") {
  module::Verse v;
  v.reference =
      reference::VerseRef{std::string(book), chapter, number, std::string(part)};
  v.end_verse = end ? end : number;
  v.markup = std::move(markup);
  return v;
}

// A module of `kind` with id `id` and title `title`: a Bible or commentary
// covering GEN 1, an entry "first" for the keyed kinds, a resource for
// harmonies and maps.
inline module::Module small(std::string_view id, std::string_view kind,
                            std::string_view title) {
  module::Module m;
  m.metadata = module::Metadata::make(id, kind, title);
  m.metadata.imported_at = 1700000000;
  m.metadata.source = std::string(title) + " source";
  m.metadata.licence = "Public domain";
  if (kind == "bible") {
    m.add_book("GEN", "Genesis");
    m.verses.push_back(verse("GEN", 1, 1, "In the beginning"));
    m.verses.push_back(verse("GEN", 1, 2, "And the earth"));
  } else if (kind == "commentary") {
    m.add_book("GEN", "Genesis");
    module::Commentary c;
    c.start = reference::VerseRef::make("GEN", 1, 1);
    c.end = reference::VerseRef::make("GEN", 1, 3);
    c.markup = "On creation";
    m.commentary.push_back(c);
  } else if (kind != "harmony" && kind != "map") {
    m.entries.push_back(module::Entry{"first", "first", "", "The first entry"});
  }
  return m;
}

// Changes a written module file with plain SQL, as a damaged file would be.
inline void alter(const std::filesystem::path& path, const char* sql) {
  auto db = sqlite::Connection::open_read_write(path, false);
  ASSERT_TRUE(db) << db.error().text();
  const auto done = db->execute(sql);
  ASSERT_TRUE(done) << done.error().text();
}

// Moves the file's modification time on by `seconds`, so that a scan sees
// it changed whatever the clock's resolution.
inline void touch(const std::filesystem::path& path, int seconds = 5) {
  const auto time = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, time + std::chrono::seconds(seconds));
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<std::string> keys_of(const Catalog& catalog) {
  std::vector<std::string> keys;
  for (const Installed& installed : catalog.modules) keys.push_back(installed.key);
  return keys;
}

}  // namespace library::testing

namespace library {

// Readable test failures.
inline void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << "{" << refusal.path << ", " << refusal.message << "}";
}
inline void PrintTo(const BuiltIn& book, std::ostream* out) {
  *out << "{" << book.id << ", " << book.title << ", " << book.source << ", "
       << book.licence << ", " << (book.hidden ? "hidden" : "shown") << "}";
}

}  // namespace library
