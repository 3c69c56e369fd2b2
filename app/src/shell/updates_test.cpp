// The self-update through the dispatcher: its state made at set-up, and the
// restart into an installed update after every window has saved its work.
#include "updates/updates.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/testing_internal.h"
#include "shell/threads.h"

namespace shell {
namespace {

using platform::Reply;
namespace fs = std::filesystem;

class Updates : public testing::ShellTest {
 protected:
  std::shared_ptr<updates::Updates> state() {
    return app_->states().find<updates::Updates>();
  }

  int notes_close_events(const std::string& label) {
    int count = 0;
    for (const Json& message : fake_->window(label)->page) {
      if (message.value("kind", "") == "event" &&
          message.value("event", "") == "notes-close") {
        ++count;
      }
    }
    return count;
  }
};

TEST_F(Updates, TheStateIsMadeAtSetUpAndAnswersInfo) {
  testing::write_text(config_ / "tavrell-orvane" / "updates.json",
                      R"({"automatic":true,"last_check":12})");
  start();
  ASSERT_TRUE(state());
  EXPECT_EQ(state()->kind, updates::InstallKind{});
  EXPECT_EQ(state()->cache, home_ / ".cache" / "org.tavrell.Orvane" / "updates");
  EXPECT_EQ(call("update_info"), Reply::success({{"current", "1.0.4"},
                                                 {"automatic", true},
                                                 {"kind", nullptr},
                                                 {"release", nullptr},
                                                 {"newer", false}}));
  EXPECT_EQ(call("update_automatic", {{"enabled", false}}), Reply::success(nullptr));
  EXPECT_EQ(testing::read_text(config_ / "tavrell-orvane" / "updates.json"),
            R"({"automatic":false,"last_check":12})");
  EXPECT_EQ(call("cancel_update"), Reply::success(nullptr));
  EXPECT_EQ(call("install_update", {{"progress", "orvane-channel:1"}}),
            Reply::failure("Check for updates first."));
  // An argument that names no channel fails before the command runs.
  EXPECT_EQ(call("install_update", {{"progress", "channel-1"}}),
            Reply::failure("the value \"channel-1\" does not name a channel"));
  EXPECT_EQ(call("restart_update"),
            Reply::failure("Install an update before restarting."));
  EXPECT_FALSE(call("update_automatic").ok);
}

TEST_F(Updates, TheScanRestsWhileAnUpdateInstalls) {
  start();
  const auto listed = [this] {
    return call("module_catalog").value.dump().find("late.bible") != std::string::npos;
  };
  // Neither the scan thread nor a direct step rescans meanwhile.
  updates::INSTALLING.store(true);
  (void)testing::write_module(modules_root(),
                              testing::small_module("late", "bible", "Late"));
  const auto modules = app_->states().find<state::Modules>();
  scan_unless_installing(*modules);
  const bool seen = listed();
  updates::INSTALLING.store(false);
  EXPECT_FALSE(seen);
  scan_unless_installing(*modules);
  EXPECT_TRUE(listed());
}

// After restart_update every window is asked to save its work; once they
// have answered, the exit path saves the settings and only then starts the
// new program, without the variables of the old one's AppImage.
TEST_F(Updates, TheRestartFollowsTheCloseAndTheLastSave) {
  const fs::path out = base_ / "restarted";
  fs::create_directories(out);
  const fs::path program = base_ / "Orvane.AppImage";
  testing::write_text(program, "#!/bin/sh\nenv > " + (out / "env.new").string() +
                                   "\ncp " + settings_path().string() + " " +
                                   (out / "settings.json").string() + "\nmv " +
                                   (out / "env.new").string() + " " +
                                   (out / "env").string() + "\n");
  fs::permissions(program, fs::perms::owner_all);
  environment_["APPIMAGE"] = program.string();
  // The variables of an AppImage's run, in this process's own environment
  // (set while no thread of an application runs).
  const char* removed[] = {"APPIMAGE", "APPDIR", "ARGV0", "LD_LIBRARY_PATH",
                           "LD_PRELOAD"};
  for (const char* name : removed) ::setenv(name, "", 1);
  ::setenv("APPIMAGE", program.c_str(), 1);
  ::setenv("APPDIR", base_.c_str(), 1);
  start();
  ASSERT_TRUE(fake_->create_window(testing::window_named("pane-notes")));
  ASSERT_EQ(state()->kind,
            (updates::InstallKind{updates::InstallKind::Type::AppImage, program}));
  state()->restart_pending.store(true);
  // A change the last save must write.
  {
    const auto store = app_->states().find<state::Store>();
    auto shared = store->current.lock();
    ASSERT_TRUE(shared);
    (*shared)->settings.width = 1111;
  }

  EXPECT_EQ(call("restart_update"), Reply::success(nullptr));
  fake_->run_pending();
  EXPECT_EQ(notes_close_events("main"), 1);
  EXPECT_EQ(notes_close_events("pane-notes"), 1);
  EXPECT_FALSE(fake_->exit_status);
  for (const char* label : {"pane-notes", "main"}) {
    (void)fake_->invoke(label, "notes_closed");
    fake_->run_pending();
  }
  EXPECT_EQ(fake_->exit_status, 0);
  EXPECT_FALSE(fs::exists(out / "env"));
  app_->save_at_exit();
  app_.reset();
  for (const char* name : removed) ::unsetenv(name);

  const auto started = [&] { return fs::exists(out / "env"); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started());
  const std::string environment = "\n" + testing::read_text(out / "env");
  for (const char* name : removed) {
    EXPECT_EQ(environment.find("\n" + std::string(name) + "="), std::string::npos)
        << name;
  }
  EXPECT_NE(testing::read_text(out / "settings.json").find("1111"), std::string::npos);
}

}  // namespace
}  // namespace shell
