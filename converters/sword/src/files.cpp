/*
 * Wraps file-system calls so that failures come back as error values, and tests containment by
 * comparing paths component by component.
 */
#include "files.h"

#include <sys/stat.h>

#include <cerrno>

#include "file/read.h"

namespace orvane_sword::files {

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return fail(Error::from_errno(ec.value()));
  return resolved;
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  // Whole components are compared, so /a/bc is not inside /a/b, though its text starts the same.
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

Result<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit,
                                 std::string_view too_large) {
  auto read = TRY(file::read_regular(path, limit, too_large));
  // The reader's empty result stands for a missing file and becomes the system's own error here.
  if (!read) return fail(Error::from_errno(ENOENT));
  return std::move(*read);
}

}  // namespace orvane_sword::files
