/*
 * Brings files and folders into the program's own copies folder, lists them and removes them. Each
 * source is first copied under a hidden partial name and renamed to its final name once complete,
 * so a half-made copy never carries a final name. Folders are walked recursively through open
 * descriptors, keeping the wanted kinds and counting the files passed over. Listing hides partial
 * names, and removal accepts just direct children of the copies folder.
 */
#include "documents/copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "documents/index.h"
#include "documents/options.h"
#include "documents/paths.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// Shared by bring_in, which names unfinished copies with it, and copied, which hides them; the two
// must agree.
constexpr std::string_view partial_prefix = ".partial-";

// Reads errno when called, so it has to come straight after the failing call.
std::unexpected<Error> system_error() { return fail(Error::from_errno(errno)); }
std::unexpected<Error> system_error(const std::error_code& code) {
  return fail(Error::from_errno(code.value()));
}

// Where a name's extension starts (after its last "."), or npos when it has
// none: no ".", or only a leading one.
std::size_t extension_at(std::string_view name) {
  // The result is the index after the dot: "a.tar.gz" gives 6, the start of "gz", while ".profile"
  // gives npos.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot + 1;
}

// The kind a file inside a brought-in folder is wanted by: its extension in
// Unicode lower case, empty when it has none or it is not text.
std::string lower_extension(std::string_view name) {
  const std::size_t at = extension_at(name);
  if (at == std::string_view::npos) return {};
  const std::string_view extension = name.substr(at);
  if (!text::is_valid_utf8(extension)) return {};
  return text::to_lower(extension);
}

