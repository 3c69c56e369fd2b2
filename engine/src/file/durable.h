// Writing files that must never be seen half-written: a uniquely named
// temporary file in the target folder, flushed to disk, renamed over the
// final name, and the folder flushed so that the rename itself survives a
// power cut.
//
// Every function is safe from any thread; a TemporaryFile belongs to one
// owner.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

#include "error/error.h"

namespace file {

// A file just created by create_exclusive: its path and a descriptor open
// for writing, which the caller closes.
struct CreatedFile {
  std::filesystem::path path;
  int fd = -1;
};

// Creates the file `prefix`, six random ASCII letters and digits, then
// `suffix`, in `folder`, exclusively (a name that exists is never reused or
// overwritten: another is drawn) with permission bits `mode` before the
// process's umask. Fails with the system's error; `tried`, when given,
// receives the last name tried, for messages that name the file.
[[nodiscard]] Result<CreatedFile> create_exclusive(
    const std::filesystem::path& folder, std::string_view prefix,
    std::string_view suffix = {}, unsigned mode = 0600,
    std::filesystem::path* tried = nullptr);

// A new, empty file that this object owns until it is kept: removed again
// when the object goes away, unless keep() was called (after a successful
// rename, say).
class TemporaryFile {
 public:
  // Creates the file `prefix` followed by six random ASCII letters and
  // digits in `folder`, exclusively (an existing file is never reused) and
  // with permission bits 0600. Fails with the system's error.
  [[nodiscard]] static Result<TemporaryFile> create(const std::filesystem::path& folder,
                                                    std::string_view prefix);

  // As create(), and the file is locked (an exclusive flock on a descriptor
  // kept open) until this object goes away, so that another process can
  // tell a file still being written from one its writer left behind when
  // it died (remove_stale_temporaries).
  [[nodiscard]] static Result<TemporaryFile> create_locked(
      const std::filesystem::path& folder, std::string_view prefix);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const { return path_; }

  // From now on the file is the caller's; nothing removes it.
  void keep() { kept_ = true; }

 private:
  explicit TemporaryFile(std::filesystem::path path, int lock = -1)
      : path_(std::move(path)), lock_(lock) {}
  std::filesystem::path path_;
  bool kept_ = false;
  int lock_ = -1;  // the locked descriptor of create_locked, or none
};

// Removes the files of `folder` whose names begin with `prefix` that no live
// writer holds: a regular file that is not locked (TemporaryFile::
// create_locked) and was last changed at least `age` ago, with the SQLite
// journal or log files named after it ("-journal", "-wal", "-shm"), and such
// a file whose main file is gone, once it is as old. The age covers the
// moment between a writer's creating its file and locking it. Anything that
// cannot be looked at or removed is left; nothing is reported. Symbolic
// links are never followed.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::string_view prefix, std::chrono::seconds age);

// Creates `folder` and any missing parents (permission bits 0777 before the
// process's umask). An existing folder is fine.
[[nodiscard]] Result<void> create_folders(const std::filesystem::path& folder);

// Flushes the file's contents to disk (fsync).
[[nodiscard]] Result<void> sync_file(const std::filesystem::path& path);

// Asks the system to start writing the file's changed data to disk now,
// without waiting for it, so that a later sync_file has less left to do
// (for a file still being written). Only a head start: it guarantees
// nothing, and a failure is no error.
void start_writeback(const std::filesystem::path& path);

// Opens the folder read-only and flushes it (fsync), so that names created or
// renamed in it are durable.
[[nodiscard]] Result<void> sync_folder(const std::filesystem::path& folder);

// Renames `from` to `to`, replacing a file already named `to`.
[[nodiscard]] Result<void> rename_over(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Renames `from` to `to` only when nothing is named `to`: an existing file,
// folder or link of that name is never replaced, and the rename then fails
// with "File exists (os error 17)". The kernel's own no-replace rename is
// used; where the file system refuses that flag, the name `to` is first
// taken by an exclusively created empty file (so that no other writer can
// take it meanwhile) and then replaced by `from`; the placeholder is removed
// again when that rename fails. Fails with the system's error; on failure
// `from` keeps its name.
[[nodiscard]] Result<void> rename_no_replace(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

// A new, empty folder that this object owns: removed with everything in it
// when the object goes away, unless keep() was called.
class TemporaryFolder {
 public:
  // Creates the folder `prefix` followed by six random ASCII letters and
  // digits in `parent`, exclusively (an existing folder is never reused),
  // with permission bits 0777 before the process's umask. Fails with the
  // system's error.
  [[nodiscard]] static Result<TemporaryFolder> create(const std::filesystem::path& parent,
                                                      std::string_view prefix);

  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }

  // Removes the folder and its contents now. Fails with the system's error;
  // the object owns nothing afterwards either way.
  [[nodiscard]] Result<void> remove();

  // From now on the folder is the caller's; nothing removes it.
  void keep() { path_.clear(); }

 private:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once removed or kept
};

}  // namespace file
