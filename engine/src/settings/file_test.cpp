/*
 * Runs loading, saving and setting aside against real files, because the promises tested concern
 * what is left on disk. Several tests compare the full list of names in the folder as well as file
 * contents, which exposes a leftover temporary file or an unexpected copy. The last test forks two
 * saving processes and keeps reading while they replace the file.
 */
#include "settings/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "settings/validation.h"

namespace {

namespace fs = std::filesystem;
using settings::Settings;

// Gives each test a new folder, with path_ naming a settings file that does not exist until the
// test makes one.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string name = (fs::temp_directory_path() / "orvane-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    path_ = folder_ / "settings.json";
  }
  void TearDown() override {
    std::error_code ec;
    // A test may stop while the folder is read-only; without write permission its entries could
    // not be removed.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }

  void write(const fs::path& path, std::string_view content) {
    // The stream is a temporary, closed at the end of the statement, so the content can be read by
    // the next call.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names directly inside the folder, as a set because directory order is unspecified; what
  // subfolders hold is not listed.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      out.insert(entry.path().filename().string());
    }
    return out;
  }

  fs::path folder_;
  fs::path path_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesNothing) {
  const auto loaded = settings::load(path_);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(loaded.writable);
  EXPECT_TRUE(names().empty());
}

TEST_F(SettingsFile, ReadableFileIsRepairedAndKeepsUnknownKeys) {
  // Neither known value is usable, so repair replaces both, while the unknown keys zz and aa must
  // survive the round trip.
  write(path_, R"({"width":100000,"theme":"sepia","zz":1,"aa":{"y":2,"x":1.5}})");
  const auto loaded = settings::load(path_);
  EXPECT_TRUE(loaded.writable);
  EXPECT_EQ(loaded.settings.theme, "system");
  EXPECT_EQ(loaded.settings.width, 1280.0);
  ASSERT_TRUE(settings::save(path_, loaded.settings).has_value());
  const std::string text = contents(path_);
  // Unknown keys are written first and sorted at both depths: aa before zz, and x before y,
  // although the input had them the other way round.
  EXPECT_TRUE(text.starts_with(
      "{\n  \"aa\": {\n    \"x\": 1.5,\n    \"y\": 2\n  },\n  \"zz\": 1,\n"
      "  \"appearance\": {"))
      << text;
  EXPECT_NE(text.find("\"theme\": \"system\""), std::string::npos);
  EXPECT_NE(text.find("\"width\": 1280.0"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
}

TEST_F(SettingsFile, SaveWritesARepairedCopyAndLeavesTheRecord) {
  Settings s;
  s.hidden = {"search", "bible", "search", "toolbar"};
  s.scale = 9;
  ASSERT_TRUE(settings::save(path_, s).has_value());
  EXPECT_EQ(s.scale, 9.0);
  const auto loaded = settings::load(path_);
  // Repair sorts the list, keeps one "search" and drops "toolbar".
  EXPECT_EQ(loaded.settings.hidden, (std::vector<std::string>{"bible", "search"}));
  EXPECT_EQ(loaded.settings.scale, 1.0);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SettingsFile, DamagedFilesAreSetAsideUnderFreeNames) {
  write(path_, "{");
  auto loaded = settings::load(path_);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_TRUE(loaded.writable);
  EXPECT_EQ(names(), std::set<std::string>{"settings.json.damaged"});
  EXPECT_EQ(contents(folder_ / "settings.json.damaged"), "{");

  // A byte order mark makes the file damaged, although {} alone would load. The plain name is
  // taken by now, so this copy gets -2.
  write(path_, "\xEF\xBB\xBF{}");
  loaded = settings::load(path_);
  EXPECT_TRUE(loaded.writable);
  EXPECT_EQ(names(),
            (std::set<std::string>{"settings.json.damaged", "settings.json.damaged-2"}));

  // A dangling link takes its name too.
  fs::create_symlink(folder_ / "gone", folder_ / "settings.json.damaged-3");
  write(path_, R"({"theme":"dark","theme":"dark"})");
  // keep_damaged renames without looking at the content. The link holds -3 because the lookup
  // examines the link itself, not its absent target.
  EXPECT_EQ(settings::keep_damaged(path_).value(), folder_ / "settings.json.damaged-4");
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFile, WhenEveryDamagedNameIsTakenTheFileStays) {
  write(folder_ / "settings.json.damaged", "old 1");
  // Together with the plain name this fills all 99 places.
  for (int n = 2; n <= 99; ++n) {
    write(folder_ / ("settings.json.damaged-" + std::to_string(n)), "old");
  }
  write(path_, "not json");
  const auto loaded = settings::load(path_);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_FALSE(loaded.writable);
  EXPECT_EQ(contents(path_), "not json");
  EXPECT_EQ(contents(folder_ / "settings.json.damaged"), "old 1");
  // The 99 older copies and the settings file itself.
  EXPECT_EQ(names().size(), 100u);
  EXPECT_EQ(settings::keep_damaged(path_).error().text(),
            "no free name for the damaged settings file");
}

TEST_F(SettingsFile, UnreadableFileIsSetAside) {
  // Reading fails because this is no regular file, yet a rename moves a folder as well as a file.
  fs::create_directory(path_);  // a folder in the file's place
  const auto loaded = settings::load(path_);
  EXPECT_TRUE(loaded.writable);
  EXPECT_TRUE(fs::is_directory(folder_ / "settings.json.damaged"));
  EXPECT_FALSE(fs::exists(path_));
}

// What a start finds in place of the settings file, when it is not a
// settings file: each is set aside under the first damaged name (a link
// itself, never what it leads to), and the start goes on at once with the
// defaults.
TEST_F(SettingsFile, AnythingButARegularFileOfBoundedSizeIsSetAside) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Each case could hang or flood a plain read: a FIFO can block on opening until a writer comes,
  // and /dev/zero has no end. The third is valid JSON 12 bytes over the limit, so only its size
  // can make it fail.
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"larger than the limit",
       [](const fs::path& p) {
         std::ofstream out(p, std::ios::binary);
         out << "{\"theme\":\"";
         out << std::string(settings::max_settings_bytes, 'x') << "\"}";
       }},
  };
  for (const Case& c : cases) {
    // A new folder per case, or the second case would find the first damaged name taken and get
    // -2.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.make(path_);
    const auto loaded = settings::load(path_);
    EXPECT_TRUE(loaded.writable) << c.name;
    EXPECT_EQ(loaded.settings, Settings{}) << c.name;
    EXPECT_EQ(names(), std::set<std::string>{"settings.json.damaged"}) << c.name;
  }
}

