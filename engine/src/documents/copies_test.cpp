/*
 * Exercises bringing sources into the library, listing the copies and removing them through an
 * Index on a test data folder, and calls the folder copy and the numbering function directly. Most
 * tests write sources beside the data folder, make the Index act on them, then compare both its
 * answer and what is on disk in library-files. Error texts are compared in full, so a changed
 * wording fails here too. The copies folder does not exist when a test starts; a bring-in or the
 * test itself makes it.
 */
#include "documents/copies.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "documents/index.h"
#include "documents/testing_internal.h"

namespace {

namespace fs = std::filesystem;
using documents::testing::read_file;
using documents::testing::write_file;

class Copies : public documents::testing::Folders {
 protected:
  // The base set-up runs first, because the Index is opened on data_. copies_ is only a path at
  // this point; nothing is created there.
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
    copies_ = data_ / "library-files";
  }
  documents::Copied bring_in(std::vector<fs::path> sources) {
    auto copied = index_->bring_in(sources);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure
    // the test goes on with an empty Copied.
    EXPECT_TRUE(copied) << copied.error().text();
    return copied.value_or(documents::Copied{});
  }
  std::string failure(std::vector<fs::path> sources) {
    auto copied = index_->bring_in(sources);
    // An unexpected success comes back as text, so it shows up as a plain mismatch in the caller's
    // comparison.
    return copied ? "no failure" : copied.error().text();
  }
  // The names in the copies folder, hidden ones too, sorted.
  std::vector<std::string> names() {
    std::vector<std::string> found;
    // Throws when the copies folder does not exist, so a test must have made it, directly or by a
    // bring-in, before asking for names.
    for (const auto& entry : fs::directory_iterator(copies_)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so exact comparisons need the sort.
    std::ranges::sort(found);
    return found;
  }

  std::optional<documents::Index> index_;
  fs::path copies_;
};

TEST(CopyNames, NumberTheStemBeforeTheLastExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Notes.pdf", "Notes (2).pdf"}, {"Sermons", "Sermons (2)"},
      {".profile", ".profile (2)"},   {"archive.tar.gz", "archive.tar (2).gz"},
      {"trailing.", "trailing (2)."},
  };
  // ".profile" has its only dot first, so the whole name is the stem. "trailing." has the
  // extension ".", which stays after the number.
  for (const auto& [name, second] : cases) {
    EXPECT_EQ(documents::numbered_name(name, 2), second);
  }
  EXPECT_EQ(documents::numbered_name("Notes.pdf", 13), "Notes (13).pdf");
}

TEST_F(Copies, NamesEachCopyAfterItsSourceAndNumbersTakenNames) {
  write_file(library_ / "Notes.pdf", "pdf");
  write_file(library_ / ".profile", "profile");
  write_file(library_ / "archive.tar.gz", "gz");
  fs::create_directories(library_ / "Sermons");
  const fs::path n = library_ / "Notes.pdf";
  // Repeated sources in one call are not merged: the three mentions of Notes.pdf give the plain
  // name, (2) and (3).
  const documents::Copied copied = bring_in(
      {n, n, n, library_ / "Sermons", library_ / "Sermons", library_ / ".profile",
       library_ / ".profile", library_ / "archive.tar.gz", library_ / "archive.tar.gz"});
  const std::string c = copies_.string() + "/";
  EXPECT_EQ(copied.paths,
            (std::vector<std::string>{
                c + "Notes.pdf", c + "Notes (2).pdf", c + "Notes (3).pdf", c + "Sermons",
                c + "Sermons (2)", c + ".profile", c + ".profile (2)",
                c + "archive.tar.gz", c + "archive.tar (2).gz"}));
  // Nine sources less the two Sermons folders, which are empty, leave 3 + 2 + 2 = 7 files.
  EXPECT_EQ(copied.files, 7U);
  EXPECT_EQ(read_file(copies_ / "Notes (3).pdf"), "pdf");
  EXPECT_TRUE(fs::is_directory(copies_ / "Sermons (2)"));
  // No temporary copy stays behind.
  EXPECT_EQ(names().size(), 9U);
}

