/*
 * Exercises temporary files and folders, renames, flushes and the stale-file sweep on the real
 * file system, judging them by what remains on disk and by the system's error texts. Each test
 * works in folders obtained from fresh_folder and deletes them as its last step, so the tests
 * share no state. Ownership is checked by letting objects leave an inner block and looking at the
 * disk afterwards. The sweep test also forks a child and kills it, to get a file whose writer is
 * really gone.
 */
#include "file/durable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "file/rename_internal.h"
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
      // The prefix has 8 characters and the random part 6, so 8 + 6 = 14.
      EXPECT_EQ(name.size(), 14u) << name;
      struct stat info {};
      ASSERT_EQ(::stat(temporary->path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_EQ(info.st_size, 0);
      names.insert(name);
    }
    second.keep();
    // keep() on a TemporaryFile only sets a flag, so path() still answers here; a TemporaryFolder
    // forgets its path on keep().
    kept = second.path();
  }
  // The set merges equal names, so a size of 2 shows that the two draws differed although both
  // used the same prefix.
  EXPECT_EQ(names.size(), 2u);
  // Both objects are gone by now: the destructor of `first` removed its file, and the one entry
  // left is the kept file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::exists(kept));
  std::filesystem::remove_all(folder);
}

TEST(Durable, RenameReplacesAndFolderErrorsComeFromTheSystem) {
  const auto folder = fresh_folder("rename");
  // The stream is a temporary object that closes at the end of the statement, so the text has left
  // its buffer before sync_file runs.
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

// A file that cannot be opened reads as an empty string, so comparing the result with a non-empty
// text also shows that the file exists.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A head start of the writing changes nothing and never waits: a file keeps
// its contents, a missing name stays missing, a FIFO with no writer is
// passed by.
TEST(Durable, StartingWritebackChangesNothingAndNeverWaits) {
  const auto folder = fresh_folder("writeback");
  std::ofstream(folder / "file") << "contents";
  file::start_writeback(folder / "file");
  EXPECT_EQ(contents(folder / "file"), "contents");
  file::start_writeback(folder / "missing");
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  // Nothing ever opens the other end, so a start_writeback that waited for a peer would hang the
  // test here instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  file::start_writeback(folder / "fifo");
  std::filesystem::remove_all(folder);
}

// Both ways of the no-replace rename: a free name is taken, and nothing
// that already has the name (a file, a folder, a link, even a dangling
// one) is ever replaced; the source keeps its name then.
TEST(Durable, RenameNoReplaceNeverReplaces) {
  using Rename =
      Result<void> (*)(const std::filesystem::path&, const std::filesystem::path&);
  // The placeholder way is called directly, since rename_no_replace turns to it only where the
  // file system refuses the kernel's flag. With four cases each, the two ways make eight runs.
  const std::pair<const char*, Rename> ways[] = {
      {"kernel flag", file::rename_no_replace},
      {"placeholder", file::rename_through_placeholder},
  };
  struct Case {
    const char* name;
    void (*make_target)(const std::filesystem::path& target);
    const char* failure;  // empty: the rename works
  };
  const Case cases[] = {
      {"free name", [](const std::filesystem::path&) {}, ""},
      {"file", [](const std::filesystem::path& t) { std::ofstream(t) << "first"; },
       "File exists (os error 17)"},
      {"folder",
       [](const std::filesystem::path& t) { std::filesystem::create_directory(t); },
       "File exists (os error 17)"},
      {"dangling link",
       [](const std::filesystem::path& t) {
         // The link's target is never created, so a check that followed the link would take the
         // name for free; the name itself must count as taken.
         std::filesystem::create_symlink(t.parent_path() / "nowhere", t);
       },
       "File exists (os error 17)"},
  };
  for (const auto& [way, rename] : ways) {
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(way) + ": " + row.name);
      // A fresh folder for each run keeps the entry count below exact, with nothing left from the
      // run before.
      const auto folder = fresh_folder("no-replace");
      const auto from = folder / "new";
      const auto to = folder / "target";
      std::ofstream(from) << "second";
      row.make_target(to);
      const auto renamed = rename(from, to);
      if (*row.failure == '\0') {
        ASSERT_TRUE(renamed) << renamed.error().text();
        EXPECT_EQ(contents(to), "second");
        EXPECT_FALSE(std::filesystem::exists(from));
      } else {
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().text(), row.failure);
        EXPECT_EQ(contents(from), "second");
        // The two entries are the source and whatever already held the name; a dangling link
        // counts too, as the iterator lists names without following them. A third would be a
        // leftover of the failed attempt.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  2);
      }
      std::filesystem::remove_all(folder);
    }
  }
}

// The placeholder goes again when the rename over it fails (here: the
// source is gone), so a failed attempt leaves the name free.
TEST(Durable, FailedRenameThroughPlaceholderFreesTheName) {
  const auto folder = fresh_folder("placeholder");
  // `absent` is never created, so taking the name `target` succeeds and it is the rename after it
  // that fails.
  const auto renamed =
      file::rename_through_placeholder(folder / "absent", folder / "target");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(folder / "target"));
  std::filesystem::remove_all(folder);
}

