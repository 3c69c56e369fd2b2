#include "settings/file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "file/descriptor.h"
#include "file/durable.h"
#include "file/read.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

constexpr int max_damaged_copies = 99;

using file::Descriptor;

std::unexpected<Error> os_error(int code) {
  return std::unexpected(Error::from_errno(code));
}

// Where a save writes: the settings path itself or, when that is a
// symbolic link, the file the link leads to (through every link of a chain),
// so that a linked settings file keeps receiving the changes instead of
// being replaced by a file of its own. A link whose target does not exist
// yet leads to that target; a chain that cannot be followed (a loop, an
// unreadable link) ends at the last name reached.
fs::path save_target(const fs::path& path) {
  fs::path current = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(current, error) || error) return current;
    const fs::path target = fs::read_symlink(current, error);
    if (error) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

struct Temporary {
  Descriptor file;
  fs::path path;
};

// A new file beside `path` named "<name>.json.new-XXXXXX", created
// exclusively so that no other save can be writing it.
Result<Temporary> create_temporary(const fs::path& path) {
  file::CreatedFile created = TRY(file::create_exclusive(
      path.parent_path().empty() ? fs::path(".") : path.parent_path(),
      path.filename().replace_extension("json.new-").native(), {}, 0666));
  return Temporary{Descriptor(created.fd), std::move(created.path)};
}

// Writes, flushes and renames the temporary file over `path`.
Result<void> replace_with(const Temporary& temporary, const fs::path& path,
                          std::string_view text) {
  TRY(file::write_all(temporary.file.get(), text));
  if (::fsync(temporary.file.get()) != 0) return os_error(errno);
  if (::rename(temporary.path.c_str(), path.c_str()) != 0) return os_error(errno);
  return {};
}

// Flushes the folder so that the rename itself survives a power loss.
Result<void> flush_folder(const fs::path& folder) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const Descriptor dir(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return os_error(errno);
  if (::fsync(dir.get()) != 0) return os_error(errno);
  return {};
}

// Renames `from` to `to` unless `to` exists; false when it does.
Result<bool> rename_if_free(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  const int code = errno;
  if (code == EEXIST) return false;
  if (code == EINVAL || code == ENOSYS) {
    // A file system without no-replace renames: the lookup just made is
    // the best check there is.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    return os_error(errno);
  }
  return os_error(code);
}

}  // namespace

Loaded load(const fs::path& path) {
  Loaded out{Settings{}, true};
  const auto content = file::read_regular(path, max_settings_bytes, settings_too_large);
  if (!content) {
    out.writable = keep_damaged(path).has_value();
  } else if (*content) {
    auto parsed = parse_settings(**content);
    if (parsed) {
      out.settings = std::move(*parsed);
    } else {
      out.writable = keep_damaged(path).has_value();
    }
  }
  out.settings.repair();
  return out;
}

Result<void> save(const fs::path& settings_path, const Settings& settings) {
  const fs::path path = save_target(settings_path);
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_error(ec.value());
  }
  Settings copy = settings;
  copy.repair();
  // Written into memory first, so a record that cannot be written leaves
  // no file behind.
  const std::string text = TRY(to_indented_text(copy));
  // A file the next start would set aside as damaged is never written.
  if (text.size() > max_settings_bytes) return fail(std::string(settings_too_large));

  const Temporary temporary = TRY(create_temporary(path));
  if (auto replaced = replace_with(temporary, path, text); !replaced) {
    ::unlink(temporary.path.c_str());
    return replaced;
  }
  return flush_folder(folder);
}

Result<fs::path> keep_damaged(const fs::path& path) {
  for (int n = 1; n <= max_damaged_copies; ++n) {
    fs::path candidate = path;
    candidate.replace_extension(n == 1 ? std::string("json.damaged")
                                       : fmt::format("json.damaged-{}", n));
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) == 0 || errno != ENOENT) continue;
    if (TRY(rename_if_free(path, candidate))) return candidate;
  }
  return fail("no free name for the damaged settings file");
}

}  // namespace settings
