// The backups of the notes store: whole-database copies in the backup
// folder, the daily copy with its clean-up, the preview of a copy and the
// restore that merges one back.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file/durable.h"
#include "notes/clean_html.h"
#include "notes/notes.h"
#include "notes/notes_internal.h"
#include "sqlite/transaction.h"
#include "text/number.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace notes {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view backup_prefix = "orvane-";
constexpr std::string_view backup_suffix = ".sqlite";
constexpr std::string_view temporary_prefix = ".tmp";
constexpr std::uint64_t milliseconds_per_day = 86'400'000;

// A preview reads the notes of a copy on up to this many threads, each
// taking at least this many notes.
constexpr std::size_t max_preview_workers = 8;
constexpr std::size_t notes_per_worker = 128;

// The files SQLite may make beside a database while it is open.
constexpr std::string_view companion_suffixes[] = {"-journal", "-wal", "-shm"};

bool is_backup_kind(std::string_view kind) {
  return kind == daily_backup || kind == manual_backup || kind == before_restore_backup;
}

// The name fields of a backup: what lies between its first and second "-"
// (the creation stamp) and everything after the second "-".
struct NameFields {
  std::string_view stamp;
  std::string_view rest;
};

NameFields name_fields(std::string_view name) {
  const std::size_t first = name.find('-');
  if (first == std::string_view::npos) return {};
  const std::size_t second = name.find('-', first + 1);
  if (second == std::string_view::npos) return {name.substr(first + 1), {}};
  return {name.substr(first + 1, second - first - 1), name.substr(second + 1)};
}

// The creation instant a backup's name carries, in milliseconds; nothing
// when its field is not a number.
std::optional<std::uint64_t> stamp_of(const fs::path& backup) {
  const auto stamp = text::parse_u64(name_fields(backup.filename().native()).stamp);
  if (!stamp) return std::nullopt;
  return *stamp;
}

// Whether the backup's name says it is a daily copy. Only those are cleaned
// up: a copy the user asked for, or one made before a restore, stays until
// the user removes it.
bool is_daily_copy(const fs::path& backup) {
  return name_fields(backup.filename().native()).rest.starts_with("daily-");
}

bool is_listed_name(std::string_view name) {
  return text::is_valid_utf8(name) && name.starts_with(backup_prefix) &&
         name.ends_with(backup_suffix);
}

// The temporary file of a backup being made, and the journal files SQLite
// may leave beside it when a step fails; all removed unless kept.
class PendingCopy {
 public:
  explicit PendingCopy(file::TemporaryFile file) : file_(std::move(file)) {}
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy() {
    if (kept_) return;
    for (const std::string_view suffix : companion_suffixes) {
      std::error_code ignored;
      fs::remove(fs::path(file_.path().native() + std::string(suffix)), ignored);
    }
  }
  const fs::path& path() const { return file_.path(); }
  void keep() {
    kept_ = true;
    file_.keep();
  }

 private:
  file::TemporaryFile file_;
  bool kept_ = false;
};

