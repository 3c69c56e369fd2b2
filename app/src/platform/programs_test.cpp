#include "platform/programs.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace platform
