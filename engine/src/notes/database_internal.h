// The notes module's thin layer over SQLite: one owning connection type and
// one prepared-statement type that only binds parameters (no text is ever
// formatted into SQL). Shared by the store and its tests; nothing outside
// engine/src/notes includes it.
//
// Neither type is safe for concurrent use; each has one owner at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "error/error.h"

namespace notes::db {

// The database layer's error for `db`: SQLite's own description of the last
// failure on that connection ("database is locked", "file is not a
// database").
Error last_error(sqlite3* db);

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Opens `path` with SQLite's `flags`; on failure the half-made handle is
// closed and SQLite's description returned.
[[nodiscard]] Result<Connection> open(const std::filesystem::path& path, int flags);

// Runs a batch of statements with no parameters and no result rows.
[[nodiscard]] Result<void> execute(sqlite3* db, const char* sql);

// Ends the open transaction, if any, discarding its changes. Used on every
// failure path after a BEGIN; a failure here leaves SQLite to roll back when
// the connection is next used or closed, so it is not reported.
void roll_back(sqlite3* db);

class Statement {
 public:
  [[nodiscard]] static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // Parameters are numbered from 1. Texts are copied by SQLite.
  [[nodiscard]] Result<void> bind(int index, std::string_view text);
  [[nodiscard]] Result<void> bind(int index, std::int64_t value);

  // Steps once: true when a row is ready, false when the statement is done.
  [[nodiscard]] Result<bool> step();

  // Columns of the current row, numbered from 0. The view stays valid until
  // the next step or the statement's end.
  std::string_view text(int column) const;
  std::int64_t integer(int column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;  // the owning connection, which outlives the statement
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace notes::db