// Copies the open regular file `from` (its contents and permission bits)
// into a new file `to`.
Result<void> copy_file(int from, const fs::path& to) {
  // The check is made on the open descriptor, so it concerns the very file that is then copied,
  // whatever happens to its path.
  struct stat found {};
  if (::fstat(from, &found) != 0) return system_error();
  if (!S_ISREG(found.st_mode)) return fail(std::string(not_file_or_folder));
  // O_EXCL makes an existing target an error. Mode 0600 keeps the contents private to the owner
  // until the source's own bits are set after the copy.
  file::Descriptor out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return system_error();
  TRY(file::copy_all(from, out.get()));
  if (::fchmod(out.get(), found.st_mode & 07777) != 0) return system_error();
  return {};
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

// State carried through the whole recursion. The counter is the caller's own, so the number
// skipped adds up across folders and across sources.
struct Walk {
  std::span<const std::string> kinds;
  std::uint64_t& skipped;
  Visited visited;
};

// Copies the open folder `folder` (owned from here on) into the new folder
// `destination`.
Result<std::uint64_t> copy_folder(int folder, const fs::path& destination, Walk& walk) {
  // On success the listing owns the descriptor and closes it; on failure the descriptor is still
  // ours to close.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder), ::closedir);
  if (!listing) {
    // Saved first, because close may change errno.
    const int code = errno;
    ::close(folder);
    return fail(Error::from_errno(code));
  }
  // Fails when the destination exists. The new folder's mode comes from the umask, not from the
  // source folder.
  if (::mkdir(destination.c_str(), 0777) != 0) return system_error();
  const int at = ::dirfd(listing.get());
  std::uint64_t copied = 0;
  while (true) {
    // readdir returns null both at the end and on failure; errno tells them apart only if it was
    // cleared beforehand.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return system_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned type = entry->d_type;
    // Some file systems do not report the type in the listing, so it is looked up without
    // following links. DT_FIFO then stands for whatever is neither folder, regular file nor link,
    // and is left out below.
    if (type == DT_UNKNOWN) {
      struct stat found {};
      if (::fstatat(at, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) != 0) {
        return system_error();
      }
      type = S_ISDIR(found.st_mode)   ? DT_DIR
             : S_ISREG(found.st_mode) ? DT_REG
             : S_ISLNK(found.st_mode) ? DT_LNK
                                      : DT_FIFO;
    }
    const fs::path target = destination / entry->d_name;
    if (type == DT_DIR) {
      // Opened relative to the listed folder. O_NOFOLLOW makes the open fail if the entry has
      // become a link since it was listed.
      const int inner =
          ::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) return system_error();
      struct stat found {};
      if (::fstat(inner, &found) != 0) {
        const int code = errno;
        ::close(inner);
        return fail(Error::from_errno(code));
      }
      if (!walk.visited.emplace(found.st_dev, found.st_ino).second) {
        ::close(inner);  // met before: a folder mounted inside itself
        continue;
      }
      // The inner call takes over the descriptor, so it must not be closed here, even on failure.
      copied += TRY(copy_folder(inner, target, walk));
    } else if (type == DT_REG) {
      // With "pdf" as the one kind, "A.PDF" is copied and "a.png" adds one to skipped. Readme
      // files come along whatever their extension.
      if (std::ranges::find(walk.kinds, lower_extension(name)) == walk.kinds.end() &&
          !is_readme(name)) {
        ++walk.skipped;
        continue;
      }
      // O_NONBLOCK keeps a pipe put in the file's place from holding the open; copy_file then
      // refuses it.
      file::Descriptor in(
          ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (in.get() < 0) return system_error();
      TRY(copy_file(in.get(), target));
      ++copied;
    }
    // Symbolic links, pipes, sockets and devices are left out.
  }
  return copied;
}

// Removes what a failed copy left under `path`; failures are ignored.
void remove_partial(const fs::path& path) {
  std::error_code ignored;
  // remove_all reports failure as the largest value of its type; the entry itself is then tried
  // once more.
  if (fs::remove_all(path, ignored) == static_cast<std::uintmax_t>(-1)) {
    fs::remove(path, ignored);
  }
}

// Copies the canonical `source` to `target`: a folder by copy_tree, a
// regular file whatever its kind; anything else is refused.
Result<std::uint64_t> copy_source(const fs::path& source, const fs::path& target,
                                  std::span<const std::string> kinds,
                                  std::uint64_t& skipped) {
  struct stat found {};
  if (::stat(source.c_str(), &found) != 0) return system_error();
  if (S_ISDIR(found.st_mode)) return copy_tree(source, target, kinds, skipped);
  if (!S_ISREG(found.st_mode)) return fail(std::string(not_file_or_folder));
  // Without blocking: a FIFO put in the file's place meanwhile fails the
  // regular-file check instead of holding the open.
  file::Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return system_error();
  TRY(copy_file(in.get(), target));
  // A single named file counts as one and never as skipped, as its kind is not asked.
  return 1;
}

// A link whose target is gone looks free here; the rename in place then finds the name taken, and
// the next number is tried.
bool exists_following(const fs::path& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0;
}

// Gives the copy at `partial` its final name in `folder`: `name`, else the
// first free "stem (n).ext". The rename never replaces an entry: when the
// name was taken meanwhile, the next number is tried.
Result<fs::path> place(const fs::path& partial, const fs::path& folder,
                       const std::string& name) {
  const Error taken = Error::from_errno(EEXIST);
  // Number 1 stands for the plain name, so the tries run "notes.pdf", "notes (2).pdf", "notes
  // (3).pdf". An error other than the name being taken ends the loop.
  for (std::uint64_t n = 1;; ++n) {
    const fs::path final_path = folder / (n == 1 ? name : numbered_name(name, n));
    if (exists_following(final_path)) continue;
    auto renamed = file::rename_no_replace(partial, final_path);
    if (renamed) return final_path;
    if (renamed.error() != taken) return fail(std::move(renamed).error());
  }
}

}  // namespace

Json to_value(const Copied& copied) {
  Json paths = Json::array();
  for (const std::string& path : copied.paths) paths.push_back(path);
  Json object = Json::object();
  object["files"] = copied.files;
  object["paths"] = std::move(paths);
  object["skipped"] = copied.skipped;
  return object;
}

Json to_value(const CopiedEntry& entry) {
  Json object = Json::object();
  object["folder"] = entry.folder;
  object["name"] = entry.name;
  object["path"] = entry.path;
  return object;
}

// For "notes.pdf" and 2, the extension starts at 6, so the first 5 characters give "notes" and the
// result is "notes (2).pdf". Folder names are split the same way: "v1.2" becomes "v1 (2).2".
std::string numbered_name(std::string_view name, std::uint64_t n) {
  const std::size_t at = extension_at(name);
  if (at == std::string_view::npos)
    return std::string(name) + " (" + std::to_string(n) + ")";
  return std::string(name.substr(0, at - 1)) + " (" + std::to_string(n) + ")." +
         std::string(name.substr(at));
}

