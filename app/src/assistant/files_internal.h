// Opening and reading the files of the assistant folder under its rule:
// never through a symbolic link at the final component, created with mode
// 0600, closed on exec.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "error/error.h"
#include "file/descriptor.h"

namespace assistant::files {

// Opens `path` with `flags` (O_WRONLY | O_CREAT | O_TRUNC, say) plus
// O_NOFOLLOW and O_CLOEXEC, creating it with mode 0600. Fails with the
// system's error.
[[nodiscard]] Result<file::Descriptor> open(const std::filesystem::path& path, int flags);

// The whole file at `path`, opened read-only under the rule and without
// waiting; with `cap`, at most cap + 1 bytes are read (the caller sees
// that there were more). Anything but a regular file (a FIFO, a device)
// fails with file::not_regular_file; other failures are the system's
// error.
[[nodiscard]] Result<std::string> read(const std::filesystem::path& path,
                                       std::optional<std::size_t> cap = std::nullopt);

// Writes all of `bytes` to `fd`. A reader that has gone shows as the
// system's "Broken pipe" error, never as a signal, whatever this process
// does with SIGPIPE.
[[nodiscard]] Result<void> write_all_unsignalled(int fd, std::string_view bytes);

}  // namespace assistant::files
