// Reading a whole file that anyone could have put in place: a settings
// file, a side file, a data file of a book. The name may lead to a FIFO or
// a device (reading /dev/zero never ends; opening a FIFO waits for a
// writer that never comes), or to a file too large to hold. Only a regular
// file is read, opened without waiting, and only up to a limit.
//
// Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace file {

// The refusal of something that is not a regular file or a folder (a FIFO,
// a device, a socket).
inline constexpr std::string_view not_regular_file = "Not a regular file";

// The whole content of the file at `path` (symbolic links followed), or
// none when nothing is there. The file is opened without blocking, so a FIFO
// or a device never holds the caller; anything but a regular file is
// refused: a folder with the system's "Is a directory (os error 21)",
// anything else with not_regular_file. A file larger than `limit` bytes,
// or one that grows past it while it is read, fails with `too_large`
// before more than `limit` + 1 bytes are held. Other failures are the
// system's error.
[[nodiscard]] Result<std::optional<std::string>> read_regular(
    const std::filesystem::path& path, std::uint64_t limit, std::string_view too_large);

}  // namespace file
