/*
 * Checks the folder lookups against controlled environments and a real user-dirs file. A scoped
 * helper changes the variables and puts them back when its block ends, so each case starts from
 * the process's own environment. The downloads test rewrites one file in a temporary configuration
 * folder row by row, which works because the lookup reads it afresh on each call.
 */
#include "platform_paths/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied before setenv can invalidate the pointer. A name may appear only
      // once in the list, since a second entry would save the value the first one had just set.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      // A null value means the variable must be absent during the test, which differs from being
      // set to an empty string.
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Variables that did not exist before are removed again, not left behind as empty ones.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Works out the expected fallback separately from the code under test, through the simpler
// getpwuid, whose static result is fine for a single-threaded test.
std::optional<fs::path> account_home() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return fs::path(entry->pw_dir);
}

TEST(UserFolders, HomeAndBaseFoldersTakeOnlyAbsoluteValues) {
  {
    ScopedEnvironment env{{"HOME", "/home/reader"},
                          {"XDG_CONFIG_HOME", "/etc/reader"},
                          {"XDG_DATA_HOME", "relative/data"},
                          {"XDG_CACHE_HOME", nullptr},
                          {"TMPDIR", "/var/tmp"}};
    EXPECT_EQ(platform_paths::home_folder(), fs::path("/home/reader"));
    EXPECT_EQ(platform_paths::config_home(), fs::path("/etc/reader"));
    EXPECT_EQ(platform_paths::data_home(), fs::path("/home/reader/.local/share"));
    EXPECT_EQ(platform_paths::cache_home(), fs::path("/home/reader/.cache"));
    EXPECT_EQ(platform_paths::temp_folder(), fs::path("/var/tmp"));
  }
  {
    // A relative or missing HOME falls back to the password database.
    ScopedEnvironment env{{"HOME", "reader"}, {"XDG_CONFIG_HOME", ""}, {"TMPDIR", "tmp"}};
    EXPECT_EQ(platform_paths::home_folder(), account_home());
    // An account without an absolute home folder has no expected path to build, so the check is
    // left out there.
    if (const auto home = account_home()) {
      EXPECT_EQ(platform_paths::config_home(), *home / ".config");
    }
    EXPECT_EQ(platform_paths::temp_folder(), fs::path("/tmp"));
  }
}

TEST(UserFolders, DownloadsFolderFromUserDirs) {
  // The process id keeps test runs that happen at the same time out of each other's folder.
  const fs::path config =
      fs::temp_directory_path() / ("orvane-user-dirs-" + std::to_string(getpid()));
  fs::create_directories(config);
  struct Row {
    std::string content;
    std::optional<fs::path> expected;
  };
  const std::initializer_list<Row> rows{
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       fs::path("/home/reader/Downloads")},
      {"# comment\n  XDG_DOWNLOAD_DIR = \"/data/in coming\"  \n",
       fs::path("/data/in coming")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"\r\n", fs::path("/home/reader/My\"Files")},
      {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n",
       fs::path("/second")},
      {"XDG_DOWNLOAD_DIR=\"/kept\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", fs::path("/kept")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME//\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=Downloads\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
      {"XDG_DOWNLOADS_DIR=\"/other\"\n", std::nullopt},
      {"", std::nullopt},
  };
  ScopedEnvironment env{{"HOME", "/home/reader"}, {"XDG_CONFIG_HOME", config.c_str()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the lookup reads it.
    std::ofstream(config / "user-dirs.dirs", std::ios::binary | std::ios::trunc)
        << row.content;
    EXPECT_EQ(platform_paths::downloads_folder(), row.expected);
  }
  // With the file gone but its folder still present, the result must be none.
  fs::remove(config / "user-dirs.dirs");
  EXPECT_EQ(platform_paths::downloads_folder(), std::nullopt);
  fs::remove_all(config);
}

}  // namespace
