// The Strong's word index of one Bible: a small SQLite file in a cache
// folder with one row for every Strong's number of every tagged word (`w`
// element) of every verse, so that a word study reads a few indexed rows
// instead of every verse of the Bible.
//
// The file is named after the Bible's path ("strong-" + path hash +
// ".sqlite") and carries a stamp of the Bible file (path, length,
// modification time and the index's version); it is built on first use and
// rebuilt whenever the stamp differs or cannot be read.
//
// Thread safety: these functions touch no shared state and take no lock.
// Building an index can take a second or more, so callers run them on the
// blocking worker pool, outside the module library's lock. Two calls that
// rebuild the same index at once each build their own temporary file; the
// later rename wins and both answers are right.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.h"
#include "sqlite/database.h"

namespace study {

// The index file's schema: its two tables, and the index by number that
// every lookup uses. A build makes the tables, fills them and then makes the
// index, all in one transaction: sorting the finished rows once is several
// times faster than growing the index row by row.
inline constexpr const char* word_index_tables =
    "CREATE TABLE source(stamp TEXT); "
    "CREATE TABLE words(number TEXT,book TEXT,chapter INTEGER,verse INTEGER,part TEXT,"
    "form TEXT,lemma TEXT);";
inline constexpr const char* word_index_number_index =
    "CREATE INDEX words_number ON words(number);";

// The version marker at the end of every stamp. It changes whenever what the
// index stores changes, so older files are rebuilt: "v2" files store every
// number in its normal form ("H0430" is stored as "H430").
inline constexpr std::string_view word_index_version = "v2";

// The index file's name for the Bible at `bible`: "strong-{hash}.sqlite",
// the hash being search::path_hash_hex of the path's text.
std::string word_index_name(const std::filesystem::path& bible);

// The stamp of the Bible file at `bible` as an index stores it:
// "{path}:{length}:SystemTime { tv_sec: {s}, tv_nsec: {ns} }:v2", the path
// as text with invalid UTF-8 replaced. Fails with the system error when the
// file's metadata cannot be read (symbolic links are followed).
[[nodiscard]] Result<std::string> word_index_stamp(const std::filesystem::path& bible);

// An open read-write connection to the up-to-date word index of the Bible
// module file `bible`, kept in `cache` (created with its parents when
// missing). An index whose stored stamp equals the Bible's current stamp is
// reused without opening the Bible; any other file (missing, damaged,
// foreign, stale) is rebuilt from the Bible: every verse's markup is checked
// as stored markup, and every white-space separated token of each `w`
// element's `strong` attribute becomes one row (number in its normal form,
// book, chapter, verse, part, the element's text as form, its `lemma`
// attribute or "" as lemma), in the order the verses table yields its rows
// and in document order within a verse. The new file is written under a
// temporary name and renamed over the index only when complete.
// Fails with the system error (cache folder, Bible file metadata, rename),
// the module reader's error (the Bible no longer opens), the validator's or
// XML reader's sentence for a verse, or SQLite's error; the previous index
// file, if any, is then left as it was and no temporary file remains.
// The connection belongs to the caller.
[[nodiscard]] Result<sqlite::Connection> strong_index(const std::filesystem::path& bible,
                                                      const std::filesystem::path& cache);

}  // namespace study
