#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "assistant/files_internal.h"
#include "file/read.h"

namespace assistant::files {

Result<file::Descriptor> open(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::from_errno(errno));
  return file::Descriptor(fd);
}

Result<std::string> read(const std::filesystem::path& path,
                         std::optional<std::size_t> cap) {
  // Opened without waiting, so that a FIFO put in a file's place cannot
  // hold the action; only a regular file is read.
  const file::Descriptor fd = TRY(open(path, O_RDONLY | O_NONBLOCK));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(status.st_mode)) return fail(std::string(file::not_regular_file));
  std::string bytes;
  char buffer[65536];
  while (!cap || bytes.size() <= *cap) {
    std::size_t want = sizeof buffer;
    if (cap) want = std::min(want, *cap + 1 - bytes.size());
    const ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

Result<void> write_all_unsignalled(int fd, std::string_view bytes) {
  // SIGPIPE is blocked for this thread while it writes; one raised by the
  // write is taken back before it is unblocked.
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigemptyset(&pending);
  const bool blocked = ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous) == 0;
  const bool was_pending =
      blocked && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  Result<void> written = file::write_all(fd, bytes);
  if (blocked) {
    if (!written && !was_pending) {
      const timespec now{0, 0};
      while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  return written;
}

}  // namespace assistant::files
