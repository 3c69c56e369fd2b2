/*
 * Makes files and folders under new random names, removes them again, clears away those left by a
 * process that ended early, and flushes and renames files. Names come from random_suffix(), and an
 * exclusive create decides whether one is free. A locked temporary file holds its flock until its
 * destructor, and remove_stale_temporaries() takes a file it can lock as abandoned. Failures carry
 * the system's error, so errno is saved before a clean-up call that could change it.
 */
#include "file/durable.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file/rename_internal.h"

namespace file {
namespace {

constexpr std::string_view name_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// An upper bound, so that a folder that keeps refusing names ends in an error and not in an
// endless loop.
constexpr int name_attempts = 100;

// Six random name characters from the kernel's generator. The modulo bias of
// 256 over 62 does not matter for uniqueness: the exclusive create does.
Result<std::string> random_suffix() {
  std::array<unsigned char, 6> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The call may give fewer bytes than asked for or be interrupted, so it goes on from what is
    // already filled.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string suffix;
  // Byte 65, for example, gives 65 % 62 = 3, the letter D.
  for (const unsigned char b : bytes)
    suffix += name_characters[b % name_characters.size()];
  return suffix;
}

// In these two categories the value is an errno, which gets the same wording as the other errors
// here. Numbers of another category mean something else, so only their message is used.
Error error_of(const std::error_code& code) {
  if (code.category() == std::generic_category() ||
      code.category() == std::system_category()) {
    return Error::from_errno(code.value());
  }
  return Error(code.message());
}

int close_descriptor(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried.
  return ::close(fd);
}

}  // namespace

// On success the caller owns the open descriptor. `tried`, if given, is set before each open, so
// after a failed one it names the path that was refused.
Result<CreatedFile> create_exclusive(const std::filesystem::path& folder,
                                     std::string_view prefix, std::string_view suffix,
                                     unsigned mode, std::filesystem::path* tried) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    std::string name(prefix);
    name += TRY(random_suffix());
    name += suffix;
    std::filesystem::path path = folder / name;
    if (tried != nullptr) *tried = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return CreatedFile{std::move(path), fd};
    // An interrupted open also uses up an attempt and goes on with a new name.
    if (errno == EEXIST || errno == EINTR) continue;
    return fail(Error::from_errno(errno));
  }
  return fail(Error::from_errno(EEXIST));
}

Result<TemporaryFile> TemporaryFile::create(const std::filesystem::path& folder,
                                            std::string_view prefix) {
  CreatedFile created = TRY(create_exclusive(folder, prefix));
  // The path gets its owner before the close is checked, so a failed close still removes the file.
  TemporaryFile file(std::move(created.path));
  if (close_descriptor(created.fd) != 0) return fail(Error::from_errno(errno));
  return file;
}

Result<TemporaryFile> TemporaryFile::create_locked(const std::filesystem::path& folder,
                                                   std::string_view prefix) {
  CreatedFile created = TRY(create_exclusive(folder, prefix));
  // The object owns both path and descriptor before the lock is asked for; if that fails, its
  // destructor unlinks and closes.
  TemporaryFile file(std::move(created.path), created.fd);
  // The file is new: nobody else holds it, so this never waits.
  if (::flock(created.fd, LOCK_EX) != 0) return fail(Error::from_errno(errno));
  return file;
}

// The source is marked as kept and without a lock, so its destructor neither deletes the file nor
// releases the lock that now belongs to the new object.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      kept_(std::exchange(other.kept_, true)),
      lock_(std::exchange(other.lock_, -1)) {}

// A kept file stays on disk and only loses its lock.
TemporaryFile::~TemporaryFile() {
  // Removed while still locked, so that no cleaner can see it unlocked.
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  if (lock_ >= 0) close_descriptor(lock_);
}

