// A folder of its own for a test, shared by the tests of every module.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace file::testing {

// The name of the running test.
inline std::string test_name() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A new empty folder in the system's temporary folder, named by `prefix`,
// this process and `name`; whatever an earlier run left there is removed.
inline std::filesystem::path fresh_folder(std::string_view prefix,
                                          std::string_view name) {
  const auto folder =
      std::filesystem::temp_directory_path() /
      (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::string(name));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace file::testing
