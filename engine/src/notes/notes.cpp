#include "notes/notes.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "notes/clean_html.h"
#include "notes/database_internal.h"

namespace notes {
namespace {

constexpr const char* schema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
    "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY, revision INTEGER NOT NULL, "
    "body TEXT NOT NULL, summary TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY,value TEXT NOT NULL);";

// Version 1 files predate the summary column; SQLite fills it from each body.
constexpr const char* migrate_from_1 =
    "BEGIN; ALTER TABLE items ADD COLUMN summary TEXT NOT NULL DEFAULT '{}'; "
    "UPDATE items SET summary=json_remove(body,'$.html','$.document'); "
    "PRAGMA user_version=2; COMMIT;";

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

std::uint64_t now_milliseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch);
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

Result<std::uint32_t> read_user_version(sqlite3* db) {
  db::Statement statement = TRY(db::Statement::prepare(db, "PRAGMA user_version"));
  if (!TRY(statement.step())) return 0u;
  const std::int64_t version = statement.integer(0);
  if (version < 0 || version > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("Notes database version {} is not a valid version", version));
  }
  return static_cast<std::uint32_t>(version);
}

// The checks a note must pass before any database work, in their order.
Result<void> check_record(const Item& item) {
  if (!is_uuid(item.id)) return fail("Invalid note identity");
  if (!is_note_kind(item.kind)) return fail("Unknown note kind");
  const Json& document = item.document;
  const auto type = document.is_object() ? document.find("type") : document.end();
  if (!document.is_object() || type == document.end() || *type != "doc") {
    return fail("Invalid editor document");
  }
  if (item.html.size() > max_html_bytes) return fail("Note is too large");
  const std::string document_text =
      document.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (document_text.size() > max_document_bytes) return fail("Note is too large");
  return {};
}

}  // namespace

void Notes::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<Notes> Notes::open(const std::filesystem::path& data_folder) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::absolute(data_folder, error) / "modules" / "notes";
  if (error) return fail(Error::from_errno(error.value()));
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::from_errno(error.value()));
  std::filesystem::path path = folder / "personal.sqlite";

  db::Connection connection =
      TRY(db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                             SQLITE_OPEN_NOMUTEX));
  sqlite3* db = connection.get();
  sqlite3_busy_timeout(db, 5000);
  // Until the version is known to be ours, closing must not checkpoint a
  // write-ahead log left by another program into the main file: a refused
  // file stays byte for byte as it was.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  const std::uint32_t version = TRY(read_user_version(db));
  if (version > notes_format_version)
    return fail("Notes were created by a newer program");
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

  TRY(db::execute(db, schema));
  // Lists read every row, whose summaries lie behind the bodies; a page cache
  // that holds a large collection keeps a repeated list from going back to
  // the file for each row. The cache fills only as far as the file needs.
  TRY(db::execute(db, "PRAGMA cache_size=-32768"));
  if (version == 1) {
    if (auto migrated = db::execute(db, migrate_from_1); !migrated) {
      db::roll_back(db);
      return fail(std::move(migrated).error());
    }
  } else {
    TRY(db::execute(db, "PRAGMA user_version=2;"));
  }
  return Notes(std::move(path), std::unique_ptr<sqlite3, Close>(connection.release()));
}

Result<Item> Notes::get(std::string_view id) {
  db::Statement statement =
      TRY(db::Statement::prepare(db_.get(), "SELECT body FROM items WHERE id=?"));
  TRY(statement.bind(1, id));
  if (!TRY(statement.step())) return fail("Query returned no rows");
  return item_from_text(statement.text(0));
}

Result<std::vector<Item>> Notes::list() {
  return read_all("SELECT body FROM items ORDER BY id");
}

Result<std::vector<Item>> Notes::summaries() {
  return read_all("SELECT summary FROM items ORDER BY id");
}

Result<std::vector<Item>> Notes::read_all(std::string_view query) {
  db::Statement statement = TRY(db::Statement::prepare(db_.get(), query));
  std::vector<Item> items;
  while (TRY(statement.step())) items.push_back(TRY(item_from_text(statement.text(0))));
  return items;
}

Result<Item> Notes::save(Item item) {
  TRY(check_record(item));
  // The size limits above apply to the text as received; cleaning happens
  // before the transaction so the database is never held while it runs.
  item.html = clean_html(item.html);
  TRY(db::execute(db_.get(), "BEGIN DEFERRED"));
  auto stored = store(std::move(item));
  if (!stored) db::roll_back(db_.get());
  return stored;
}

// The part of a save inside its transaction; the caller rolls back on failure.
Result<Item> Notes::store(Item item) {
  sqlite3* db = db_.get();
  std::uint64_t revision = 1;
  {
    db::Statement existing =
        TRY(db::Statement::prepare(db, "SELECT revision,body FROM items WHERE id=?"));
    TRY(existing.bind(1, item.id));
    if (TRY(existing.step())) {
      if (static_cast<std::uint64_t>(existing.integer(0)) != item.revision) {
        return fail(std::string(stale_revision));
      }
      const Item before = TRY(item_from_text(existing.text(1)));
      if (before.kind != item.kind || before.scheme != item.scheme ||
          before.passage != item.passage) {
        return fail(std::string(identity_changed));
      }
      revision = item.revision + 1;
    } else if (item.revision != 0) {
      return fail(std::string(stale_revision));
    }
  }
  if (revision > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // SQLite integers are signed 64-bit; a revision beyond that cannot be kept.
    return fail(std::string(stale_revision));
  }
  item.revision = revision;
  item.changed = now_milliseconds();
  const std::string body = body_text(item);

  db::Statement write = TRY(db::Statement::prepare(db, upsert));
  TRY(write.bind(1, item.id));
  TRY(write.bind(2, static_cast<std::int64_t>(item.revision)));
  TRY(write.bind(3, body));
  TRY(write.step());
  TRY(db::execute(db, "COMMIT"));
  return item;
}

}  // namespace notes
