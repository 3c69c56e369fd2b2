/*
 * Turns SQLite's return codes into Result values. A failing call takes its message from the
 * connection straight away, since a later call there may replace it. A query runs through prepare,
 * bind and step, and its columns are read while step has a row ready.
 */
#include "notes/database_internal.h"

#include <climits>

namespace notes::db {

Error last_error(sqlite3* db) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return Error(message != nullptr ? message : "out of memory");
}

Result<Connection> open(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before the code is checked, because SQLite can hand back a handle even when opening
  // fails, and that handle must still be closed.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return fail(sqlite3_errstr(rc));
    return fail(last_error(raw));
  }
  return db;
}

Result<void> execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(last_error(db));
  }
  return {};
}

void roll_back(sqlite3* db) {
  // Autocommit is off only inside a transaction, so nothing runs when SQLite has already rolled
  // back by itself.
  if (sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sql.size() > INT_MAX ||
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
          SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(last_error(db));
  }
  return Statement(db, raw);
}

Result<void> Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(),
                          SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return fail(last_error(db_));
  }
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
    return fail(last_error(db_));
  }
  return {};
}

Result<bool> Statement::step() {
  switch (sqlite3_step(statement_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return fail(last_error(db_));
  }
}

std::string_view Statement::text(int column) const {
  const auto* data =
      reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  // A NULL column gives an empty view, which callers cannot tell from empty text.
  if (data == nullptr) return {};
  // The length is asked for after the text, so that it counts the bytes of the UTF-8 form.
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

}  // namespace notes::db