TEST_F(Copies, CopiesFilesWhateverTheirKindAndFoldersByKind) {
  // An empty source list succeeds with nothing copied, yet still creates the copies folder.
  EXPECT_EQ(bring_in({}), documents::Copied{});
  EXPECT_TRUE(fs::is_directory(copies_));

  write_file(base_ / "odd.weird", "odd");
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so the check below
  // shows that the bits were carried over.
  fs::permissions(base_ / "odd.weird", fs::perms(0640));
  const documents::Copied single = bring_in({base_ / "odd.weird"});
  EXPECT_EQ(single.files, 1U);
  EXPECT_EQ(single.skipped, 0U);
  EXPECT_EQ(read_file(copies_ / "odd.weird"), "odd");
  EXPECT_EQ(fs::status(copies_ / "odd.weird").permissions(), fs::perms(0640));

  const fs::path folder = base_ / "Study";
  write_file(folder / "a.pdf", "a");
  write_file(folder / "deep" / "b.pdf", "b");
  write_file(folder / "REPORT.PDF", "c");
  write_file(folder / "tool.exe", "x");
  write_file(folder / "deep" / "data.bin", "x");
  // The extension here is "old", so this file gets in by the README rule alone, which ignores
  // letter case.
  write_file(folder / "ReadMe.TXT.old", "instructions");
  fs::create_directories(folder / "empty");
  fs::create_symlink(folder / "a.pdf", folder / "link.pdf");
  fs::create_symlink(folder / "deep", folder / "linked-folder");
  const documents::Copied tree = bring_in({folder});
  // The four are a.pdf, deep/b.pdf, REPORT.PDF and ReadMe.TXT.old. The two skipped are tool.exe
  // and deep/data.bin; the two links appear in neither count.
  EXPECT_EQ(tree.files, 4U);
  EXPECT_EQ(tree.skipped, 2U);
  const fs::path copy = copies_ / "Study";
  EXPECT_EQ(read_file(copy / "deep" / "b.pdf"), "b");
  EXPECT_TRUE(fs::exists(copy / "REPORT.PDF"));
  EXPECT_TRUE(fs::exists(copy / "ReadMe.TXT.old"));
  EXPECT_TRUE(fs::is_directory(copy / "empty"));
  // symlink_status looks at the link itself. Plain exists would follow it and report a copied link
  // with a missing target as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "link.pdf")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "linked-folder")));
  EXPECT_FALSE(fs::exists(copy / "tool.exe"));

  // A source reached through a link is named after the link's target.
  fs::create_symlink(base_ / "odd.weird", base_ / "shortcut");
  // odd.weird was taken by the single copy above, so the target's name gets the number 2.
  EXPECT_EQ(bring_in({base_ / "shortcut"}).paths,
            std::vector<std::string>{(copies_ / "odd (2).weird").string()});
}

