// Helpers for the self-update's tests: a release signer made at test time
// with openssl (an Ed25519 key of its own, signing with `pkeyutl -rawin`),
// releases and their stand-in routes, and a private mount namespace for the
// tests that must put stub programs where the installer looks for them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "digest/digest.h"
#include "json/json.h"
#include "text/base64.h"
#include "updates/policy.h"

extern char** environ;

namespace updates::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, std::string_view text,
                       fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

inline std::string sha256(std::string_view bytes) {
  auto sha = digest::Sha256::start().value();
  sha.update(bytes);
  return sha.finish().value();
}

// Runs a program found on PATH and answers its exit status (-1 when it
// could not start or did not exit by itself).
inline int run(const std::vector<std::string>& words,
               const std::vector<std::string>& extra_environment = {}) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(extra_environment);
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A release signer with an Ed25519 key made for the test.
class Signer {
 public:
  explicit Signer(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    EXPECT_EQ(run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key_file()}),
              0);
    const std::string der = (folder_ / "public.der").string();
    EXPECT_EQ(run({"openssl", "pkey", "-in", key_file(), "-pubout", "-outform", "DER",
                   "-out", der}),
              0);
    const std::string bytes = read_text(der);
    // The DER form ends with the 32 bytes of the key itself.
    if (bytes.size() >= 32) key_ = bytes.substr(bytes.size() - 32);
  }

  // The raw public key, 32 bytes.
  const std::string& key() const { return key_; }

  // The Base64 text of the signature of `message`.
  std::string sign(std::string_view message) const {
    const fs::path in = folder_ / "message";
    const fs::path out = folder_ / "signature";
    write_text(in, message);
    EXPECT_EQ(run({"openssl", "pkeyutl", "-sign", "-inkey", key_file(), "-rawin", "-in",
                   in.string(), "-out", out.string()}),
              0);
    return text::base64_encode(read_text(out));
  }

 private:
  std::string key_file() const { return (folder_ / "key.pem").string(); }

  fs::path folder_;
  std::string key_;
};

inline constexpr std::string_view origin = "https://update.test";
inline constexpr std::string_view download_page = "https://update.test/#download";

// A package entry of a release, signed for `version` and `kind`.
inline Json package_entry(const Signer& signer, std::string_view version,
                          std::string_view kind, std::string url, std::uint64_t size,
                          std::string sha256) {
  const Package package{std::move(url), size, std::move(sha256), ""};
  return Json{{"url", package.url},
              {"size", package.size},
              {"sha256", package.sha256},
              {"signature", signer.sign(package_message(version, kind, package))}};
}

// A package of `bytes` at {origin}/packages/{name}.
inline Json package_of(const Signer& signer, std::string_view version,
                       std::string_view kind, std::string_view name,
                       std::string_view bytes) {
  return package_entry(signer, version, kind,
                       std::string(origin) + "/packages/" + std::string(name),
                       bytes.size(), sha256(bytes));
}

// A release document: `packages` keyed by kind.
inline Json release_document(std::string_view version, Json packages,
                             std::string notes = "Fixes and improvements") {
  return Json{{"version", version},
              {"date", "2025-01-31"},
              {"notes", notes},
              {"download_page", download_page},
              {"packages", packages}};
}

// The stand-in's routes for a release file and its signature.
inline Json release_routes(std::string_view text, std::string_view signature) {
  return Json::array(
      {Json{{"host", "update.test"}, {"path", "/update/latest.json"}, {"body", text}},
       Json{{"host", "update.test"},
            {"path", "/update/latest.json.sig"},
            {"body", signature}}});
}

// Routes for a release file signed by `signer`.
inline Json signed_release_routes(const Signer& signer, const Json& document) {
  const std::string text = document.dump();
  return release_routes(text, signer.sign(text));
}

// Where a test runs: in the process ctest started, or in its copy inside a
// private mount namespace (see ORVANE_PRIVATE_MOUNTS below).
struct Place {
  enum class Where { Inside, Done, Skip } where;
  std::string reason;  // Skip: why
};

inline constexpr const char* private_mounts_variable = "ORVANE_PRIVATE_MOUNTS";

