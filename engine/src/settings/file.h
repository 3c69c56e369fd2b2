// The settings file: reading it once at start-up, replacing it atomically
// at every save, and setting a damaged file aside so it is never
// overwritten.
//
// The file holds the record in its indented JSON form (settings.h), UTF-8,
// with no line break after the closing brace. None of these functions takes
// a lock. Saves of one path may run at once, even from two processes: each
// writes a temporary file of its own and the last rename wins, so the file
// always holds one complete record.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "settings/settings.h"

namespace settings {

// The largest settings file the program reads or writes: far above what
// any window arrangement needs, and small enough to hold.
inline constexpr std::size_t max_settings_bytes = 16u << 20;
inline constexpr std::string_view settings_too_large =
    "The settings file is larger than 16 MiB";

struct Loaded {
  Settings settings;  // repaired with Settings::repair
  bool writable;      // false only when a bad file could not be set aside
};

// Reads the file at `path`. A missing file gives the defaults, writable. A
// file that cannot be read or does not hold valid settings JSON gives the
// defaults and is set aside with keep_damaged; writable tells whether that
// worked. Only a regular file of at most max_settings_bytes is read, opened
// without waiting: anything else (a FIFO, a device such as /dev/zero, a
// larger file) counts as unreadable, and is set aside the same way (a
// symbolic link itself is renamed, never what it leads to). In every case the record is
// repaired before it is answered. Never fails and writes nothing else. When `writable` is
// false the caller must never save to `path` in this run, so the unreadable file
// survives.
Loaded load(const std::filesystem::path& path);

// Writes a repaired copy of `settings` to `path` or, when `path` is a
// symbolic link, to the file it leads to (so a linked settings file keeps
// receiving the changes): creates the folder and its
// missing ancestors (mode 0777 before the file-mode mask), writes the text
// into a new, uniquely named temporary file beside it (mode 0666 before the
// mask), flushes it to disk, renames it over `path` and flushes the folder.
// At every moment `path` holds either the old or the new complete content;
// a failed save removes its temporary file. Fails with
// invalid_utf8_path for a path in the record that is not valid UTF-8, or
// with settings_too_large for a text over max_settings_bytes (nothing is
// then touched), or with the system's error. Does not look at
// any writable flag: callers check theirs first.
[[nodiscard]] Result<void> save(const std::filesystem::path& path,
                                const Settings& settings);

// Renames the file at `path` to the first free name of
// "<name>.json.damaged", "<name>.json.damaged-2" ... "<name>.json.damaged-99"
// (the extension replaced) and answers that name. A name is taken when
// anything of that name exists, a dangling symbolic link included, or
// cannot be looked up; a taken name is never replaced, even when another
// process takes it meanwhile. Fails with "no free name for the damaged
// settings file" when all 99 are taken (the file stays), or with the
// rename's error. Nothing is ever deleted.
[[nodiscard]] Result<std::filesystem::path> keep_damaged(
    const std::filesystem::path& path);

}  // namespace settings
