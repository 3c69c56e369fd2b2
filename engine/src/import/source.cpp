#include "import/source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file/descriptor.h"
#include "import/import.h"
#include "text/unicode.h"

namespace import {
namespace {

// Opens a regular file for reading. O_NONBLOCK keeps open() from waiting
// for a writer when the path names a pipe; fstat then refuses anything but
// a regular file, whatever the path named when it was looked at before.
Result<file::Descriptor> open_regular(const std::filesystem::path& path,
                                      std::uint64_t& size) {
  file::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(status.st_mode)) return fail(std::string(not_file_or_folder));
  size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

// Appends up to `wanted` bytes from `fd` to `out`, stopping early only at
// the end of the file.
Result<void> read_up_to(int fd, std::size_t wanted, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + wanted);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::read(fd, out.data() + start + got, wanted - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(start);
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(start + got);
  return {};
}

}  // namespace

Result<Head> read_head(const std::filesystem::path& path) {
  Head head;
  const file::Descriptor fd = TRY(open_regular(path, head.size));
  TRY(read_up_to(fd.get(), head_bytes, head.bytes));
  head.complete = head.bytes.size() < head_bytes;
  return head;
}

Result<std::string> read_whole(const std::filesystem::path& path, std::uint64_t limit) {
  std::uint64_t size = 0;
  const file::Descriptor fd = TRY(open_regular(path, size));
  if (size > limit) return fail(std::string(source_too_large));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  // One byte past the limit tells a file that grew since fstat.
  constexpr std::size_t chunk = 1 << 20;
  while (true) {
    const std::size_t before = bytes.size();
    const std::uint64_t room = limit + 1 - before;
    const std::size_t wanted = room < chunk ? static_cast<std::size_t>(room) : chunk;
    TRY(read_up_to(fd.get(), wanted, bytes));
    if (bytes.size() > limit) return fail(std::string(source_too_large));
    if (bytes.size() - before < wanted) break;
  }
  return bytes;
}

Result<LineReader> LineReader::open(const std::filesystem::path& path) {
  std::uint64_t size = 0;
  return LineReader(TRY(open_regular(path, size)));
}

Result<std::optional<std::string_view>> LineReader::next() {
  constexpr std::size_t block = 8192;
  while (true) {
    const std::size_t end = buffer_.find('\n', std::max(start_, searched_));
    if (end != std::string::npos || (ended_ && start_ < buffer_.size())) {
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      line_.assign(buffer_, start_, stop - start_);
      start_ = end == std::string::npos ? buffer_.size() : end + 1;
      searched_ = start_;
      if (end != std::string::npos && line_.ends_with('\r')) line_.pop_back();
      ++number_;
      if (const auto bad = text::find_invalid_utf8(line_)) {
        return fail(Error(fmt::format("invalid UTF-8 in line {} at byte {}", number_,
                                      bad->index + 1))
                        .context(std::string(not_unicode)));
      }
      return std::optional<std::string_view>(line_);
    }
    if (ended_) return std::optional<std::string_view>();
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t before = buffer_.size();
    searched_ = before;  // no line feed among the bytes kept
    TRY(read_up_to(fd_.get(), block, buffer_));
    if (buffer_.size() - before < block) ended_ = true;
  }
}

Result<void> check_unicode(std::string_view bytes) {
  const auto bad = text::find_invalid_utf8(bytes);
  if (!bad) return {};
  const std::string where =
      bad->length == 0 ? fmt::format("incomplete UTF-8 sequence at byte {}", bad->index)
                       : fmt::format("invalid UTF-8 at byte {}", bad->index);
  return fail(Error(where).context(std::string(not_unicode)));
}

}  // namespace import
