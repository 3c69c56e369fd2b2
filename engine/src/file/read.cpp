#include "file/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file/descriptor.h"

namespace file {

Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                std::uint64_t limit,
                                                std::string_view too_large) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
  // writer, and some devices wait on open too.
  const Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(Error::from_errno(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(Error::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return fail(Error::from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(not_regular_file));
  // A regular file reads the same either way; back to plain blocking reads.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(Error::from_errno(errno));
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return fail(std::string(too_large));
  }
  // One byte more than the size is asked for, so that a file that grew
  // since its size was taken is still seen.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>(bytes.size() * 2, 4096), limit + 1)));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return fail(std::string(too_large));
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace file
