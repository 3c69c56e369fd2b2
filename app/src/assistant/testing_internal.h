// Helpers of the assistant's tests: a folder of their own with a private
// assistant folder, the stand-in programs `claude` and `codex`
// (tests/stand-in, beside the server) on a PATH of their own, and what the
// stand-in programs recorded of each call.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/testing_internal.h"

namespace assistant::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The texts of a file of NUL-terminated texts, as the stand-in programs
// record arguments and environments.
inline std::vector<std::string> nul_separated(const fs::path& path) {
  const std::string text = read_text(path);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos;
       start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// One call of a stand-in program.
struct Call {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value" each
  fs::path folder;
  std::optional<std::string> input;  // a turn's standard input
  std::optional<std::string> code;   // the sign-in's line
};

// Sets an environment variable for the life of the object, then puts the
// old value back. No thread of the code under test runs meanwhile.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A test's folder: `folder()` (a private assistant folder, 0700), `bin()`
// on PATH ahead of the system's folders (empty until a program is put
// there), and HOME pointing to `home()`.
class AssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-assistant", file::testing::test_name());
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    fs::create_directories(bin());
    fs::create_directories(home());
    path_.emplace("PATH", bin().string() + ":/usr/bin:/bin");
    home_.emplace("HOME", home().string());
  }

  void TearDown() override {
    home_.reset();
    path_.reset();
    fs::remove_all(base_);
  }

  fs::path folder() const { return base_ / "assistant"; }
  fs::path bin() const { return base_ / "bin"; }
  fs::path home() const { return base_ / "home"; }

  // The stand-in program `name` ("claude" or "codex") linked into bin().
  void install(std::string_view name) {
    const fs::path program = fs::path(ORVANE_STAND_IN).parent_path() / name;
    fs::create_symlink(program, bin() / name);
  }

  // A setting of a stand-in program ("claude.mode", say) beside its link.
  void set(std::string_view file, std::string_view value) {
    write_text(bin() / file, value);
  }

  // The calls of stand-in program `name`, oldest first.
  std::vector<Call> calls(std::string_view name) const {
    const fs::path root = bin() / (std::string(name) + ".calls");
    std::vector<fs::path> folders;
    if (fs::exists(root)) {
      for (const auto& entry : fs::directory_iterator(root))
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<Call> answer;
    for (const fs::path& call : folders) {
      Call c;
      c.arguments = nul_separated(call / "argv");
      c.environment = nul_separated(call / "environment");
      std::string folder = read_text(call / "folder");
      if (!folder.empty() && folder.back() == '\n') folder.pop_back();
      c.folder = folder;
      if (fs::exists(call / "stdin")) c.input = read_text(call / "stdin");
      if (fs::exists(call / "code")) c.code = read_text(call / "code");
      answer.push_back(std::move(c));
    }
    return answer;
  }

  fs::path base_;

 private:
  std::optional<ScopedVariable> path_;
  std::optional<ScopedVariable> home_;
};

}  // namespace assistant::testing
