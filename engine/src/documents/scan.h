// The parts of one pass over the library (Index::scan, documents/index.h).
//
// A pass:
//   1. reads the options; a paused library ends the pass at once;
//   2. finds the library's files: every regular file under the library
//      folders and the copies folder (discover), the single files (a
//      missing one is a problem, "File is missing") and the visible
//      built-ins;
//   3. visits them in byte order of their path text. Before each one the
//      options are compared with the pass's (a change ends the pass, with
//      success); the file's change stamp is compared with the stored one,
//      and only a new or changed file is read: through the reader child
//      when its kind is chosen (or it is a README or a built-in), else it
//      gets the status "Could not read: Not supported or excluded file
//      kind: {kind}". A file that changed while it was read is left for a
//      later pass; otherwise its row, pages, full-text rows, vocabulary and
//      mentions replace the old ones in one transaction, and its page cache
//      goes;
//   4. drops, in one transaction, the stored documents that were not found
//      and lie under no problem path, and records every problem: stamp
//      "unavailable", status "Could not read folder or file: {message}";
//      a document under an unreadable folder keeps its pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/records.h"
#include "error/error.h"
#include "sqlite/database.h"

namespace documents {

// The longest piece of a page's text handed to the tokeniser at once.
inline constexpr std::size_t piece_limit = 1 << 20;

// The stamp of a file that could not be examined.
inline constexpr std::string_view unavailable = "unavailable";
// The stamp part of a file whose file system gives no modification time.
inline constexpr std::string_view undated = "undated";

inline constexpr std::string_view ready = "Ready";
inline constexpr std::string_view could_not_read = "Could not read: ";
inline constexpr std::string_view could_not_read_source =
    "Could not read folder or file: ";
inline constexpr std::string_view file_missing = "File is missing";
inline constexpr std::string_view excluded_kind =
    "Not supported or excluded file kind: {}";

// What examining a file gives: its size and modification time (seconds and
// nanoseconds since 1970, nanoseconds from 0 to 999,999,999), following
// links.
struct Examined {
  std::uint64_t size = 0;
  std::optional<std::pair<std::int64_t, std::uint32_t>> modified;

  bool operator==(const Examined&) const = default;
};

// Examines the file at `path` (following links). Fails with the system's
// error.
[[nodiscard]] Result<Examined> examine(const std::filesystem::path& path);

// A distance in time as the stamp writes it: whole seconds, then, unless the
// nanoseconds are 0, a point and the nine-digit nanoseconds without
// trailing zeros, then "s" ("1.25s"); below one second in the largest of
// "ms", "µs" and "ns" that gives a whole part of at least 1 ("500ms",
// "1.5µs", "0ns").
std::string duration_text(std::uint64_t seconds, std::uint32_t nanoseconds);

// The change stamp: the size, ":", and the modification time as
// duration_text of its distance from 1970 ("-" before it for a time before
// 1970), or "undated". "1000:1.25s", "1000:-1.5s".
std::string stamp(const Examined& examined);

// The found set (path texts, in byte order) and the problems (path, message)
// of one pass, in the order met.
struct Found {
  std::set<std::string> paths;
  std::vector<std::pair<std::filesystem::path, std::string>> problems;
};

// Adds every regular file under `folder` (followed when it is itself a
// link) to `found.paths` and every failure to examine a folder or an entry
// to `found.problems`. Links inside are skipped, and so are entries named
// ".partial-…" (copies being made), sockets, pipes and devices; hidden
// names are walked like others. A folder that is its own ancestor (a bind
// mount of a parent) is not walked again. Never fails.
void discover(const std::filesystem::path& folder, Found& found);

// The next piece of `text` from `from`: at most `limit` bytes, cut just
// before a separator character (search::separates) so that no word is
// split; a run longer than the limit without one stays whole. Gives the
// piece's end; `from` at the end gives `from`. Requires: valid UTF-8.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t limit);

// Every piece of `text` under `limit`, in order.
std::vector<std::string_view> pieces(std::string_view text, std::size_t limit);

// Stores one document: removes its old rows, then writes its documents row
// and, for each page in order, its pages row, its full-text row (the folded
// and exact tokens, each row under the rowid of its pages row), the new
// vocabulary and its mentions, in one IMMEDIATE transaction. On failure
// nothing changes.
[[nodiscard]] Result<void> store(sqlite::Connection& connection, std::string_view path,
                                 std::string_view stamp, std::string_view status,
                                 const std::vector<Page>& pages);

}  // namespace documents