Result<std::uint64_t> copy_tree(const fs::path& source, const fs::path& destination,
                                std::span<const std::string> kinds,
                                std::uint64_t& skipped) {
  const int folder = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return system_error();
  struct stat found {};
  if (::fstat(folder, &found) != 0) {
    const int code = errno;
    ::close(folder);
    return fail(Error::from_errno(code));
  }
  Walk walk{kinds, skipped, {}};
  // The root is recorded too, so meeting it again further down does not start a second copy of it.
  walk.visited.emplace(found.st_dev, found.st_ino);
  return copy_folder(folder, destination, walk);
}

// Sources are finished one after another, so copies placed before a failing source stay in the
// folder.
Result<Copied> Index::bring_in(const std::vector<fs::path>& sources) {
  const Options stored = TRY(options());
  const fs::path copies = data_ / copies_folder;
  TRY(file::create_folders(copies));
  std::error_code code;
  // Resolved after the folders are created, since canonical needs an existing path. Both sides are
  // resolved so that links and ".." do not distort the comparisons below.
  const fs::path data = fs::canonical(data_, code);
  if (code) return system_error(code);

  Copied copied;
  for (const fs::path& given : sources) {
    const fs::path source = fs::canonical(given, code);
    if (code) {
      return fail(
          Error::from_errno(code.value()).context("Could not find " + path_text(given)));
    }
    if (lies_inside(source, data)) return fail(std::string(inside_data_folder));
    // The copies lie in the data folder, so a walk over a source holding it would meet its own
    // output.
    if (lies_inside(data, source)) return fail(std::string(holds_data_folder));

    // Being in the same folder as the final name, the partial copy can be renamed without moving
    // between file systems.
    const fs::path partial = copies / (std::string(partial_prefix) + uuid::random_uuid());
    auto count = copy_source(source, partial, stored.kinds, copied.skipped);
    if (!count) {
      remove_partial(partial);
      return fail(
          std::move(count).error().context("Could not copy " + path_text(source)));
    }
    // The name comes from the resolved path, so a link is brought in under its target's name.
    auto final_path = place(partial, copies, source.filename().string());
    if (!final_path) {
      remove_partial(partial);
      return fail(std::move(final_path).error());
    }
    copied.files += *count;
    copied.paths.push_back(path_text(*final_path));
  }
  return copied;
}

std::vector<CopiedEntry> Index::copied() {
  std::vector<std::pair<std::string, CopiedEntry>> found;
  const fs::path copies = data_ / copies_folder;
  std::error_code code;
  // A missing folder sets the code and gives an empty list; an error on the way ends the list with
  // what was found.
  fs::directory_iterator listing(copies, code);
  for (; !code && listing != fs::directory_iterator(); listing.increment(code)) {
    const std::string raw = listing->path().filename().string();
    if (text::is_valid_utf8(raw) && raw.starts_with(partial_prefix)) continue;
    CopiedEntry entry;
    entry.name = path_text(raw);
    entry.path = path_text(listing->path());
    // A separate code, so that a failed folder test does not stop the loop.
    std::error_code ignored;
    entry.folder = fs::is_directory(listing->path(), ignored);
    std::string key = text::to_lower(entry.name);
    found.emplace_back(std::move(key), std::move(entry));
  }
  // Sorted by lower-case name; names that differ only in case keep the order of the listing.
  std::ranges::stable_sort(found, {}, &std::pair<std::string, CopiedEntry>::first);
  std::vector<CopiedEntry> entries;
  entries.reserve(found.size());
  for (auto& [key, entry] : found) entries.push_back(std::move(entry));
  return entries;
}

Result<void> Index::remove_copied(std::string_view path) {
  std::error_code code;
  const fs::path copies = fs::canonical(data_ / copies_folder, code);
  if (code) return system_error(code);
  const fs::path target = fs::canonical(fs::path(path), code);
  if (code) return fail(Error::from_errno(code.value()).context(std::string(copy_gone)));
  // With both paths resolved, the copies folder itself, an entry deeper inside a copy, and a link
  // leading elsewhere are all refused.
  if (!target.has_parent_path() || target == target.root_path() ||
      target.parent_path() != copies) {
    return fail(std::string(not_own_copy));
  }
  if (fs::is_directory(target, code)) {
    fs::remove_all(target, code);
  } else {
    fs::remove(target, code);
  }
  if (code) return system_error(code);
  return {};
}

}  // namespace documents
