// The full-text search index of one module: an SQLite database with the
// FTS5 extension, kept in a cache folder under a name made from the module
// path's hash, built from the module file the first time the module is
// searched and reused for as long as the file keeps its path, size and
// modification time.
//
// An index file is complete from the moment it has its name: it is written
// under a temporary name, committed, optimised, checked against the module
// once more, flushed to disk and only then renamed into place. After that it
// is never written again; it is either reused or replaced whole.
//
// Tables of an index (every match column holds encoded tokens, see
// tokeniser.h, joined by single spaces):
//   source      one row: the module's stamp taken when the build began
//   records     id (1, 2, …), book, chapter, verse, part, label, markup, and
//               the plain text of each verse, entry or commentary range
//   words       FTS5 over folded, exact and strong, rowid = records.id
//   vocabulary  every distinct token (not encoded) with exact 0 or 1
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "sqlite/database.h"

namespace search {

// The failure of a search or build whose cancel flag was raised.
inline constexpr std::string_view cancelled = "Search cancelled";

// Called synchronously on the working thread with a count of records
// indexed or matches counted so far.
using Progress = std::function<void(std::uint64_t count)>;

// A cancel flag: raised by other threads, only read by the operations that
// take it. The caller owns it (usually shared by pointer with whoever may
// cancel) and keeps it alive for the call.
using CancelFlag = std::atomic<bool>;

// The index file's path for `module_path`: `folder` joined with
// "search-{hash}.sqlite", the hash being path_hash_hex of the module path.
// Paths that differ only by doubled or trailing separators or "."
// components name the same file.
std::filesystem::path index_path(const std::filesystem::path& module_path,
                                 const std::filesystem::path& folder);

// The stamp of the module file's current state:
// "{path}:{size}:SystemTime { tv_sec: {s}, tv_nsec: {ns} }:search-v1", the
// path's bytes read as UTF-8 (invalid sequences as U+FFFD), symbolic links
// followed. Fails with the system's error when the file's metadata cannot be
// read.
[[nodiscard]] Result<std::string> stamp(const std::filesystem::path& module_path);

// The plain text an index keeps of one record's stored markup: its character
// data in document order, with a space for each br element and a space at
// the start and at the end of each p, l and h element, so that the words of
// two lines, or of a heading and its text, never run together. Fails with
// the XML reader's error when "<root>" + markup + "</root>" is not
// well-formed.
[[nodiscard]] Result<std::string> plain_text(std::string_view markup);

// Builds the index of the module at `module_path` in `folder` (created with
// its parents when missing), or reuses the finished index there whose stamp
// equals the module's current one, and answers a read-only connection to it
// that belongs to the caller (opened without SQLite's per-connection mutex:
// never to be used by two threads at once).
//
// Reusing reads one metadata record and one row; `progress` is not called.
// A build calls progress(0), then progress(n) after every 500th record, and
// progress(records) once at the end. It fails with:
//   "Search cancelled" when `cancel` is raised before the call, before a
//     record or after the build (nothing is changed);
//   "This source does not support search yet" for kinds other than bible,
//     book, dictionary, lexicon and commentary;
//   "Module changed while indexing; search again" when the module's stamp
//     after the build differs from the one before;
//   the system's error (folder, stamp, temporary file, rename), the module
//     reader's error, the stored-markup validator's or the XML reader's error
//     for a record's markup (one bad text fails the whole build), or
//     SQLite's error.
// A missing, damaged, foreign or outdated index file is no failure: it is
// rebuilt. After a failed build the temporary file is gone and any index
// file that stood at the path is untouched.
//
// Blocks the calling thread for the whole build. A build reads, checks and
// tokenises the module's records on a second thread of its own while the
// calling thread writes them (progress is called on the calling thread);
// that thread has ended when the call returns. Builds of the same module
// from several threads each write their own temporary file, and the last
// rename wins with an equally complete index.
[[nodiscard]] Result<sqlite::Connection> index(const std::filesystem::path& module_path,
                                               const std::filesystem::path& folder,
                                               const CancelFlag& cancel,
                                               const Progress& progress);

}  // namespace search
