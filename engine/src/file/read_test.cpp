/*
 * Runs read_regular over a table of things a path can lead to and checks the content or the error
 * text for each. A row's `make` puts the thing in place, the one loop below reads it, and `error`
 * decides which outcome is expected.
 */
#include "file/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "file/testing_internal.h"

namespace {

namespace fs = std::filesystem;

// An empty `error` means the read must succeed; `content` is then compared as an optional, which
// keeps an empty file ("") apart from a missing one (nullopt).
struct Case {
  const char* name;
  std::function<void(const fs::path& path)> make;  // puts something at `path`
  std::uint64_t limit;
  std::optional<std::string> content;  // what is read, when it is read
  std::string error;                   // else the failure
};

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadRegular, ReadsOnlyRegularFilesWithinTheLimit) {
  const fs::path folder = file::testing::fresh_folder("orvane-file", "read-regular");
  // The limit is inclusive: 3 bytes pass a limit of 3 and 4 bytes do not, and an empty file passes
  // a limit of 0.
  const Case cases[] = {
      {"regular file", [](const fs::path& p) { write_text(p, "abc"); }, 3, "abc", ""},
      {"link to a regular file",
       [&](const fs::path& p) {
         write_text(folder / "target", "linked");
         fs::create_symlink(folder / "target", p);
       },
       100, "linked", ""},
      {"empty file", [](const fs::path& p) { write_text(p, ""); }, 0, "", ""},
      {"nothing there", [](const fs::path&) {}, 10, std::nullopt, ""},
      {"over the limit", [](const fs::path& p) { write_text(p, "abcd"); }, 3,
       std::nullopt, "too large"},
      // A FIFO with no writer: opening it for reading would wait for ever.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 100,
       std::nullopt, "Not a regular file"},
      // Reading /dev/zero never ends.
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       100, std::nullopt, "Not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, 100, std::nullopt,
       "Is a directory (os error 21)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The rows share one folder, so each gets a numbered name, case-0, case-1 and so on, and
    // cannot meet what an earlier row left.
    const fs::path path = folder / ("case-" + std::to_string(n++));
    c.make(path);
    const auto read = file::read_regular(path, c.limit, "too large");
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().text();
      EXPECT_EQ(*read, c.content) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().text(), c.error) << c.name;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
