#include "notes/notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "error/report.h"
#include "file/durable.h"
#include "json/strict.h"
#include "json/writing.h"
#include "notes/clean_html.h"
#include "notes/notes_internal.h"
#include "sqlite/transaction.h"
#include "text/unicode.h"

namespace notes {
namespace {

constexpr const char* schema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
    "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY, revision INTEGER NOT NULL, "
    "body TEXT NOT NULL, summary TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY,value TEXT NOT NULL);";

// Version 1 files predate the summary column; SQLite fills it from each body.
// Run inside one transaction.
constexpr const char* migrate_from_1 =
    "ALTER TABLE items ADD COLUMN summary TEXT NOT NULL DEFAULT '{}'; "
    "UPDATE items SET summary=json_remove(body,'$.html','$.document'); "
    "PRAGMA user_version=2;";

constexpr std::string_view upsert =
    "INSERT INTO items(id,revision,body,summary) "
    "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document')) "
    "ON CONFLICT(id) DO UPDATE SET revision=excluded.revision,body=excluded.body,"
    "summary=excluded.summary";

constexpr std::string_view stale_revision =
    "This note changed in another window. Keep this text and reopen the saved note "
    "before merging.";
constexpr std::string_view identity_changed =
    "A note's identity and original passage cannot change";

Result<void> check_integrity(sqlite::Connection& db) {
  sqlite::Statement check = TRY(db.prepare("PRAGMA integrity_check(1)"));
  TRY(check.step_row());
  if (TRY(check.text(0)) != "ok") return fail(std::string(notes_damaged));
  return {};
}

Result<std::uint32_t> read_user_version(sqlite::Connection& db) {
  sqlite::Statement statement = TRY(db.prepare("PRAGMA user_version"));
  TRY(statement.step_row());
  return statement.u32(0);
}

// Levels of arrays and objects in `value`, itself included (0 for a scalar).
std::size_t nesting_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const Json& child : *node) pending.emplace_back(&child, level + 1);
  }
  return deepest;
}

}  // namespace

std::uint64_t system_milliseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

namespace {

// check_record but for the size of the document's text, which the caller
// measures.
Result<void> check_record_shape(const Item& item) {
  if (!is_uuid(item.id)) return fail("Invalid note identity");
  if (!is_note_kind(item.kind)) return fail("Unknown note kind");
  const Json& document = item.document;
  const auto type = document.is_object() ? document.find("type") : document.end();
  if (!document.is_object() || type == document.end() || *type != "doc") {
    return fail("Invalid editor document");
  }
  // The stored body holds the document one level down; deeper than the JSON
  // reader goes, the note could be written but never read back.
  if (nesting_depth(document) + 1 > json::max_depth)
    return fail("Invalid editor document");
  if (item.html.size() > max_html_bytes) return fail("Note is too large");
  return {};
}

}  // namespace

Result<void> check_record(const Item& item) {
  TRY(check_record_shape(item));
  if (json::write_compact(item.document).size() > max_document_bytes) {
    return fail("Note is too large");
  }
  return {};
}

Result<Notes> Notes::open(const std::filesystem::path& data_folder, Clock clock) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::absolute(data_folder, error) / "modules" / "notes";
  if (error) return fail(Error::from_errno(error.value()));
  TRY(file::create_folders(folder));
  std::filesystem::path path = folder / "personal.sqlite";

  sqlite::Connection db = TRY(sqlite::Connection::open_serialised(path));
  db.set_busy_timeout(std::chrono::milliseconds(5000));
  // Until the version is known to be ours, closing must not checkpoint a
  // write-ahead log left by another program into the main file: a refused
  // file stays byte for byte as it was.
  TRY(db.set_checkpoint_on_close(false));

  const std::uint32_t version = TRY(read_user_version(db));
  if (version > notes_format_version)
    return fail("Notes were created by a newer program");
  // Nothing may be written into a damaged file. The whole check, not the
  // quick one: only the whole one compares each index with its table (a
  // row missing from the index of ids would let a second row of the same id
  // in), and on the one index this file has it costs about the same.
  TRY(check_integrity(db));
  TRY(db.set_checkpoint_on_close(true));

  TRY(db.execute(schema));
  // Lists read every row, whose summaries lie behind the bodies; a page cache
  // that holds a large collection keeps a repeated list from going back to
  // the file for each row. The cache fills only as far as the file needs.
  TRY(db.execute("PRAGMA cache_size=-32768"));
  if (version == 1) {
    sqlite::Transaction migration = TRY(sqlite::Transaction::begin(db));
    TRY(db.execute(migrate_from_1));
    TRY(migration.commit());
  } else {
    TRY(db.execute("PRAGMA user_version=2;"));
  }
  return Notes(std::move(path), std::optional<sqlite::Connection>(std::move(db)),
               std::move(clock));
}