// Runs the current test again in a copy of this test program inside a
// private mount namespace (`unshare --mount`), where it may mount over
// system folders without any other process seeing it. Answers Inside in
// that copy, and in the first process Done once the copy has ended (a
// failure of the copy fails the test) or Skip when there is no way to make
// such a namespace (not root, no unshare, or mounts refused).
inline Place enter_private_mounts() {
  if (const char* marker = std::getenv(private_mounts_variable)) {
    (void)marker;
    return {Place::Where::Inside, {}};
  }
  if (::geteuid() != 0) {
    return {Place::Where::Skip,
            "this test needs root, to mount stubs in a mount namespace"};
  }
  if (run({"unshare", "--mount", "--propagation", "private", "true"}) != 0) {
    return {Place::Where::Skip, "this machine cannot make a mount namespace"};
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path marker =
      fs::temp_directory_path() /
      ("orvane-mounts-" + std::to_string(::getpid()) + "-" + test->name());
  fs::remove(marker);
  const int status = run({"unshare", "--mount", "--propagation", "private", self.string(),
                          filter, "--gtest_color=no"},
                         {std::string(private_mounts_variable) + "=" + marker.string()});
  const std::string skipped = fs::exists(marker) ? read_text(marker) : std::string();
  fs::remove(marker);
  EXPECT_EQ(status, 0) << "the test failed in its mount namespace (its output is above)";
  if (!skipped.empty()) return {Place::Where::Skip, skipped};
  return {Place::Where::Done, {}};
}

// In the copy: tells the first process why the test skipped.
inline void note_skip(std::string_view reason) {
  if (const char* marker = std::getenv(private_mounts_variable))
    write_text(marker, reason);
}

// In the copy: a fresh tmpfs at `folder` (created when missing). False
// when the kernel refuses.
inline bool mount_tmpfs(const fs::path& folder) {
  fs::create_directories(folder);
  return ::mount("none", folder.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

// In the copy: /usr/bin with the files of `stubs` (name -> contents,
// mode 0755; an empty mode string makes it 0644) laid over it, in a tmpfs
// at `scratch`. False when the kernel refuses.
inline bool overlay_usr_bin(const fs::path& scratch,
                            const std::map<std::string, std::string>& stubs,
                            const std::vector<std::string>& not_executable = {}) {
  if (!mount_tmpfs(scratch)) return false;
  fs::create_directories(scratch / "upper");
  fs::create_directories(scratch / "work");
  for (const auto& [name, contents] : stubs) {
    write_text(scratch / "upper" / name, contents,
               fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                   fs::perms::others_read | fs::perms::others_exec);
  }
  for (const std::string& name : not_executable) {
    write_text(scratch / "upper" / name, "#!/bin/sh\nexit 0\n",
               fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::string options =
      "lowerdir=/usr/bin,upperdir=" + (scratch / "upper").string() +
      ",workdir=" + (scratch / "work").string();
  return ::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) == 0;
}

// In the copy: detaches the tmpfs of overlay_usr_bin from `scratch` (the
// overlay keeps it while the namespace lives), so that the test's folder
// can be removed. Does nothing in the first process.
inline void leave_scratch(const fs::path& scratch) {
  if (std::getenv(private_mounts_variable)) (void)::umount2(scratch.c_str(), MNT_DETACH);
}

// Waits until `done` holds, up to `limit`; answers whether it did.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace updates::testing

// Runs the rest of the test inside a private mount namespace (see
// enter_private_mounts): the first process returns here once the copy ran.
#define ORVANE_IN_PRIVATE_MOUNTS()                                                       \
  do {                                                                                   \
    const ::updates::testing::Place place_ = ::updates::testing::enter_private_mounts(); \
    if (place_.where == ::updates::testing::Place::Where::Done) return;                  \
    if (place_.where == ::updates::testing::Place::Where::Skip) {                        \
      GTEST_SKIP() << place_.reason;                                                     \
    }                                                                                    \
  } while (0)

// Inside the copy: skips the test, telling the first process why.
#define ORVANE_SKIP_IN_COPY(reason)        \
  do {                                     \
    ::updates::testing::note_skip(reason); \
    GTEST_SKIP() << (reason);              \
  } while (0)
