#include "file/durable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "file/testing_internal.h"

namespace {

std::filesystem::path fresh_folder(std::string_view name) {
  return file::testing::fresh_folder("orvane-file", name);
}

TEST(TemporaryFile, UniquePrivateAndRemovedUnlessKept) {
  const auto folder = fresh_folder("temporary");
  std::set<std::string> names;
  std::filesystem::path kept;
  {
    auto first = file::TemporaryFile::create(folder, ".import-").value();
    auto second = file::TemporaryFile::create(folder, ".import-").value();
    for (const auto* temporary : {&first, &second}) {
      const std::string name = temporary->path().filename();
      EXPECT_TRUE(name.starts_with(".import-")) << name;
      EXPECT_EQ(name.size(), 14u) << name;
      struct stat info {};
      ASSERT_EQ(::stat(temporary->path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(info.st_size, 0);
      names.insert(name);
    }
    second.keep();
    kept = second.path();
  }
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::exists(kept));
  std::filesystem::remove_all(folder);
}

TEST(Durable, RenameReplacesAndFolderErrorsComeFromTheSystem) {
  const auto folder = fresh_folder("rename");
  std::ofstream(folder / "new") << "new";
  std::ofstream(folder / "old") << "old";
  ASSERT_TRUE(file::sync_file(folder / "new"));
  ASSERT_TRUE(file::rename_over(folder / "new", folder / "old"));
  ASSERT_TRUE(file::sync_folder(folder));
  std::ifstream in(folder / "old");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(std::filesystem::exists(folder / "new"));

  EXPECT_EQ(file::sync_folder(folder / "absent").error().text(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(file::TemporaryFile::create(folder / "absent", ".x-").error().text(),
            "No such file or directory (os error 2)");
  ASSERT_TRUE(file::create_folders(folder / "a" / "b"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b"));
  std::filesystem::remove_all(folder);
}

}  // namespace
