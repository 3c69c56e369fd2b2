/*
 * Runs the folder commands on a real folder tree made for each test, with the home variables
 * pointed into it so that the default downloads folder lies there too. A test builds a store
 * around a settings record, calls a command, then looks at three places: the record in memory, the
 * settings file and the disk. Poisoning the store's lock shows whether, and when, a command takes
 * it.
 */
#include "preferences/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "file/testing_internal.h"
#include "settings/file.h"

namespace preferences {
namespace {

namespace fs = std::filesystem;
using state::Clock;
using state::Store;

class Folders : public ::testing::Test {
 protected:
  // Only the home folder itself is made, not Downloads inside it, so a test can see the default
  // folder being created.
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-preferences", file::testing::test_name());
    fs::create_directories(base_ / "home");
    ::setenv("HOME", (base_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ / "home/.config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(base_); }

  // set_downloads_folder goes by the `writable` flag and does not look at the file's permissions,
  // so false is enough to stage a refusal.
  std::shared_ptr<Store> store(settings::Settings record = {}, bool writable = true) {
    return std::make_shared<Store>(nullptr, base_ / "config/settings.json",
                                   std::move(record), Clock::now(), writable);
  }
  // Returns a copy, so the lock is free again before the next command needs it.
  settings::Settings current(Store& store) {
    auto shared = store.current.lock();
    EXPECT_TRUE(shared);
    return (*shared)->settings;
  }
  // Counts hidden names too, so a leftover ".tmp" file would show.
  static std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path base_;
};

TEST_F(Folders, WritableFolderCreatesAndProves) {
  const fs::path nested = base_ / "a/b/c";
  EXPECT_TRUE(writable_folder(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(entries(nested), 0u);        // the probe is gone again
  EXPECT_TRUE(writable_folder(nested));  // an existing folder is fine

  std::ofstream(base_ / "file") << "x";
  // A regular file in the place of the folder or of a parent already stops the creation, so the
  // probe file is not tried.
  EXPECT_EQ(writable_folder(base_ / "file").error().text(), folder_not_created);
  EXPECT_EQ(writable_folder(base_ / "file/below").error().text(), folder_not_created);
}

TEST_F(Folders, SetDownloadsFolder) {
  auto settings_store = store();
  const fs::path chosen = base_ / "missing/parent/downloads";
  ASSERT_TRUE(set_downloads_folder(*settings_store, chosen.native()));
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(entries(chosen), 0u);
  EXPECT_EQ(current(*settings_store).downloads_folder, chosen);
  // Loaded from disk again, which proves the save and not just the change in memory.
  EXPECT_EQ(settings::load(settings_store->settings_path).settings.downloads_folder,
            chosen);

  // A relative path is refused by the strict check; nothing changes.
  EXPECT_EQ(set_downloads_folder(*settings_store, "relative/folder").error().text(),
            "Some preferences are outside the supported choices. Nothing was changed.");
  // The strict check runs before any folder is made, and the record is replaced only after a
  // successful save.
  EXPECT_EQ(current(*settings_store).downloads_folder, chosen);

  // None: back to the default, which is made when missing.
  ASSERT_TRUE(set_downloads_folder(*settings_store, std::nullopt));
  EXPECT_FALSE(current(*settings_store).downloads_folder);
  EXPECT_TRUE(fs::is_directory(base_ / "home/Downloads"));
  // The file holds no folder rather than the default's path, so the default is worked out at each
  // use.
  EXPECT_FALSE(settings::load(settings_store->settings_path).settings.downloads_folder);

  // An absolute path passes the strict check, so this failure comes from writable_folder.
  std::ofstream(base_ / "a-file") << "x";
  EXPECT_EQ(
      set_downloads_folder(*settings_store, (base_ / "a-file").native()).error().text(),
      folder_not_created);
}

// The record in memory holds a window size that only a save repairs (the
// screen made the window smaller than the settings allow); that must not
// make every folder fail.
TEST_F(Folders, SetDownloadsFolderJudgesOnlyTheNewFolder) {
  // Without the repair of the copy, the strict check would meet these two values and refuse
  // whatever folder was chosen.
  settings::Settings small_screen;
  small_screen.width = 540;
  small_screen.height = 450;
  auto settings_store = store(small_screen);
  ASSERT_TRUE(set_downloads_folder(*settings_store, (base_ / "d").native()));
  EXPECT_EQ(current(*settings_store).downloads_folder, base_ / "d");
}

TEST_F(Folders, SetDownloadsFolderRefusesFirstWhenTheFileMayNotBeWritten) {
  auto settings_store = store({}, false);
  settings_store->current.poison();  // proves that no lock is taken
  EXPECT_EQ(set_downloads_folder(*settings_store, (base_ / "d").native()).error().text(),
            settings_cannot_be_saved);
  // The refusal also comes before writable_folder, which would have left this folder behind.
  EXPECT_FALSE(fs::exists(base_ / "d"));
}

TEST_F(Folders, PreferencesInfo) {
  auto settings_store = store();
  const documents::Documents documents(base_ / "data", nullptr);
  const auto info = preferences_info(*settings_store, documents);
  ASSERT_TRUE(info) << info.error().text();
  // Compared as text, so the order of the keys counts as well.
  EXPECT_EQ(info->dump(), Json({{"data", (base_ / "data").native()},
                                {"downloads", (base_ / "home/Downloads").native()},
                                {"settings", (base_ / "config/settings.json").native()}})
                              .dump());
  const documents::Documents odd(fs::path("/data\xff"), nullptr);
  EXPECT_EQ(preferences_info(*settings_store, odd).error().text(),
            "path contains invalid UTF-8 characters");
  // Poisoned last: the lock is taken before any path is turned into text, so the odd path above
  // would have got this sentence instead.
  settings_store->current.poison();
  EXPECT_EQ(preferences_info(*settings_store, documents).error().text(),
            "poisoned lock: another task failed inside");
}

TEST_F(Folders, ThePickerOpensAtTheNearestExistingFolder) {
  settings::Settings record;
  record.downloads_folder = base_ / "gone/also-gone/downloads";
  auto settings_store = store(record);
  // Three missing components are dropped in turn, downloads, also-gone and gone, which leaves the
  // test's own folder.
  EXPECT_EQ(picker_start(*settings_store).value(), base_);
  EXPECT_EQ(nearest_existing_folder(base_ / "home"), base_ / "home");
  // Shortened to "relative" and then to an empty path, which ends the search; the working folder
  // is not offered in its place.
  EXPECT_EQ(nearest_existing_folder("relative/nothing"), std::nullopt);
}

}  // namespace
}  // namespace preferences
