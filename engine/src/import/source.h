// Reading an outside source's bytes: its head, for recognition, and its
// whole content under the import's size limit, with the check that a text
// is Unicode. The importers that read their source from its path use these
// too, so that every source is read the same way.
//
// Only regular files are read (symbolic links followed); each file is
// opened without waiting (a named pipe put in a file's place cannot stall
// the import) and closed again before the function returns.
//
// Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.h"

namespace import {

// How much of a file recognition looks at.
inline constexpr std::size_t head_bytes = 65536;

// A file's first bytes and its size when they were read.
struct Head {
  std::string bytes;       // the first head_bytes bytes, fewer for a shorter file
  std::uint64_t size = 0;  // the file's size in bytes
  bool complete = false;   // `bytes` is the whole file
};

// Reads the head of the regular file at `path`. Fails with the system's
// error, or "Source must be a regular file or a folder".
[[nodiscard]] Result<Head> read_head(const std::filesystem::path& path);

// Reads the whole regular file at `path`, which may hold at most `limit`
// bytes ("Source is too large to import (over 256 MiB)" otherwise, also when
// it grew while being read). Fails as read_head does.
[[nodiscard]] Result<std::string> read_whole(const std::filesystem::path& path,
                                             std::uint64_t limit);

// Succeeds when `bytes` is valid UTF-8; otherwise fails with
// "Source must be Unicode text" and, as its cause, where the first bad
// sequence starts.
[[nodiscard]] Result<void> check_unicode(std::string_view bytes);

}  // namespace import
