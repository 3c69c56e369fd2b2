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

namespace settings {
namespace {

namespace fs = std::filesystem;

constexpr int max_damaged_copies = 99;

using file::Descriptor;

std::unexpected<Error> os_error(int code) {
  return std::unexpected(Error::from_errno(code));
}

// The whole file, or none when it does not exist.
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return os_error(errno);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    content.append(buffer, std::size_t(n));
  }
  return std::optional<std::string>(std::move(content));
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
  const auto content = read_whole(path);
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

Result<void> save(const fs::path& path, const Settings& settings) {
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