namespace {

constexpr std::string_view companion_suffixes[] = {"-journal", "-wal", "-shm"};

// `name` without a companion suffix of SQLite's, and whether it had one.
std::pair<std::string, bool> main_name(std::string name) {
  // "x-wal" gives {"x", true}, and "x" gives {"x", false}. At most one suffix is taken off.
  for (const std::string_view suffix : companion_suffixes) {
    if (name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      return {std::move(name), true};
    }
  }
  return {std::move(name), false};
}

// Whether the entry at `path` (not followed) is a regular file last changed
// at least `age` ago.
bool old_regular_file(const std::filesystem::path& path, std::chrono::seconds age) {
  struct stat info {};
  // An entry that has vanished or cannot be examined counts as not old, so callers leave it alone.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Compares whole seconds; an age reached exactly is old, and a time in the future is not for any
  // age from 0 up.
  return now.tv_sec - info.st_mtim.tv_sec >= age.count();
}

void remove_companions(const std::filesystem::path& main) {
  // Results are ignored: a companion that does not exist is no failure.
  for (const std::string_view suffix : companion_suffixes) {
    ::unlink((main.native() + std::string(suffix)).c_str());
  }
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::string_view prefix, std::chrono::seconds age) {
  std::error_code error;
  // The names are collected first, because deleting entries during the walk could disturb it. If
  // listing fails midway, those found so far are still handled.
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (name.starts_with(prefix)) found.push_back(it->path());
  }
  for (const std::filesystem::path& path : found) {
    const auto [main, companion] = main_name(path.filename().native());
    const std::filesystem::path main_path = folder / main;
    if (companion) {
      // A journal or log left without its file.
      struct stat info {};
      // Only ENOENT proves that the main file is gone; after any other error the companion stays.
      // While the main file exists, its companions go together with it below.
      if (::lstat(main_path.c_str(), &info) != 0 && errno == ENOENT &&
          old_regular_file(path, age)) {
        ::unlink(path.c_str());
      }
      continue;
    }
    // The age also covers the moment between the creation of a file and its lock. A file from
    // create() has no lock at all, so its age alone keeps it here.
    if (!old_regular_file(path, age)) continue;
    // The entry may have been replaced since it was examined: O_NOFOLLOW refuses a link and
    // O_NONBLOCK keeps a FIFO from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer alive holds its lock; one that died let it go.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
      // Done before the descriptor is closed, while the lock is still held.
      remove_companions(path);
    }
    close_descriptor(fd);
  }
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code code;
  // Folders that already exist are no error.
  std::filesystem::create_directories(folder, code);
  if (code) return fail(error_of(code));
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  const bool synced = ::fsync(fd) == 0;
  // Saved at once, since the close below may overwrite errno.
  const int sync_errno = errno;
  close_descriptor(fd);
  if (!synced) return fail(Error::from_errno(sync_errno));
  return {};
}

// Asks the kernel to begin writing the file's dirty pages and does not wait for them. It promises
// nothing about durability and reports no failure; sync_file() is the call that does both.
void start_writeback(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO at the path never waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  close_descriptor(fd);
}

// A new or renamed entry is only sure to survive a power cut once its folder has been synced, so
// this belongs after the rename.
Result<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  const bool synced = ::fsync(fd) == 0;
  const int sync_errno = errno;
  close_descriptor(fd);
  if (!synced) return fail(Error::from_errno(sync_errno));
  return {};
}

// Replaces an existing file in one step: others see the old or the new one. Both paths must be on
// the same file system.
Result<void> rename_over(const std::filesystem::path& from,
                         const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

// Fails with EEXIST when `to` is taken and leaves both files as they were.
Result<void> rename_no_replace(const std::filesystem::path& from,
                               const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  // EINVAL: this file system does not know the flag (some network and
  // user-space file systems); any other error is the answer.
  if (errno != EINVAL && errno != ENOSYS) return fail(Error::from_errno(errno));
  return rename_through_placeholder(from, to);
}

// For a moment others can see an empty file at `to`. A folder cannot be moved this way, since a
// rename does not put a folder over a file.
Result<void> rename_through_placeholder(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  // Take the name first, exclusively: whoever else wants it now fails, and
  // the rename below only ever replaces this empty placeholder.
  const int placeholder =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (placeholder < 0) return fail(Error::from_errno(errno));
  close_descriptor(placeholder);
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    // Kept aside because removing the placeholder can change errno; without that removal the name
    // would stay taken by an empty file.
    const int rename_errno = errno;
    ::unlink(to.c_str());
    return fail(Error::from_errno(rename_errno));
  }
  return {};
}

Result<TemporaryFolder> TemporaryFolder::create(const std::filesystem::path& parent,
                                                std::string_view prefix) {
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    std::filesystem::path path = parent / (std::string(prefix) + TRY(random_suffix()));
    // mkdir is exclusive by itself: it fails with EEXIST on any existing entry. The umask narrows
    // the mode.
    if (::mkdir(path.c_str(), 0777) == 0) return TemporaryFolder(std::move(path));
    if (errno == EEXIST || errno == EINTR) continue;
    return fail(Error::from_errno(errno));
  }
  return fail(Error::from_errno(EEXIST));
}

// The source is emptied explicitly, because an empty path is what tells remove() that there is
// nothing to do.
TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

// A destructor cannot report a failure; a caller that needs to know calls remove() first.
TemporaryFolder::~TemporaryFolder() { (void)remove(); }

Result<void> TemporaryFolder::remove() {
  if (path_.empty()) return {};
  // The path is given up before the removal, so a second call or the destructor does nothing, even
  // when this attempt failed.
  const std::filesystem::path path = std::exchange(path_, {});
  std::error_code code;
  std::filesystem::remove_all(path, code);
  if (code) return fail(error_of(code));
  return {};
}

}  // namespace file
