#include "file/descriptor.h"

#include <unistd.h>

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

}  // namespace file