TEST(TemporaryFolder, RemovedWithItsContentsUnlessKept) {
  const auto parent = fresh_folder("temporary-folder");
  std::filesystem::path removed, kept, early;
  {
    auto work = file::TemporaryFolder::create(parent, ".book-convert-").value();
    removed = work.path();
    EXPECT_TRUE(removed.filename().string().starts_with(".book-convert-"));
    // 14 characters of prefix and 6 random ones make 20.
    EXPECT_EQ(removed.filename().string().size(), 20u);
    EXPECT_TRUE(std::filesystem::is_directory(removed));
    // Nested content makes the removal at the end of the block recursive; removing just an empty
    // folder would not do.
    std::filesystem::create_directories(removed / "converted/bibles");
    std::ofstream(removed / "converted/bibles/abc.bible") << "x";

    auto other = file::TemporaryFolder::create(parent, ".book-convert-").value();
    EXPECT_NE(other.path(), removed);
    // The path is copied before keep(), which clears the one inside the object.
    kept = other.path();
    other.keep();

    auto third = file::TemporaryFolder::create(parent, ".x-").value();
    early = third.path();
    EXPECT_TRUE(third.remove());
    EXPECT_FALSE(std::filesystem::exists(early));
    // After the first remove() the object owns nothing, and removing nothing counts as success.
    EXPECT_TRUE(third.remove());
  }
  EXPECT_FALSE(std::filesystem::exists(removed));
  EXPECT_TRUE(std::filesystem::is_directory(kept));
  EXPECT_EQ(file::TemporaryFolder::create(parent / "absent", ".x-").error().text(),
            "No such file or directory (os error 2)");
  std::filesystem::remove_all(parent);
}

// Files a writer left when it was killed (its lock went with it) are
// removed; a file still being written, one just made, and anything else
// are left.
TEST(StaleTemporaries, OnlyUnlockedOldFilesGo) {
  const auto folder = fresh_folder("stale");
  // Sets only the modification time, to 1,000,000,000 seconds after the epoch, and leaves the
  // access time alone. AT_SYMLINK_NOFOLLOW dates a link itself rather than the file it leads to.
  const auto make_old = [](const std::filesystem::path& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};  // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  const auto write = [&](const std::string& name, bool old) {
    std::ofstream(folder / name) << "x";
    if (old) make_old(folder / name);
  };

  // A writer killed while it held its file: a child process that dies with
  // its lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe once create_locked has returned, then sleeps with the file
  // still owned. SIGKILL runs no destructor, so the file stays while the kernel closes the
  // descriptor and drops its lock. _Exit keeps the child from ever running on into the rest of the
  // test.
  if (child == 0) {
    auto temporary = file::TemporaryFile::create_locked(folder, ".import-");
    const char done = temporary ? 'y' : 'n';
    (void)::write(ready[1], &done, 1);
    ::pause();
    std::_Exit(0);
  }
  char done = 0;
  // Waits for the child's byte, so that the kill cannot come before the file exists and is locked.
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been reaped, so its lock is gone. Its file is still the folder's only entry,
  // which is how its random name is found; the search must therefore come before any other file is
  // made.
  std::filesystem::path killed;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    killed = entry.path();
  ASSERT_FALSE(killed.empty());
  make_old(killed);
  std::ofstream(killed.native() + "-journal") << "j";
  make_old(killed.native() + "-journal");

  // Still being written: locked by this process, however old.
  auto live = file::TemporaryFile::create_locked(folder, ".import-").value();
  // A flock belongs to the open file description, not to the process, so the lock holds even
  // against another open of the file from this same process.
  make_old(live.path());
  write(".import-young", false);    // just made: its writer may lock it yet
  write(".import-old", true);       // left unlocked long ago
  write(".import-gone-wal", true);  // a log whose file is gone
  // No main file either, but too young: a lone log file is judged by its own age.
  write(".import-fresh-shm", false);
  write("kjv.bible", true);  // not a temporary file at all
  // The link leads to an old, unlocked regular file, so following it would make it look stale.
  std::filesystem::create_symlink(folder / "kjv.bible", folder / ".import-link");
  // Backdated so that its age cannot be what saves it.
  make_old(folder / ".import-link");

  file::remove_stale_temporaries(folder, ".import-", std::chrono::seconds(60));
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    left.insert(entry.path().filename());
  // Of nine entries four are gone: the killed writer's file, its journal, `.import-old` and
  // `.import-gone-wal`.
  EXPECT_EQ(left,
            (std::set<std::string>{live.path().filename(), ".import-young",
                                   ".import-fresh-shm", "kjv.bible", ".import-link"}));
  std::filesystem::remove_all(folder);
}

}  // namespace
