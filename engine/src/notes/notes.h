// Notes: the store of the user's personal notes, one SQLite database file
// "modules/notes/personal.sqlite" under the data folder. Each note is one row
// holding its compact JSON body and, computed by SQLite from it, its summary
// (the body without "html" and "document"). Saves run under an optimistic
// revision check, so a window saving from a stale copy is refused instead of
// overwriting a newer note. Rows are never deleted: a note is deleted by
// saving it with `deleted` true.
//
// Beside the notes the store keeps whole-database copies in a backup folder
// (one a day, the user's own, and one before every restore), shows what a
// copy holds, merges a copy back, and imports the topics of e-Sword topic
// files.
//
// Thread safety: a Notes value holds one SQLite connection opened without
// SQLite's own mutex. It is not safe for concurrent use: the program keeps
// the one store behind one mutex and every caller holds that mutex for the
// whole of each operation (any thread may hold it; the operations are plain
// blocking calls, suited to a worker thread; a preview reads a large copy's
// notes on a few short-lived threads of its own, which touch nothing of the
// store). Only this process's own use is
// serialised that way; other processes that open the file are waited for up
// to 5 seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "notes/item.h"
#include "notes/note_text.h"
#include "sqlite/database.h"

namespace notes {

struct Body;

// Limits on what one save may hold, checked on the text as received and the
// html again as cleaned (cleaning can lengthen it: every link gains its
// rel attribute and its end tag).
inline constexpr std::size_t max_html_bytes = 16'777'215;      // under 16 MiB
inline constexpr std::size_t max_document_bytes = 25'165'823;  // under 24 MiB

// The format version kept in the file's user_version. Version 1 files have
// no summary column; 0 is a new file.
inline constexpr std::uint32_t notes_format_version = 2;

// The three kinds of backup, the second field of a backup's file name.
inline constexpr std::string_view daily_backup = "daily";
inline constexpr std::string_view manual_backup = "manual";
inline constexpr std::string_view before_restore_backup = "before-restore";

// Backups of this many days or more are removed by the daily clean-up, if
// they are daily copies.
inline constexpr std::uint64_t daily_backup_days_kept = 30;

// The folder the topic import files its notes in.
inline constexpr std::string_view imported_topics_folder = "Imported e-Sword topics";

// What every operation of a store that could not be opened answers, before
// the reason: the program runs without notes then, and the file is left as
// it was for the user to look at.
inline constexpr std::string_view notes_unavailable =
    "The notes file could not be opened and was kept as it was";

// The reason a store that fails the database's integrity check gives.
inline constexpr std::string_view notes_damaged = "The notes file is damaged";

// The store's clock: milliseconds since 1970-01-01 00:00 UTC (0 before
// 1970). It stamps saves, backups, restores and imports.
using Clock = std::function<std::uint64_t()>;

// The system clock in that form.
std::uint64_t system_milliseconds();

// What one topic import did: notes written, and topics left out because
// their note would exceed the size limits of a save.
struct TopicImport {
  std::uint64_t inserted = 0;
  std::uint64_t skipped = 0;
};

class Notes {
 public:
  // Opens, or creates, "modules/notes/personal.sqlite" under `data_folder`
  // (making the folders when missing) and brings it to the current format:
  // WAL journal, full synchronous commits, the two tables, user_version 2; a
  // version 1 file gains its summary column, filled for every row, in one
  // transaction. A file of a newer format fails with "Notes were created by
  // a newer program", one that fails SQLite's integrity check (a damaged
  // page or index) with notes_damaged, each before anything is written to
  // it. Other failures carry the operating system's or SQLite's
  // description; a failed open leaves the file as it was.
  // `clock` stamps every write of the store (tests give their own).
  [[nodiscard]] static Result<Notes> open(const std::filesystem::path& data_folder,
                                          Clock clock = system_milliseconds);