// Copies `source` into the empty file `target` and leaves it one
// self-contained file in rollback-journal mode.
Result<void> write_copy(sqlite::Connection& source, const fs::path& target) {
  {
    sqlite::Connection copy = TRY(sqlite::Connection::open_read_write(target, false));
    // The copy is worthless until it is flushed and renamed below, so its
    // own commits need not wait for the disk.
    TRY(copy.execute("PRAGMA synchronous=OFF"));
    TRY(sqlite::copy_database(source, copy));
    TRY(copy.close());
  }
  // The copied header still names the write-ahead log of the live file;
  // switching the copy back to a rollback journal makes it one file.
  sqlite::Connection copy = TRY(sqlite::Connection::open_read_write(target, false));
  TRY(copy.execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"));
  return copy.close();
}

// Opens a listed copy read-only, immutable and restricted, and checks that
// it passes SQLite's integrity check.
Result<sqlite::Connection> open_copy(const fs::path& path) {
  sqlite::Connection copy = TRY(sqlite::open_restricted_immutable(path));
  // The restricted cache is sized for outside files read a little at a
  // time; the check reads every page of the copy, and with room for up to
  // 128 MiB of them the notes are then read without going back to the file.
  TRY(copy.execute("PRAGMA cache_size=-131072"));
  sqlite::Statement check = TRY(copy.prepare("PRAGMA integrity_check"));
  TRY(check.step_row());
  const std::string_view first = TRY(check.text(0));
  if (first != "ok") return fail(std::string(first));
  return copy;
}

Result<void> check_version(sqlite::Connection& db) {
  sqlite::Statement statement = TRY(db.prepare("PRAGMA user_version"));
  TRY(statement.step_row());
  const std::int64_t version = TRY(statement.int64(0));
  if (version != 1 && version != 2) return fail("Unsupported notes backup version");
  return {};
}

// A copy whose "items" is a view could make its rows up without end; only a
// table of the store's own is read.
Result<void> check_items_table(sqlite::Connection& db) {
  sqlite::Statement statement =
      TRY(db.prepare("SELECT type FROM sqlite_master WHERE name='items'"));
  if (!TRY(statement.step()) || TRY(statement.text(0)) != "table") {
    return fail("Backup is damaged");
  }
  return {};
}

// A note read from a copy, held to what a save would store: the copy is a
// file from disk and may have been made or changed by anything.
Result<Item> stored_note(std::string_view body) {
  Item item = TRY(item_from_text(body));
  TRY(check_record(item));
  // A restore raises every revision by one, and the store keeps revisions
  // as SQLite integers: a copy claiming more is not one the store made.
  if (item.revision >= static_cast<std::uint64_t>(INT64_MAX)) {
    return fail("Backup is damaged");
  }
  item.html = clean_html(item.html);
  // As a save would refuse it.
  if (item.html.size() > max_html_bytes) return fail("Note is too large");
  return item;
}

// Reads every body, checking and cleaning those the store does not hold, in
// parallel when there are many: cleaning HTML is most of a preview's time,
// and each note is cleaned on its own. The result is that of reading the
// bodies in order: the notes, or the failure of the first body that fails.
Result<std::vector<Item>> stored_notes(const std::vector<Body>& bodies) {
  std::vector<std::optional<Result<Item>>> results(bodies.size());
  const auto read_range = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      try {
        results[i] = bodies[i].stored ? item_from_text(bodies[i].text)
                                      : stored_note(bodies[i].text);
      } catch (const std::exception&) {  // the JSON library's allocation failures
        results[i] = fail("Out of memory while reading the backup");
      }
      if (!*results[i]) return;  // later bodies of the range no longer matter
    }
  };

  const std::size_t ranges = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), max_preview_workers,
       (bodies.size() + notes_per_worker - 1) / notes_per_worker});
  const auto range_begin = [&](std::size_t range) {
    return bodies.size() * range / std::max<std::size_t>(ranges, 1);
  };
  // The first range is the caller's; each other one gets a thread, and
  // should none be had, the caller reads what is left itself.
  std::vector<std::jthread> threads;
  std::size_t next = 1;
  try {
    for (; next < ranges; ++next) {
      threads.emplace_back(read_range, range_begin(next), range_begin(next + 1));
    }
  } catch (const std::system_error&) {
  }
  read_range(0, range_begin(1));
  for (std::size_t range = next; range < ranges; ++range) {
    read_range(range_begin(range), range_begin(range + 1));
  }
  threads.clear();  // joins

  std::vector<Item> items;
  items.reserve(bodies.size());
  for (std::optional<Result<Item>>& result : results) {
    if (!*result) return fail(std::move(*result).error());
    items.push_back(*std::move(*result));
  }
  return items;
}

}  // namespace

Result<fs::path> Notes::backup_folder() {
  TRY(usable());
  auto statement =
      TRY(db_->cached("SELECT value FROM preferences WHERE key='backup-folder'"));
  if (TRY(statement->step())) return fs::path(TRY(statement->string(0)));
  return path_.parent_path() / "backups";
}

Result<void> Notes::set_backup_folder(const fs::path& folder) {
  TRY(usable());
  if (!folder.is_absolute()) return fail("Choose an absolute folder path");
  TRY(file::create_folders(folder));
  auto statement =
      TRY(db_->cached("INSERT OR REPLACE INTO preferences VALUES('backup-folder',?)"));
  statement->bind(1, text::to_valid_utf8(folder.native()));
  return statement->run();
}

Result<fs::path> Notes::backup(std::string_view kind) {
  TRY(usable());
  if (!is_backup_kind(kind)) return fail("Invalid backup kind");
  const fs::path folder = TRY(backup_folder());
  TRY(file::create_folders(folder));
  const fs::path target = folder / fmt::format("{}{}-{}-{}{}", backup_prefix, clock_(),
                                               kind, uuid::random_uuid(), backup_suffix);

  PendingCopy copy(TRY(file::TemporaryFile::create(folder, temporary_prefix)));
  TRY(write_copy(*db_, copy.path()));
  TRY(file::sync_file(copy.path()));
  TRY(file::rename_over(copy.path(), target));
  copy.keep();
  // Renamed, the copy is a backup even if flushing the folder fails: it is
  // complete, only its name might not survive a power cut.
  TRY(file::sync_folder(folder));
  return target;
}

Result<std::vector<fs::path>> Notes::backups() {
  TRY(usable());
  const fs::path folder = TRY(backup_folder());
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    if (!error && fs::exists(folder, error)) {
      // A file where the folder should be: reading it as a folder fails.
      return fail(Error::from_errno(ENOTDIR));
    }
    return std::vector<fs::path>{};
  }
  std::vector<fs::path> found;
  fs::directory_iterator entries(folder, error);
  if (error) return fail(Error::from_errno(error.value()));
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return fail(Error::from_errno(error.value()));
    const fs::path& path = entries->path();
    if (!is_listed_name(path.filename().native())) continue;
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) continue;  // links followed
    found.push_back(path);
  }
  if (error) return fail(Error::from_errno(error.value()));
  std::sort(found.begin(), found.end());
  std::reverse(found.begin(), found.end());
  return found;
}