Notes Notes::unavailable(const std::filesystem::path& data_folder, const Error& reason) {
  Notes notes(data_folder / "modules" / "notes" / "personal.sqlite", std::nullopt,
              system_milliseconds);
  notes.unavailable_ = Error(fmt::format("{}: {}", notes_unavailable, reason.text()));
  return notes;
}

Result<void> Notes::usable() const {
  if (!db_) return fail(*unavailable_);
  return {};
}

Result<Item> Notes::get(std::string_view id) {
  TRY(usable());
  auto statement = TRY(db_->cached("SELECT body FROM items WHERE id=?"));
  statement->bind(1, id);
  TRY(statement->step_row());
  return item_from_text(TRY(statement->text(0)));
}

Result<std::vector<Item>> Notes::list() {
  TRY(usable());
  return read_all("SELECT id,body FROM items ORDER BY id");
}

Result<std::vector<Item>> Notes::summaries() {
  TRY(usable());
  return read_all("SELECT id,summary FROM items ORDER BY id");
}

Result<std::vector<Item>> Notes::read_all(std::string_view query) {
  auto statement = TRY(db_->cached(query));
  std::vector<Item> items;
  while (TRY(statement->step())) {
    auto item = [&]() -> Result<Item> {
      return item_from_text(TRY(statement->text(1)));
    }();
    if (item) {
      items.push_back(std::move(*item));
      continue;
    }
    // Left out and left alone; the id is text the store wrote, but shown
    // repaired should it not be.
    const auto id = statement->text(0);
    report_failure("Note {} could not be read and was left out: {}",
                   id ? text::to_valid_utf8(*id) : std::string("without a readable id"),
                   item.error().text());
  }
  return items;
}

Result<Item> Notes::save(Item item) {
  TRY(usable());
  // The checks of check_record; the document's text, measured for its
  // limit, is the very text the body holds, written once.
  TRY(check_record_shape(item));
  const std::string document = json::write_compact_sorted(item.document);
  if (document.size() > max_document_bytes) return fail("Note is too large");
  // The size limits above apply to the text as received, so that no huge
  // text is cleaned; cleaning happens before the transaction so the
  // database is never held while it runs, and its result is held to the
  // limit too: a note stored over it could never be saved again.
  item.html = clean_html(item.html);
  if (item.html.size() > max_html_bytes) return fail("Note is too large");
  sqlite::Transaction transaction = TRY(sqlite::Transaction::begin(*db_));
  Item stored = TRY(store(std::move(item), document));
  TRY(transaction.commit());
  return stored;
}

// The part of a save inside its transaction, which the caller commits.
Result<Item> Notes::store(Item item, std::string_view document) {
  std::uint64_t revision = 1;
  {
    // Kind, scheme and passage are read from the stored summary, which is
    // written with the body and holds every member but its text and
    // document: a long note's body is not read and parsed only for them.
    auto existing = TRY(db_->cached("SELECT revision,summary FROM items WHERE id=?"));
    existing->bind(1, item.id);
    if (TRY(existing->step())) {
      if (TRY(existing->u64(0)) != item.revision)
        return fail(std::string(stale_revision));
      const Item before = TRY(item_from_text(TRY(existing->text(1))));
      if (before.kind != item.kind || before.scheme != item.scheme ||
          before.passage != item.passage) {
        return fail(std::string(identity_changed));
      }
      revision = item.revision + 1;
    } else if (item.revision != 0) {
      return fail(std::string(stale_revision));
    }
  }
  item.revision = revision;
  item.changed = clock_();
  const std::string body = body_text(item, document);

  {
    auto write = TRY(db_->cached(upsert));
    write->bind(1, item.id);
    write->bind(2, static_cast<std::int64_t>(item.revision));
    write->bind(3, body);
    TRY(write->run());
  }
  return item;
}

}  // namespace notes