  // A store that could not be opened, for the program to run without notes:
  // every operation below fails with one sentence, notes_unavailable and
  // `reason`, and nothing touches the file. `data_folder` gives the path.
  static Notes unavailable(const std::filesystem::path& data_folder, const Error& reason);

  // Whether the store was opened (not made by unavailable()).
  bool available() const { return db_.has_value(); }

  // Fails with the sentence of an unavailable store; nothing otherwise.
  [[nodiscard]] Result<void> usable() const;

  Notes(Notes&&) noexcept = default;
  Notes& operator=(Notes&&) noexcept = default;
  ~Notes() = default;

  // The database file's path.
  const std::filesystem::path& path() const { return path_; }

  // The stored note `id`, deleted or not; "Query returned no rows" when there
  // is none, or the reader's message when its body no longer parses.
  [[nodiscard]] Result<Item> get(std::string_view id);

  // Every stored note with its full body, deleted ones included, in ascending
  // byte order of ids. A body that no longer reads as a note is left out and
  // left as it is, and reported on standard error with its id (one line:
  // "Note {id} could not be read and was left out: {reason}"), so one broken
  // note never hides the others.
  [[nodiscard]] Result<std::vector<Item>> list();

  // The notes `accepts` takes, at most `limit` of them, each with its full
  // body, in ascending byte order of ids; the walk stops at the last one
  // needed. Each body is first read for its searched fields alone
  // (NoteTextScanner, or the general reader when that gives nothing); a
  // note taken there is read in full and tested again on that reading, so
  // the answer is what list and the same test would give. A body that the
  // general reader meets and cannot read is left out and reported as list
  // reports it.
  [[nodiscard]] Result<std::vector<Item>> find(
      const std::function<bool(const NoteText&)>& accepts, std::size_t limit);

  // As list, but each note read from its summary: html empty, document null.
  [[nodiscard]] Result<std::vector<Item>> summaries();

  // Checks, cleans and stores one note and returns it as stored. In order:
  // "Invalid note identity" (id not a UUID), "Unknown note kind", "Invalid
  // editor document" (document not an object whose "type" is "doc"), "Note
  // is too large" (html or the document's compact text over its limit); then
  // the html is replaced by clean_html of it (whose length must be within
  // the limit too, else "Note is too large"), and in one transaction the
  // stored revision must equal `item.revision` (0 for a note never stored),
  // else "This note changed in another window. Keep this text and reopen the
  // saved note before merging."; a stored note must keep its kind, scheme and
  // passage, else "A note's identity and original passage cannot change".
  // The stored note gets revision + 1 and `changed` set to now (milliseconds
  // since 1970); every other field is stored as received. On any failure
  // nothing is written.
  [[nodiscard]] Result<Item> save(Item item);

  // ---- Backups (backups.cpp) ----
  //
  // A backup is a whole copy of the database, "orvane-{ms}-{kind}-{uuid}.sqlite"
  // in the backup folder: made at the clock's millisecond, of one of the
  // three kinds, with a fresh random UUID. Copies are self-contained
  // (rollback journal, no write-ahead log) and readable by the owner only.

  // The folder stored by set_backup_folder, unchanged (it need not exist);
  // by default "backups" beside the database file.
  [[nodiscard]] Result<std::filesystem::path> backup_folder();

  // Creates `folder` with its parents and keeps it as the backup folder.
  // Fails with "Choose an absolute folder path" (creating and storing
  // nothing) unless the path is absolute; bytes that are not UTF-8 are stored
  // as U+FFFD. Backups already made stay where they are.
  [[nodiscard]] Result<void> set_backup_folder(const std::filesystem::path& folder);

  // Copies the database into a new backup of `kind` (daily_backup,
  // manual_backup or before_restore_backup, else "Invalid backup kind",
  // touching nothing) and returns its path. The copy is written to a
  // temporary file of the backup folder, flushed, renamed and the folder
  // flushed, so a failure (a full disk, say) leaves no file under a backup
  // name and the database untouched.
  [[nodiscard]] Result<std::filesystem::path> backup(std::string_view kind);

