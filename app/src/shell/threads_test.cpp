/*
 * Drives the settings saver on a real thread against a temporary folder, and the return of reading
 * tabs on plain files. The fixture's thread shares a Store and a notice channel with the test,
 * which records a change under the Store's lock, sends a notice and watches for the settings file
 * to appear. run() must come before change(), since it makes the Store and starts the thread.
 */
#include "shell/threads.h"

#include <gtest/gtest.h>

#include <thread>

#include "json/strict.h"
#include "shell/testing_internal.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using testing::ShellTest;
namespace fs = std::filesystem;

// The saver with a quiet spell of 50 ms in place of half a second.
class Saver : public ShellTest {
 protected:
  static constexpr auto quiet = 50ms;

  void SetUp() override {
    ShellTest::SetUp();
    // The folder `config` is not made here, so a test can put a plain file in its place and make
    // the save fail.
    path_ = base_ / "config/settings.json";
  }
  void TearDown() override {
    // Closing comes before joining: a saver waiting for a notice returns only when the channel
    // ends, and join() would otherwise hang. A test that started no thread, or joined it itself,
    // skips the join.
    notices_->close();
    if (thread_.joinable()) thread_.join();
    ShellTest::TearDown();
  }

  void run(bool writable = true) {
    // The last change is dated one second back, well over the 50 ms spell, so a notice sent
    // without a new change still leads to a save.
    store_ = std::make_shared<state::Store>(notices_, path_, settings::Settings{},
                                            state::Clock::now() - 1s, writable);
    states_.manage(store_);
    thread_ = std::thread([this] { save_after_resizes(states_, *notices_, quiet); });
  }

  // A geometry change as the window-event handler records it.
  void change() {
    {
      auto shared = store_->current.lock();
      ASSERT_TRUE(shared);
      (*shared)->changed = state::Clock::now();
    }
    store_->notify_saver();
  }

  fs::path path_;
  States states_;
  std::shared_ptr<state::Notices> notices_ = std::make_shared<state::Notices>();
  std::shared_ptr<state::Store> store_;
  std::thread thread_;
};

TEST_F(Saver, ABurstOfChangesGivesOneSaveAfterTheQuietSpell) {
  run();
  const auto started = state::Clock::now();
  state::Clock::time_point last;
  for (int i = 0; i < 10; ++i) {
    change();
    last = state::Clock::now();
    std::this_thread::sleep_for(10ms);
    // The changes come about 10 ms apart and last about 100 ms together. A saver that counted 50
    // ms from the first notice would write the file in the middle of the loop.
    EXPECT_FALSE(fs::exists(path_)) << i;
  }
  while (!fs::exists(path_) && state::Clock::now() - started < 5s)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_GE(state::Clock::now() - last, quiet);
  // With the first file gone, a second save would show as a new file during the next 200 ms.
  fs::remove(path_);
  std::this_thread::sleep_for(4 * quiet);
  EXPECT_FALSE(fs::exists(path_));
}

// A change recorded while the saver waited for the lock puts the save off
// by another quiet spell.
TEST_F(Saver, AChangeRecordedBeforeTheLockWaitsAnotherQuietSpell) {
  run();
  std::optional<locking::Locked<state::Shared>::Guard> held;
  {
    auto locked = store_->current.lock();
    ASSERT_TRUE(locked);
    // The guard moves out of the block so that the lock stays held until held.reset() below.
    held.emplace(std::move(*locked));
  }
  store_->notify_saver();
  std::this_thread::sleep_for(3 * quiet);  // the saver now waits for the lock
  (*held)->changed = state::Clock::now();
  // Taken before the lock is let go, so the saver's second spell of 50 ms cannot begin earlier
  // than this instant.
  const auto released = state::Clock::now();
  held.reset();
  while (!fs::exists(path_) && state::Clock::now() - released < 5s)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(fs::exists(path_));
  EXPECT_GE(state::Clock::now() - released, quiet);
}

TEST_F(Saver, NothingIsWrittenWhenTheFileMayNotBe) {
  run(false);
  ::testing::internal::CaptureStderr();
  change();
  std::this_thread::sleep_for(4 * quiet);
  EXPECT_FALSE(fs::exists(path_));
  // Empty output tells a save that was skipped from one that was tried and failed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Saver, AFailedSaveIsPrintedAndTheSaverGoesOn) {
  testing::write_text(base_ / "config", "a file where the folder should be");
  run();
  ::testing::internal::CaptureStderr();
  change();
  std::this_thread::sleep_for(4 * quiet);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("Could not save settings: ")) << printed;
  // Clears the obstacle so that the second change can be saved, which also proves that the thread
  // outlived the failure.
  fs::remove(base_ / "config");
  change();
  for (int i = 0; i < 500 && !fs::exists(path_); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(fs::exists(path_));
}

TEST_F(Saver, APoisonedLockEndsTheSaver) {
  run();
  store_->current.poison();
  store_->notify_saver();
  // The channel is still open, so this join returns only if the failed lock made the saver leave.
  thread_.join();  // ends by itself
  EXPECT_FALSE(fs::exists(path_));
}

TEST(RestoreOpenBibles, TakesBackUsableReadingTabs) {
  struct Row {
    std::string name;
    std::string side_file;
    bool writable;
    bool taken;       // settings.reader replaced
    bool side_stays;  // the side file is still there
  };
  const std::vector<Row> rows = {
      {"usable", R"({"reader": {"tabs": [], "key": "k", "more": 1}})", true, true, false},
      {"usable, file not writable", R"({"reader": {"tabs": [], "key": "k"}})", false,
       true, true},
      {"no key", R"({"reader": {"tabs": []}})", true, false, false},
      {"tabs an object", R"({"reader": {"tabs": {}, "key": "k"}})", true, false, false},
      {"no reader", R"({"other": 1})", true, false, false},
      {"not JSON", "{", true, false, false},
  };
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("orvane-restore-" + std::to_string(::getpid()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    const fs::path settings_path = folder / "settings.json";
    const fs::path side = folder / side_file_name;
    testing::write_text(side, row.side_file);
    settings::Settings record;
    restore_open_bibles(settings_path, record, row.writable);
    EXPECT_EQ(!record.reader.is_null(), row.taken);
    EXPECT_EQ(fs::exists(side), row.side_stays);
    // A rejected side file is removed without a save, so the settings file appears only for a
    // usable one in a writable run.
    EXPECT_EQ(fs::exists(settings_path), row.taken && row.writable);
    if (row.taken) {
      EXPECT_EQ(record.reader, json::parse_strict(row.side_file).value()["reader"]);
    }
  }
  // No side file at all: nothing happens.
  fs::remove_all(folder);
  settings::Settings record;
  restore_open_bibles(folder / "settings.json", record, true);
  EXPECT_TRUE(record.reader.is_null());
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace shell