// A settings file that is a link (to a file kept elsewhere, say) is saved
// through the link: the link stays and the file it leads to gets the
// changes, also across a chain of links and to a target not yet made.
TEST_F(SettingsFile, SavesThroughASymbolicLink) {
  Settings changed;
  changed.theme = "dark";
  fs::create_directories(folder_ / "kept");
  // A relative target counts from the folder of its own link. The chain runs from settings.json to
  // kept/link.json, up to first.json, then to kept/second.json, which the first save has to
  // create.
  fs::create_symlink("kept/second.json", folder_ / "first.json");
  fs::create_symlink("../first.json", folder_ / "kept" / "link.json");
  fs::create_symlink("kept/link.json", path_);
  ASSERT_TRUE(settings::save(path_, changed).has_value());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(folder_ / "first.json"));
  const auto loaded = settings::load(folder_ / "kept" / "second.json");
  EXPECT_EQ(loaded.settings.theme, "dark");
  EXPECT_EQ(settings::load(path_).settings.theme, "dark");
  // Saved again: still through the links, with no temporary file left.
  changed.theme = "light";
  ASSERT_TRUE(settings::save(path_, changed).has_value());
  EXPECT_EQ(settings::load(folder_ / "kept" / "second.json").settings.theme, "light");
  EXPECT_EQ(names(), (std::set<std::string>{"first.json", "kept", "settings.json"}));
}

