// install_update: from the release of the last check to a verified package
// on disk, handed to the installation (install.h).
//
// The command checks that the release may be installed here (newer than
// this version, a package for this install kind), checks the package's
// signature again, downloads it into a private file of the cache folder
// ("package-{pid}-{six letters or digits}.deb" or ".AppImage", mode 0600;
// the folder is made 0700) while it sends Progress messages, compares its
// size and SHA-256 with the signed release, and installs it. The file is
// removed when the command ends, whatever the outcome. Nothing of the
// running copy is touched before the package is verified.
//
// The cancel flag (cancel_update) is looked at while waiting for the
// response and for each part of the body (at least every 100 ms), after
// the transfer, and after the download; a cancelled update answers "Update
// cancelled. Your current version is still available."
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.h"
#include "file/descriptor.h"
#include "json/json.h"
#include "updates/policy.h"
#include "updates/updates.h"

namespace updates {

// One progress message: "Downloading" with the bytes received so far and
// the package's size, or "Installing" with 0 and 0.
struct Progress {
  std::string stage;
  std::uint64_t received = 0;
  std::uint64_t total = 0;

  bool operator==(const Progress&) const = default;
};

// {"stage":…,"received":…,"total":…}.
Json to_json(const Progress& progress);

// Posts a progress message; a message that cannot be delivered is dropped.
using ProgressSender = std::function<void(const Progress&)>;

// A sender that passes on to `send` at most one message per `interval`:
// the first, every change of stage, and a stage's last message (received
// equal to total) always go; the others are dropped until `interval` has
// passed since the last message sent. A download delivers a message per
// block received, far more than a page can draw. Not thread-safe: one
// installation calls it.
ProgressSender at_most_every(std::chrono::steady_clock::duration interval,
                             ProgressSender send,
                             std::function<std::chrono::steady_clock::time_point()> now =
                                 std::chrono::steady_clock::now);

using CancelFlag = std::atomic<bool>;

// The cancel sentence when `cancel` is set.
[[nodiscard]] Result<void> cancelled(const CancelFlag& cancel);

// The downloaded package: its path and a descriptor open for reading and
// writing. The file is removed when this goes.
struct DownloadFile {
  DownloadFile(std::filesystem::path path, int fd) : path(std::move(path)), fd(fd) {}
  DownloadFile(DownloadFile&& other) noexcept
      : path(std::exchange(other.path, {})), fd(std::move(other.fd)) {}
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile();

  std::filesystem::path path;
  file::Descriptor fd;
};

// Downloads the package of `kind` ("deb" or "AppImage") of `release` into
// `cache` and verifies it; see the top of this file.
[[nodiscard]] Result<DownloadFile> download(const Updates& updates,
                                            const Release& release, std::string_view kind,
                                            const std::filesystem::path& cache,
                                            const CancelFlag& cancel,
                                            const ProgressSender& progress);

// The command. Answers null once the update is installed (a restart is then
// pending), or one sentence; another installation running answers "An
// update is already in progress." and changes nothing.
[[nodiscard]] Result<Json> install_update(Updates& updates,
                                          const ProgressSender& progress);

}  // namespace updates
