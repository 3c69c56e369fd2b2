// module::write, the only way a module file is made, and
// module::record_download, which notes a downloaded module's origin in its
// file.
//
// The module file is one SQLite database, format version 1:
//   module      one row: format_version, then the thirteen Metadata fields
//   resources   key, the resource as compact JSON
//   warnings    ordinal, message
//   books       code, position, name
//   verses      book, chapter, verse, part, end_verse, markup, paragraph
//   notes       book, chapter, verse, part, ordinal, marker, kind, markup
//   headings    book, chapter, verse, part, ordinal, markup
//   entries     key, sort_key, strong, markup
//   commentary  id, book, chapter, verse, end_book, end_chapter, end_verse, markup
//   search      an FTS5 table: category, key, plain text of each verse,
//               entry and commentary row
// lying at (modules root)/(folder of its kind)/(id).(kind).
//
// Calls share no state: each opens its own connection, and writes of
// different modules may run on different threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "module/module.h"

namespace module {

// The format version this program writes and reads.
inline constexpr std::uint32_t format_version = 1;

// The name every temporary module file begins with, and how long one must
// have been left alone, unlocked, to count as left by a writer that died.
inline constexpr std::string_view temporary_prefix = ".import-";
inline constexpr std::chrono::seconds stale_temporary_age{60};

// Writes `module` as the file (root)/(folder of its kind)/(id).(kind) and
// returns that path. The metadata, every book code ("Invalid book code: {}"),
// every stored markup and every resource are checked, and the file passes
// SQLite's integrity checks, before it gets its name: it is written as a
// uniquely named temporary file ".import-…" in the kind's folder (created
// with its parents when missing), flushed to disk, renamed over the final
// name (replacing a file of that name: callers that must not replace an
// installed module choose an unused id) and the folder is flushed. On any
// failure before the rename the temporary file is removed and nothing under
// the final name changes; only a failed flush of the folder is reported
// with the new file already in place. The temporary file is locked while it
// is written, so that a writer's file is never taken for one a killed
// writer left; those are removed from the kind's folder before the write
// (file::remove_stale_temporaries).
[[nodiscard]] Result<std::filesystem::path> write(const std::filesystem::path& root,
                                                  const Module& module);

// What a producer that makes stored markup by construction (every text it
// writes passes the stored-markup check) knows of the verses it hands over:
// `plain[i]` is markup::plain of `module.verses[i].markup`, made while the
// markup was made.
struct ProducedVerses {
  std::vector<std::string> plain;
};

// write(root, module) for a module whose verses come from such a producer:
// each verse's markup, notes and headings are stored as given, without the
// stored-markup check and the parse that write() makes of each, and the
// search table takes the verse's line from `produced`. Everything else (the
// metadata, book codes, resources, entries, commentary, the integrity
// checks, the file's placement) is done as write() does it. The texts must
// still be valid UTF-8 (SQLite refuses them otherwise). Fails with
// "Produced verses do not match the module" when `produced` has not one
// line for each verse.
[[nodiscard]] Result<std::filesystem::path> write_produced(
    const std::filesystem::path& root, const Module& module,
    const ProducedVerses& produced);

// One run of verses for write_streamed, with their plain lines as
// ProducedVerses has them: `plain[i]` is markup::plain of `verses[i].markup`.
struct VerseRun {
  std::vector<Verse> verses;
  std::vector<std::string> plain;
  // Set by check_texts: every text of the run is valid UTF-8, so the
  // writer stores them without checking them again.
  bool checked = false;
};

// Checks every text of `run` that write_streamed stores (keys, markup,
// plain lines, notes and headings) for valid UTF-8, so that a producer can
// do it on its own thread: fails with sqlite::invalid_text_to_store, else
// marks the run checked.
[[nodiscard]] Result<void> check_texts(VerseRun& run);

// Fills `run` (given empty) with the next verses in order; left empty, it
// ends them. A failure ends the write with that failure.
using NextVerses = std::function<Result<void>(VerseRun& run)>;

// Takes each run back once it is stored and no longer needed, so that a
// producer can free it on its own thread rather than the writing one.
using SpentVerses = std::function<void(VerseRun&& run)>;

// write_produced(root, module, produced) for a module whose verses arrive in
// runs while the file is written, so that a producer can make them on
// another thread as they are stored: the metadata, resources, warnings and
// books of `head` (its verses, entries and commentary are not read), then
// every run `next` gives, stored as write_produced stores its verses, then
// the entries and commentary of `tail`, which are read only after `next`
// has ended the verses (a producer may fill them until then). The file is
// the one write_produced makes of the same module; any failure, `next`'s
// included, leaves nothing under the final name and removes the temporary
// file. A run whose plain lines do not match its verses fails with
// "Produced verses do not match the module". Each run stored goes to
// `spent` when there is one, else it is freed here.
[[nodiscard]] Result<std::filesystem::path> write_streamed(
    const std::filesystem::path& root, const Module& head, const NextVerses& next,
    const Module& tail, const SpentVerses& spent = nullptr);

// Records where a downloaded module came from, in its file (which must
// exist; it is never created): a line feed and `provenance` are appended to
// the stored source and the import time becomes `imported_at`. The file is
// read with schema trust off; a file carrying triggers or views is refused
// untouched ("The downloaded book holds triggers or views that a module
// never has. Nothing was installed"). The change is one transaction that is
// kept only when exactly one metadata row changed ("The downloaded book has
// no metadata row", with SQLite's error as its cause when the update itself
// failed) and the file then passes SQLite's integrity check ("Module
// integrity check failed: {}"); otherwise the file is left as it was.
// An empty provenance, or one holding a NUL character, fails with "Download
// provenance is required" before the file is opened.
[[nodiscard]] Result<void> record_download(const std::filesystem::path& path,
                                           std::string_view provenance,
                                           std::uint64_t imported_at);

}  // namespace module
