/*
 * Resolves the running program's own path through /proc, tries two folders relative to it, and
 * lists the languages whose data lies in a given folder. Both lookups rest on the same
 * regular-file test.
 */
#include "document_reader/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "documents/options.h"

namespace document_reader {
namespace {

// stat follows symbolic links, so a link to a regular file passes, while a failed stat counts as
// absent.
bool regular_file(const std::filesystem::path& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode);
}

}  // namespace

Result<std::filesystem::path> runtime() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return fail(Error::from_errno(errno));
  const std::filesystem::path program(
      std::string(buffer, static_cast<std::size_t>(length)));
  if (!program.has_parent_path()) return fail("Missing executable folder");
  const std::filesystem::path folder = program.parent_path();
  for (const auto* candidate :
       {"reader-runtime", "../lib/tavrell-orvane/reader-runtime"}) {
    const auto path = folder / candidate;
    // The path keeps its "..": a program in /opt/a/bin can yield
    // /opt/a/bin/../lib/tavrell-orvane/reader-runtime.
    if (regular_file(path / "tessdata" / "eng.traineddata")) return path;
  }
  return fail(std::string(runtime_missing));
}

std::vector<std::string> installed_languages(const std::filesystem::path& runtime) {
  std::vector<std::string> installed;
  for (const std::string_view language : documents::recognition_languages) {
    const std::string name = std::string(language) + ".traineddata";
    if (regular_file(runtime / "tessdata" / name)) installed.emplace_back(language);
  }
  return installed;
}

}  // namespace document_reader
