/*
 * Takes the kind and the README test from a path's last component and the cache folder's name from
 * its whole text, without touching the disk.
 */
#include "documents/paths.h"

#include "text/ascii.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace documents {

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

std::string kind(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  // ".a.TXT" has its last dot at index 2 and gives "txt"; "a." passes this test but has nothing
  // after the dot.
  if (dot == std::string::npos || dot == 0) return {};
  return text::ascii_lower(std::string_view(name).substr(dot + 1));
}

bool is_readme(const std::filesystem::path& path) {
  // ".." and "." name no file.
  const std::string name = text::to_valid_utf8(path.filename().native());
  if (name.empty() || name == "." || name == "..") return false;
  constexpr std::string_view readme = "readme";
  if (name.size() < readme.size() ||
      !text::equal_ignoring_ascii_case(std::string_view(name).substr(0, readme.size()),
                                       readme)) {
    return false;
  }
  // The character after the prefix decides: "readme-notes.txt" has "-" at index 6 and is refused.
  return name.size() == readme.size() || name[readme.size()] == '.';
}

Result<std::filesystem::path> document_cache(const std::filesystem::path& cache,
                                             std::string_view path) {
  return cache / TRY(uuid::url_name_uuid(path));
}

}  // namespace documents