TEST_F(SettingsFile, SaveCreatesMissingFolders) {
  const fs::path deep = folder_ / "a" / "b" / "settings.json";
  ASSERT_TRUE(settings::save(deep, Settings{}).has_value());
  EXPECT_EQ(settings::load(deep).settings, Settings{});
}

TEST_F(SettingsFile, FailedSavesLeaveTheOldFileAndNoTemporaryFile) {
  Settings first;
  first.theme = "dark";
  ASSERT_TRUE(settings::save(path_, first).has_value());
  const std::string before = contents(path_);

  Settings bad;
  // The byte ff never occurs in UTF-8, so the record cannot be turned into text and the save ends
  // before it makes a temporary file.
  bad.downloads_folder = "/x\xff";
  EXPECT_EQ(settings::save(path_, bad).error().text(),
            "path contains invalid UTF-8 characters");

  // The folder's place is taken by a file.
  write(folder_ / "plain", "x");
  EXPECT_EQ(settings::save(folder_ / "plain" / "settings.json", first).error().text(),
            "Not a directory (os error 20)");

  // The rename fails: a non-empty folder stands at the target's name.
  const fs::path blocked = folder_ / "blocked.json";
  fs::create_directories(blocked / "inside");
  // Of the failures here, this one comes after the temporary file is written, so it is the one
  // that tests its removal.
  EXPECT_FALSE(settings::save(blocked, first).has_value());

  // Root passes permission checks, so the refusal cannot be provoked then. Without the write bit,
  // names can still be looked up but no temporary file can be created.
  if (geteuid() != 0) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(settings::save(path_, Settings{}).error().text(),
              "Permission denied (os error 13)");
    fs::permissions(folder_, fs::perms::owner_all);
  }
  EXPECT_EQ(contents(path_), before);
  EXPECT_EQ(names(), (std::set<std::string>{"settings.json", "plain", "blocked.json"}));
}

// Two processes (a second instance, or the old and the new program around
// an update) save the same file over and over while this one reads it: the
// file must always hold one complete record.
TEST_F(SettingsFile, TwoProcessesSavingAtOnceNeverLeaveABrokenFile) {
  ASSERT_TRUE(settings::save(path_, Settings{}).has_value());
  constexpr int saves = 150;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on both paths; returning would run the rest of the test and
    // delete the folder the others still use.
    if (pid == 0) {
      Settings s;
      s.theme = child == 0 ? "dark" : "light";
      // A long value makes every write span several pages.
      s.reader = Json::object();
      s.reader["filler"] = std::string(200000, child == 0 ? 'a' : 'b');
      for (int i = 0; i < saves; ++i) {
        // Cycles through 30 to 129, so successive saves differ.
        s.appearance.column = static_cast<std::uint32_t>(30 + i % 100);
        if (!settings::save(path_, s)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  int reads = 0;
  std::vector<int> statuses(children.size(), -1);
  // Collects finished children without waiting and tells whether one is still going. A status of
  // -1 marks a child not yet collected; asking again for a collected one would fail and count it
  // as running for ever.
  auto running = [&] {
    bool any = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (statuses[i] != -1) continue;
      int status = 0;
      if (waitpid(children[i], &status, WNOHANG) == children[i]) {
        statuses[i] = status;
      } else {
        any = true;
      }
    }
    return any;
  };
  while (running()) {
    // An open stream stays with the file it opened even when a rename gives the name to another,
    // so one read sees one record.
    const std::string text = contents(path_);
    const auto parsed = settings::parse_settings(text);
    if (!parsed) {
      // FAIL leaves the test and the folder is then removed, so the children are stopped first.
      for (const pid_t pid : children) kill(pid, SIGKILL);
      running();
      FAIL() << "read " << reads << " found " << text.size()
             << " bytes that do not parse";
    }
    ++reads;
  }
  for (const int status : statuses) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Without reads made during the saves, the test would prove nothing.
  EXPECT_GT(reads, 1);
  EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
}

}  // namespace