Result<void> Notes::daily() {
  TRY(usable());
  const std::uint64_t today = clock_() / milliseconds_per_day;
  const std::vector<fs::path> listed = TRY(backups());
  const bool made_today =
      std::any_of(listed.begin(), listed.end(), [&](const fs::path& p) {
        const auto stamp = stamp_of(p);
        return stamp && *stamp / milliseconds_per_day == today;
      });
  if (!made_today) TRY(backup(daily_backup));

  for (const fs::path& listed_backup : listed) {
    const auto stamp = stamp_of(listed_backup);
    if (!stamp || !is_daily_copy(listed_backup)) continue;
    const std::uint64_t day = *stamp / milliseconds_per_day;
    const std::uint64_t age = day > today ? 0 : today - day;
    if (age < daily_backup_days_kept) continue;
    std::error_code error;
    if (!fs::remove(listed_backup, error) && error) {
      return fail(Error::from_errno(error.value()));
    }
  }
  return {};
}

Result<std::vector<Item>> Notes::preview(const fs::path& path) {
  TRY(usable());
  const std::vector<fs::path> listed = TRY(backups());
  if (std::find(listed.begin(), listed.end(), path) == listed.end()) {
    return fail("Choose a listed backup");
  }
  // The file is listed, so it is there: whatever keeps it from being read
  // as a sound database means the copy is damaged.
  auto opened = open_copy(path);
  if (!opened) return fail(std::move(opened).error().context("Backup is damaged"));
  sqlite::Connection copy = *std::move(opened);
  TRY(check_version(copy));
  TRY(check_items_table(copy));

  // One read transaction on the store: a consistent view of its notes, and
  // no transaction to begin for each note looked up. It only reads, so it
  // ends rolled back.
  std::vector<Body> bodies;
  {
    const sqlite::Transaction view = TRY(sqlite::Transaction::begin(*db_));
    bodies = TRY(read_bodies(copy));
  }
  return stored_notes(bodies);
}

// The bodies of a copy's notes, each marked when the store holds that very
// text under the same id: such a note is one of the store's own, checked
// and cleaned when it was written, and needs neither again.
Result<std::vector<Body>> Notes::read_bodies(sqlite::Connection& copy) {
  std::vector<Body> bodies;
  sqlite::Statement rows = TRY(copy.prepare("SELECT id,body FROM items"));
  auto stored = TRY(db_->cached("SELECT body FROM items WHERE id=?1"));
  while (TRY(rows.step())) {
    Body body{TRY(rows.string(1)), false};
    // An id that is not text is only a key that finds nothing here.
    if (const auto id = rows.text(0)) {
      stored->reset();
      stored->bind(1, *id);
      body.stored = TRY(stored->step()) && TRY(stored->text(0)) == body.text;
    }
    bodies.push_back(std::move(body));
  }
  return bodies;
}

Result<fs::path> Notes::restore(const fs::path& path) {
  TRY(usable());
  std::vector<Item> backup_notes = TRY(preview(path));
  fs::path before = TRY(backup(before_restore_backup));
  sqlite::Transaction transaction =
      TRY(sqlite::Transaction::begin(*db_, sqlite::Transaction::Mode::immediate));
  TRY(merge(std::move(backup_notes)));
  TRY(transaction.commit());
  return before;
}

// The part of a restore inside its transaction, which the caller commits.
Result<void> Notes::merge(std::vector<Item> backup_notes) {
  std::vector<Item> notes;
  {
    auto statement = TRY(db_->cached("SELECT body FROM items"));
    while (TRY(statement->step()))
      notes.push_back(TRY(item_from_text(TRY(statement->text(0)))));
  }
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(notes.size() + backup_notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    notes[i].deleted = true;
    position.emplace(notes[i].id, i);
  }
  // A note of the copy replaces the stored one whole, deleted flag included,
  // but its revision never goes back: a window still holding the stored
  // revision must not be able to save over the restored note.
  for (Item& note : backup_notes) {
    const auto [found, added] = position.emplace(note.id, notes.size());
    if (added) {
      notes.push_back(std::move(note));
      continue;
    }
    Item& current = notes[found->second];
    const std::uint64_t revision = std::max(note.revision, current.revision);
    current = std::move(note);
    current.revision = revision;
  }

  const std::uint64_t now = clock_();
  auto write = TRY(db_->cached(replace_row));
  for (Item& note : notes) {
    note.revision += 1;
    note.changed = now;
    write->reset();
    write->bind(1, note.id);
    write->bind(2, static_cast<std::int64_t>(note.revision));
    write->bind(3, body_text(note));
    TRY(write->run());
  }
  return {};
}

}  // namespace notes
