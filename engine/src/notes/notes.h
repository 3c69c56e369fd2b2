// Notes: the store of the user's personal notes, one SQLite database file
// "modules/notes/personal.sqlite" under the data folder. Each note is one row
// holding its compact JSON body and, computed by SQLite from it, its summary
// (the body without "html" and "document"). Saves run under an optimistic
// revision check, so a window saving from a stale copy is refused instead of
// overwriting a newer note. Rows are never deleted: a note is deleted by
// saving it with `deleted` true.
//
// Thread safety: a Notes value holds one SQLite connection opened without
// SQLite's own mutex. It is not safe for concurrent use: the program keeps
// the one store behind one mutex and every caller holds that mutex for the
// whole of each operation (any thread may hold it; the operations are plain
// blocking calls, suited to a worker thread). Only this process's own use is
// serialised that way; other processes that open the file are waited for up
// to 5 seconds.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "notes/item.h"
#include "sqlite/database.h"

namespace notes {

// Limits on what one save may hold, checked on the text as received.
inline constexpr std::size_t max_html_bytes = 16'777'215;      // under 16 MiB
inline constexpr std::size_t max_document_bytes = 25'165'823;  // under 24 MiB

// The format version kept in the file's user_version. Version 1 files have
// no summary column; 0 is a new file.
inline constexpr std::uint32_t notes_format_version = 2;

class Notes {
 public:
  // Opens, or creates, "modules/notes/personal.sqlite" under `data_folder`
  // (making the folders when missing) and brings it to the current format:
  // WAL journal, full synchronous commits, the two tables, user_version 2; a
  // version 1 file gains its summary column, filled for every row, in one
  // transaction. A file of a newer format fails with "Notes were created by
  // a newer program" and is left exactly as it was. Other failures carry
  // the operating system's or SQLite's description; a failed open leaves the
  // file as it was.
  [[nodiscard]] static Result<Notes> open(const std::filesystem::path& data_folder);

  Notes(Notes&&) noexcept = default;
  Notes& operator=(Notes&&) noexcept = default;
  ~Notes() = default;

  // The database file's path.
  const std::filesystem::path& path() const { return path_; }

  // The stored note `id`, deleted or not; "Query returned no rows" when there
  // is none, or the reader's message when its body no longer parses.
  [[nodiscard]] Result<Item> get(std::string_view id);

  // Every stored note with its full body, deleted ones included, in ascending
  // byte order of ids. The first body that fails to parse fails the whole
  // list with its message.
  [[nodiscard]] Result<std::vector<Item>> list();

  // As list, but each note read from its summary: html empty, document null.
  [[nodiscard]] Result<std::vector<Item>> summaries();

  // Checks, cleans and stores one note and returns it as stored. In order:
  // "Invalid note identity" (id not a UUID), "Unknown note kind", "Invalid
  // editor document" (document not an object whose "type" is "doc"), "Note
  // is too large" (html or the document's compact text over its limit); then
  // the html is replaced by clean_html of it, and in one transaction the
  // stored revision must equal `item.revision` (0 for a note never stored),
  // else "This note changed in another window. Keep this text and reopen the
  // saved note before merging."; a stored note must keep its kind, scheme and
  // passage, else "A note's identity and original passage cannot change".
  // The stored note gets revision + 1 and `changed` set to now (milliseconds
  // since 1970); every other field is stored as received. On any failure
  // nothing is written.
  [[nodiscard]] Result<Item> save(Item item);

 private:
  Notes(std::filesystem::path path, sqlite::Connection db)
      : path_(std::move(path)), db_(std::move(db)) {}

  [[nodiscard]] Result<std::vector<Item>> read_all(std::string_view query);
  [[nodiscard]] Result<Item> store(Item item);

  std::filesystem::path path_;  // the database file
  sqlite::Connection db_;       // the one connection, for the store's life
};

}  // namespace notes
