#include "settings/downloads.h"

#include <gtest/gtest.h>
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
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name, value.c_str(), 1);
    }
  }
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

TEST(DownloadsFolder, FirstUsableChoiceWins) {
  const fs::path config =
      fs::temp_directory_path() / ("orvane-downloads-" + std::to_string(getpid()));
  fs::create_directories(config);
  ScopedEnvironment env{{"HOME", "/home/reader"},
                        {"XDG_CONFIG_HOME", config.string()},
                        {"TMPDIR", "/var/tmp"}};
  settings::Settings s;

  // No user-dirs entry: the home folder's Downloads.
  EXPECT_EQ(settings::downloads_folder(s), fs::path("/home/reader/Downloads"));
  s.downloads_folder = "relative/folder";
  EXPECT_EQ(settings::downloads_folder(s), fs::path("/home/reader/Downloads"));

  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(settings::downloads_folder(s), fs::path("/home/reader/Fetched"));

  s.downloads_folder = "/does/not/exist";
  EXPECT_EQ(settings::downloads_folder(s), fs::path("/does/not/exist"));
  EXPECT_FALSE(fs::exists("/does/not/exist"));

  s.downloads_folder.reset();
  fs::remove(config / "user-dirs.dirs");
  {
    // Without any home folder: the temporary folder. HOME relative and the
    // password database cannot be switched off here, so only check the
    // answer is absolute.
    ScopedEnvironment no_home{{"HOME", "nowhere"}};
    EXPECT_TRUE(settings::downloads_folder(s).is_absolute());
  }
  fs::remove_all(config);
}

}  // namespace
