#include "file/descriptor.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace file {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> copy_all(int from, int to) {
  // In the kernel first: no copy through this process, and on file systems
  // that share extents no copy of the data at all.
  while (true) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // Not offered between these two files (another file system, an old
    // kernel, a special file): copy through a buffer from where it stopped.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      break;
    }
    return fail(Error::from_errno(errno));
  }
  std::array<char, 1 << 16> buffer;
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    TRY(write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
  }
}

}  // namespace file
