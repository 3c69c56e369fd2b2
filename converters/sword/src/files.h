// File-system helpers of the converter's readers: canonical paths, the
// whole-component containment test, and bounded whole-file reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.h"

namespace orvane_sword::files {

// The largest file the converter reads (512 MiB).
inline constexpr std::uint64_t max_file_bytes = 536'870'912;

// `path` made absolute with every symbolic link resolved. A failure carries
// the system's description alone ("No such file or directory (os error 2)").
[[nodiscard]] Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// Whether `path` lies inside `base`: `base` is a whole-component prefix of
// `path` (a path lies inside itself). Purely lexical: callers pass
// canonical paths.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base);

// Whether something exists at `path`, symbolic links followed (its metadata
// can be read).
bool exists(const std::filesystem::path& path);

// The whole file at `path`. Refuses a file whose size is above `limit` before
// reading it, and one that grows past it while being read, with `too_large`;
// anything but a regular file (a FIFO, whose opening would wait for a
// writer, a device) with "Not a regular file", a folder with "Is a directory
// (os error 21)". The file is opened without waiting. Other failures carry
// the system's description alone; callers name the file.
[[nodiscard]] Result<std::string> read_bounded(
    const std::filesystem::path& path, std::uint64_t limit = max_file_bytes,
    std::string_view too_large = "Module file exceeds size limit");

}  // namespace orvane_sword::files
