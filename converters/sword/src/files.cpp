#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file/descriptor.h"

namespace orvane_sword::files {

namespace {

constexpr std::string_view size_limit_message = "Module file exceeds size limit";

}  // namespace

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return fail(Error::from_errno(ec.value()));
  return resolved;
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // A trailing separator shows as an empty last element; it adds nothing.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

bool exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  const file::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(Error::from_errno(errno));
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return fail(Error::from_errno(errno));
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return fail(std::string(size_limit_message));
  }
  // Ask for one byte more than the limit, so that a file that grew since
  // its size was taken is still caught.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, limit + 1));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return fail(std::string(size_limit_message));
  bytes.resize(filled);
  return bytes;
}

}  // namespace orvane_sword::files