// A folder mounted inside itself is copied once, not without end. The mount
// is made in a mount namespace of a child of its own, so nothing of it
// outlives the child; where namespaces cannot be made the test is skipped.
TEST_F(Copies, AFolderMountedInsideItselfIsCopiedOnce) {
  const fs::path folder = base_ / "Loop";
  write_file(folder / "a.txt", "a");
  fs::create_directories(folder / "inside");
  const fs::path target = base_ / "copy";
  // The child leaves by _exit on both of its paths, so it never runs the fixture's tear-down or
  // the rest of the test program on the parent's files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: first a namespace of its own, then every mount made private, and only
    // then the bind mount, which would otherwise spread to the parent where mounts are shared.
    // Exit status 77 tells the parent that one of these steps was refused.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), (folder / "inside").c_str(), nullptr, MS_BIND, nullptr) !=
            0) {
      ::_exit(77);
    }
    std::uint64_t skipped = 0;
    // The child reports by exit status: 2 when the copy failed, 1 for a wrong file count, 0 for
    // exactly one file.
    const auto copied =
        documents::copy_tree(folder, target, std::vector<std::string>{"txt"}, skipped);
    ::_exit(!copied ? 2 : *copied == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Tested before the comparison with 0, so that a system without the needed rights skips instead
  // of failing.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The mount is private to the child but the files it wrote are not, so the parent can inspect
  // the copy.
  EXPECT_EQ(read_file(target / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(target / "inside"));
}

TEST_F(Copies, KindsAreComparedInLowerCaseOnly) {
  auto options = index_->options().value();
  // File extensions are lower-cased but the stored kinds are not. "PDF" therefore matches nothing
  // and a.pdf is skipped, while B.TXT becomes "txt" and is copied.
  options.kinds = {"PDF", "txt"};
  ASSERT_TRUE(index_->configure(options, false));
  write_file(library_ / "a.pdf", "a");
  write_file(library_ / "B.TXT", "b");
  const documents::Copied copied = bring_in({library_});
  EXPECT_EQ(copied.files, 1U);
  EXPECT_EQ(copied.skipped, 1U);
  EXPECT_TRUE(fs::exists(copies_ / "library" / "B.TXT"));
}

TEST_F(Copies, RefusesTheDataFolderAndWhatIsNoFileOrFolder) {
  write_file(base_ / "first.txt", "kept");
  fs::create_directories(data_ / "inside");
  ASSERT_EQ(::mkfifo((base_ / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path source;
    std::string expected;
  };
  // Covers the data folder itself, a folder in it, a parent and a distant ancestor of it, a
  // missing path and a pipe.
  const std::vector<Case> cases = {
      {data_, "That is already inside the program data folder"},
      {data_ / "inside", "That is already inside the program data folder"},
      {base_, std::string(documents::holds_data_folder)},
      {"/", std::string(documents::holds_data_folder)},
      {base_ / "missing.txt", "Could not find " + (base_ / "missing.txt").string() +
                                  ": No such file or directory (os error 2)"},
      {base_ / "pipe", "Could not copy " + (base_ / "pipe").string() +
                           ": Only files and folders can be brought into the library"},
  };
  for (const Case& one : cases) {
    // first.txt precedes the refused source in each of the six calls, so its copy stays although
    // the call fails: first.txt from the first call, then numbers 2 to 6.
    EXPECT_EQ(failure({base_ / "first.txt", one.source}), one.expected) << one.source;
  }
  // Each call copied the source before the refused one, and nothing else.
  EXPECT_EQ(names(),
            (std::vector<std::string>{"first (2).txt", "first (3).txt", "first (4).txt",
                                      "first (5).txt", "first (6).txt", "first.txt"}));
}

TEST_F(Copies, NeverReplacesANameTakenMeanwhile) {
  write_file(base_ / "Notes.pdf", "new");
  fs::create_directories(copies_);
  // A dangling link does not count as taken when names are chosen, but the
  // rename must not replace it.
  fs::create_symlink(base_ / "nowhere", copies_ / "Notes.pdf");
  // Notes.pdf looks free because the link's target is missing. The rename refuses it, and the
  // bring-in moves on to number 2 instead of failing.
  EXPECT_EQ(bring_in({base_ / "Notes.pdf"}).paths,
            std::vector<std::string>{(copies_ / "Notes (2).pdf").string()});
  EXPECT_TRUE(fs::is_symlink(copies_ / "Notes.pdf"));

  // Two bring-ins racing for the same names keep every copy.
  constexpr int each = 20;
  // Each thread appends to its own vector, so the vectors need no lock.
  std::vector<std::string> made[2];
  {
    // The inner block ends the jthreads' life, which joins them before made is read below.
    std::jthread racers[2];
    for (int r = 0; r < 2; ++r) {
      racers[r] = std::jthread([&, r] {
        // A separate Index for each thread, so the two meet only through the file system.
        auto own = documents::Index::open(data_).value();
        for (int i = 0; i < each; ++i) {
          auto copied = own.bring_in({base_ / "Notes.pdf"});
          if (copied) made[r].push_back(copied->paths.at(0));
        }
      });
    }
  }
  // A failed bring-in adds no path, so a total below 40 reveals it.
  ASSERT_EQ(made[0].size() + made[1].size(), 2U * each);
  std::vector<std::string> all = made[0];
  all.insert(all.end(), made[1].begin(), made[1].end());
  std::ranges::sort(all);
  // unique returns the start of the surplus tail, which equals end only when no path in the sorted
  // list occurs twice.
  EXPECT_EQ(std::ranges::unique(all).begin(), all.end());
  for (const std::string& path : all) EXPECT_EQ(read_file(path), "new");
}

TEST_F(Copies, ListsCopiesByLowerCaseName) {
  // Listing a missing copies folder gives an empty list and does not create the folder.
  EXPECT_EQ(index_->copied(), std::vector<documents::CopiedEntry>{});
  EXPECT_FALSE(fs::exists(copies_));
  write_file(copies_ / "cherry.txt", "c");
  write_file(copies_ / "apple.txt", "a");
  fs::create_directories(copies_ / "Banana");
  // Must be absent from the list below, being the name of a half-made copy.
  write_file(copies_ / ".partial-1234", "half");
  fs::create_symlink(copies_ / "Banana", copies_ / "banana-link");
  const std::string c = copies_.string() + "/";
  // Byte order would put "Banana" before "apple.txt"; comparing lower-cased names puts it second.
  // The link counts as a folder because its target is one.
  EXPECT_EQ(index_->copied(), (std::vector<documents::CopiedEntry>{
                                  {"apple.txt", c + "apple.txt", false},
                                  {"Banana", c + "Banana", true},
                                  {"banana-link", c + "banana-link", true},
                                  {"cherry.txt", c + "cherry.txt", false},
                              }));
  EXPECT_EQ(documents::to_value(index_->copied()[0]).dump(),
            R"({"folder":false,"name":"apple.txt","path":")" + c + R"(apple.txt"})");
}

TEST_F(Copies, RemovesOneDirectEntryWhole) {
  // The copies folder does not exist yet, so the bare system error comes back without the "already
  // gone" wording.
  const auto before = index_->remove_copied((copies_ / "x").string());
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().text(), "No such file or directory (os error 2)");

  write_file(base_ / "outside.txt", "stays");
  write_file(copies_ / "Study" / "inner.txt", "x");
  // Both links lead out of the copy, the next one to the folder that holds everything in this
  // test. Removal must delete the links and not follow them.
  fs::create_symlink(base_ / "outside.txt", copies_ / "Study" / "link.txt");
  fs::create_symlink(base_, copies_ / "Study" / "link-folder");
  write_file(copies_ / "one.txt", "x");
  struct Case {
    fs::path path;
    std::string expected;
  };
  // A missing direct entry is told apart from a path that is no direct entry: a file deeper in a
  // copy, the copies folder itself and paths outside it are refused.
  const std::vector<Case> cases = {
      {copies_ / "gone.txt",
       "That copy is already gone: No such file or directory (os error 2)"},
      {copies_ / "Study" / "inner.txt", std::string(documents::not_own_copy)},
      {copies_, std::string(documents::not_own_copy)},
      {base_ / "outside.txt", std::string(documents::not_own_copy)},
      {"/", std::string(documents::not_own_copy)},
  };
  for (const Case& one : cases) {
    const auto removed = index_->remove_copied(one.path.string());
    ASSERT_FALSE(removed) << one.path;
    EXPECT_EQ(removed.error().text(), one.expected) << one.path;
  }
  ASSERT_TRUE(index_->remove_copied((copies_ / "Study").string()));
  ASSERT_TRUE(index_->remove_copied((copies_ / "one.txt").string()));
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The link targets survived the removal of the folder that held the links.
  EXPECT_EQ(read_file(base_ / "outside.txt"), "stays");
  EXPECT_TRUE(fs::exists(base_ / "library"));
}

}  // namespace
