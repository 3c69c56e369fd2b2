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
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "file/descriptor.h"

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

// A regular file read line by line through a small buffer, never whole.
// Lines end at LF; a CR before it is dropped. Each line must be UTF-8
// ("Source must be Unicode text", with the line and byte as the cause).
class LineReader {
 public:
  [[nodiscard]] static Result<LineReader> open(const std::filesystem::path& path);

  // The next line, valid until the next call; none at the end of the file.
  [[nodiscard]] Result<std::optional<std::string_view>> next();

 private:
  explicit LineReader(file::Descriptor fd) : fd_(std::move(fd)) {}

  file::Descriptor fd_;
  std::string buffer_;        // bytes read and not yet handed out
  std::size_t start_ = 0;     // where the next line begins in buffer_
  std::size_t searched_ = 0;  // buffer_ holds no line feed from start_ to here
  std::string line_;
  std::uint64_t number_ = 0;
  bool ended_ = false;
};

// Succeeds when `bytes` is valid UTF-8; otherwise fails with
// "Source must be Unicode text" and, as its cause, where the first bad
// sequence starts.
[[nodiscard]] Result<void> check_unicode(std::string_view bytes);

}  // namespace import