  // The backups in the backup folder, newest first (descending file-name
  // order): regular files named "orvane-*.sqlite" in valid UTF-8. A folder
  // that does not exist or cannot be looked at has none; a folder that
  // cannot be read through fails with the system's error.
  [[nodiscard]] Result<std::vector<std::filesystem::path>> backups();

  // The daily backup and its clean-up: makes a daily backup unless a backup
  // of any kind was made on this UTC day, then deletes the daily copies
  // that are daily_backup_days_kept days old or more. The user's own
  // backups and the copies made before a restore are never deleted here,
  // nor is a file whose name carries no time. The first failure stops and
  // is returned; what was done before it stays done.
  [[nodiscard]] Result<void> daily();

  // The notes of the listed backup `path` (any other path fails with
  // "Choose a listed backup"), in the copy's own row order, deleted ones
  // included. The copy is opened read-only, immutable and restricted, and
  // never changed. A copy that fails SQLite's integrity check, or cannot be
  // checked, fails with "Backup is damaged"; one of another format version
  // with "Unsupported notes backup version"; every note must pass the
  // checks of a save (else that check's sentence), and its html comes back
  // cleaned as a save would store it.
  [[nodiscard]] Result<std::vector<Item>> preview(const std::filesystem::path& path);

  // Merges the listed backup `path` back: its notes, as preview reads them,
  // replace the stored ones of the same id, every other stored note is kept
  // but deleted, and every note gets a revision above both its stored one
  // and the copy's, and the restore instant as its change time. A backup of
  // the current notes is made first (before_restore_backup) and its path is
  // returned. All or nothing: a failed preview changes nothing and makes no
  // backup; a later failure leaves the notes as they were and that backup
  // in place.
  [[nodiscard]] Result<std::filesystem::path> restore(const std::filesystem::path& path);

  // ---- Topic import (topics.cpp) ----

  // Imports the topics of the e-Sword topic-notes file `path` (extension
  // "topx" in any letter case, else "Only verified unlocked topic notes
  // (.topx) are supported. Study notes, journal, bookmarks and highlight
  // schemas are not yet confirmed.") as notes of kind "topic" in the folder
  // imported_topics_folder, one per row of its Topics table. Each note's id
  // is the name-based UUID of the file's canonical path and the topic's row
  // id, so importing the same file again adds nothing; a note already stored
  // under that id, live or deleted, is never overwritten. The file is opened
  // read-only and restricted; a file of the other program that is locked
  // fails with "Locked e-Sword files are not imported" before any topic is
  // read. A topic whose note would exceed the size limits of a save is left
  // out and counted. All or nothing: any other failure (a file that is not a
  // topics database, a value that is not text) writes nothing.
  [[nodiscard]] Result<TopicImport> import_topics(const std::filesystem::path& path);

 private:
  Notes(std::filesystem::path path, std::optional<sqlite::Connection> db, Clock clock)
      : path_(std::move(path)), db_(std::move(db)), clock_(std::move(clock)) {}

  [[nodiscard]] Result<std::vector<Item>> read_all(std::string_view query);
  // `document` is the compact text of item.document with sorted members.
  [[nodiscard]] Result<Item> store(Item item, std::string_view document);
  [[nodiscard]] Result<std::vector<Body>> read_bodies(sqlite::Connection& copy);
  [[nodiscard]] Result<void> merge(std::vector<Item> backup);
  [[nodiscard]] Result<std::uint64_t> insert_topics(sqlite::Statement& topics,
                                                    std::string_view canonical,
                                                    std::uint64_t& skipped);

  std::filesystem::path path_;            // the database file
  std::optional<sqlite::Connection> db_;  // the one connection; none: unavailable
  std::optional<Error> unavailable_;      // what an unavailable store answers
  Clock clock_;                           // stamps every write
};

}  // namespace notes
