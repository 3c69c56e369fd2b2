/*
 * Checks the program names, the filtered environment and the signal state of a spawned child. The
 * last of these starts a real shell and reads what the kernel reports about it, so it needs /proc.
 */
#include "platform/programs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file/testing_internal.h"

namespace platform {
namespace {

TEST(ProgramNames, TheNameItself) {
  for (const char* name : {"claude", "codex", "a.exe", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(program_names(name), std::vector<std::string>{name});
  }
}

TEST(OutsideEnvironment, LeavesOutTheBundleLibraries) {
  ::setenv("LD_PRELOAD", "/bundle/libx.so", 1);
  ::setenv("LD_LIBRARY_PATHS_OTHER", "kept", 1);
  // The answer holds copies, so the variables can be unset before the entries are examined.
  const auto environment = outside_environment();
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("LD_LIBRARY_PATHS_OTHER");
  for (const std::string& entry : environment) {
    EXPECT_FALSE(entry.starts_with("LD_PRELOAD=")) << entry;
    EXPECT_FALSE(entry.starts_with("LD_LIBRARY_PATH=")) << entry;
  }
  EXPECT_NE(
      std::find(environment.begin(), environment.end(), "LD_LIBRARY_PATHS_OTHER=kept"),
      environment.end());
}

// The program ignores SIGPIPE; a program it starts must not inherit that.
TEST(StartDetached, TheChildGetsSigpipesDefault) {
  const auto folder = file::testing::fresh_folder("orvane-programs", "sigpipe");
  const auto status = folder / "status";
  // Ignoring SIGPIPE first gives the test its force: without the reset in start_detached the child
  // would inherit the ignored state.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const auto started = start_detached(
      "sh", {"-c", "grep SigIgn /proc/self/status > \"$0.part\" && mv \"$0.part\" \"$0\"",
             status.string()});
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(started) << started.error().text();
  // The shell writes to a ".part" file and renames it, so once this name exists its content is
  // complete.
  while (!std::filesystem::exists(status)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::ifstream in(status);
  std::string label, mask;
  in >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  // Signal n is bit n - 1 of the mask; SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace platform
