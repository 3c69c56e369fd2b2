/*
 * Turns environment variables, the password database and the desktop's folder list into absolute
 * paths. Each base folder first tries its own variable and falls back to a path below the home
 * folder, which itself falls back from HOME to the account entry. The downloads lookup sits on top
 * of both: it finds the list through the configuration folder and resolves entries against the
 * home folder.
 */
#include "platform_paths/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "file/read.h"

namespace platform_paths {
namespace {

namespace fs = std::filesystem;

// The desktop's folder list is a few lines long.
constexpr std::uint64_t max_user_dirs_bytes = 1u << 20;

// An empty value fails the slash test too, because its first character is the terminating zero, so
// set-but-empty behaves like unset.
std::optional<fs::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, so a starting size is chosen here and the
  // loop below corrects it.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  // Grow the buffer while the entry does not fit.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    // Bounds the growth: from 16384 the size doubles up to 2 MiB, and if the entry still does not
    // fit there the lookup gives up.
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so the path has to copy it before the function returns.
  return fs::path(found->pw_dir);
}

std::optional<fs::path> base_folder(const char* variable, const char* below_home) {
  if (auto value = absolute_variable(variable)) return value;
  if (auto home = home_folder()) return *home / below_home;
  return std::nullopt;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A backslash at the very end has nothing to escape and is kept as it stands.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// The folder one user-dirs line names for `key`, if it is such a line.
std::optional<fs::path> user_dir_entry(std::string_view line, std::string_view key,
                                       const std::optional<fs::path>& home) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (trim_blanks(line.substr(0, equals)) != key) return std::nullopt;
  std::string_view value = trim_blanks(line.substr(equals + 1));
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"')
    return std::nullopt;
  value = value.substr(1, value.size() - 2);
  constexpr std::string_view home_prefix = "$HOME/";
  if (value.starts_with(home_prefix)) {
    std::string rest = unescape(value.substr(home_prefix.size()));
    // A leading slash would also make the join below drop the home folder: "$HOME//Music" leaves
    // "/Music", which must become "Music" first.
    rest.erase(0, rest.find_first_not_of('/'));  // "$HOME//" is still home
    if (!home || rest.empty()) return std::nullopt;
    return *home / rest;
  }
  if (value.starts_with('/')) return fs::path(unescape(value));
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  return account_home();
}

std::optional<fs::path> config_home() {
  return base_folder("XDG_CONFIG_HOME", ".config");
}
std::optional<fs::path> data_home() {
  return base_folder("XDG_DATA_HOME", ".local/share");
}
std::optional<fs::path> cache_home() { return base_folder("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> downloads_folder() {
  const auto config = config_home();
  if (!config) return std::nullopt;
  // A few lines; anything else in its place (a FIFO, a device, a huge
  // file) is not read at all.
  const auto read = file::read_regular(*config / "user-dirs.dirs", max_user_dirs_bytes,
                                       "user-dirs.dirs is too large");
  if (!read || !*read) return std::nullopt;
  const std::string& content = **read;
  const auto home = home_folder();
  std::optional<fs::path> found;
  std::string_view rest = content;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without a line feed is still handled; the empty view then ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (trim_blanks(line).starts_with('#')) continue;
    // Only a valid entry replaces the earlier one, so "/kept" survives a later "relative".
    if (auto entry = user_dir_entry(line, "XDG_DOWNLOAD_DIR", home))
      found = std::move(entry);
  }
  return found;
}

fs::path temp_folder() {
  if (auto value = absolute_variable("TMPDIR")) return *value;
  return "/tmp";
}

}  // namespace platform_paths
