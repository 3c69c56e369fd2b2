// A small owning layer over SQLite: a connection, prepared statements that
// only bind values (SQL text is always a constant of the program, never
// built from outside text), typed column reading that refuses a value of the
// wrong storage class, and the one function that opens a file which came
// from outside (a module, an imported database) read-only and restricted.
//
// A Connection and its statements belong to one thread at a time; different
// connections are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// The restrictions applied to every outside file before its first query:
// functions and virtual tables named by the file's own schema (views,
// triggers, defaults, checks) may only be the harmless built-in ones, writes
// are refused, and the page cache is kept to 64 KiB.
inline constexpr std::string_view restricting_pragmas =
    "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON; PRAGMA cache_size=-64;";

// The error for a query that had to give a row and gave none.
inline constexpr std::string_view no_rows = "Query returned no rows";

// The error of a statement stopped by the connection's work limit
// (Connection::limit_work).
inline constexpr std::string_view work_limit_reached =
    "Reading the database needed more work than it is allowed";

// The error of binding text that is not valid UTF-8 (Statement::bind).
inline constexpr std::string_view invalid_text_to_store =
    "Text to store is not valid UTF-8";

// The error of a value longer than the connection's text limit
// (Connection::limit_text).
inline constexpr std::string_view text_limit_reached = "string or blob too big";

class Connection;
struct WorkState;  // the work limit of a connection

// One prepared statement. Bind values (1-based positions), step through the
// rows, read the columns of the current row, reset to run it again.
// A binding failure is kept and reported by the next step().
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // The bound text is copied, so it need not outlive the call. Text that is
  // not valid UTF-8 is refused (invalid_text_to_store).
  void bind(int position, std::string_view text);
  // bind() without the copy but with its check, for a writer binding many
  // large texts that it holds anyway: `text` must stay alive and unchanged
  // until the statement is next reset (which clears every binding) or
  // destroyed.
  void bind_unowned(int position, std::string_view text);
  // Binds text the caller has already found valid UTF-8 without checking
  // or copying it: the bytes must stay unchanged and in place until the
  // statement is next reset or destroyed.
  void bind_borrowed(int position, std::string_view text);
  void bind(int position, std::int64_t value);
  void bind_null(int position);
  void bind(int position, std::optional<std::int64_t> value);

  // Runs the statement to its next row: true when a row is ready to read,
  // false when it has finished. An error leaves the statement to be reset.
  [[nodiscard]] Result<bool> step();

  // Steps once and requires a row (else fails with no_rows).
  [[nodiscard]] Result<void> step_row();

  // Runs a statement that gives no rows (or whose rows are not wanted).
  [[nodiscard]] Result<void> run();

  // Back to the start with every binding cleared.
  void reset();

  // Columns of the current row (0-based). Each typed read fails, with the
  // column's position and name, when the stored value is of another storage
  // class or out of the type's range; SQLite's own conversions are never
  // applied, and text must be valid UTF-8. A text view lives until the next
  // step or reset.
  [[nodiscard]] Result<std::string_view> text(int column) const;
  [[nodiscard]] Result<std::string> string(int column) const;
  [[nodiscard]] Result<std::int64_t> int64(int column) const;
  [[nodiscard]] Result<std::uint32_t> u32(int column) const;
  [[nodiscard]] Result<std::uint64_t> u64(int column) const;
  // An integer; any value but 0 is true.
  [[nodiscard]] Result<bool> boolean(int column) const;
  bool is_null(int column) const;

  // The storage class of a column of the current row, for readers of
  // outside files that accept more than one.
  enum class Storage { Integer, Real, Text, Blob, Null };
  Storage storage(int column) const;
  // The number of columns of a result row, and a column's name.
  int column_count() const;
  std::string_view column_name(int column) const;
  // A text or blob column's bytes as stored, whatever they hold; another
  // storage class fails as the typed reads do. The view lives until the
  // next step or reset.
  [[nodiscard]] Result<std::string_view> bytes(int column) const;
  // The failure for a column position at or past column_count().
  Error column_out_of_range(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* handle, sqlite3* db, const WorkState* work)
      : handle_(handle), db_(db), work_(work) {}
  Error error() const;
  Error wrong_type(int column) const;

  sqlite3_stmt* handle_ = nullptr;
  sqlite3* db_ = nullptr;            // the owning connection, not owned here
  const WorkState* work_ = nullptr;  // the owning connection's work limit
  std::optional<Error> bind_error_;  // first binding failure since reset

  // bind() and bind_unowned(): `copy` says which.
  void bind_text(int position, std::string_view text, bool copy);
};

// One open database. Movable, not copyable; closing happens on destruction,
// or explicitly with close() where a failure matters.
class Connection {
 public:
  // Opens an existing file read-write (created as an empty database first
  // when `create` is set).
  [[nodiscard]] static Result<Connection> open_read_write(
      const std::filesystem::path& path, bool create);

  // Opens an existing file read-write for a connection that only the thread
  // that opened it ever uses (a file written from start to end by one call):
  // without SQLite's per-connection mutex, which every call would otherwise
  // take.
  [[nodiscard]] static Result<Connection> open_private(const std::filesystem::path& path);

  // Opens, or creates, a database of the program's own that one owner keeps
  // open and serialises all use of with a lock of its own (the notes store):
  // read-write, URI file names accepted, and without SQLite's per-connection
  // mutex.
  [[nodiscard]] static Result<Connection> open_serialised(
      const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of constant SQL statements, in order.
  [[nodiscard]] Result<void> execute(const char* batch);

  [[nodiscard]] Result<Statement> prepare(std::string_view sql);

  // A statement prepared once per connection and kept, reset and ready when
  // handed out, and reset again when the handle goes away (so no read stays
  // open between calls). One handle of the same SQL at a time.
  class Cached {
   public:
    explicit Cached(Statement& statement) : statement_(&statement) {}
    Cached(Cached&& other) noexcept
        : statement_(std::exchange(other.statement_, nullptr)) {}
    Cached(const Cached&) = delete;
    Cached& operator=(const Cached&) = delete;
    ~Cached() {
      if (statement_) statement_->reset();
    }
    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

   private:
    Statement* statement_;
  };
  [[nodiscard]] Result<Cached> cached(std::string_view sql);

  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  // The rowid of the row the latest successful INSERT on this connection
  // added (0 when there was none).
  std::int64_t last_insert_rowid() const;

  // Whether a transaction is open (SQLite is out of autocommit mode).
  bool in_transaction() const;

  // How long a statement waits for a lock another connection holds before
  // it fails with "database is locked"; zero, the default, never waits.
  void set_busy_timeout(std::chrono::milliseconds wait);

  // Whether closing the last connection to a database in write-ahead
  // logging merges the log into the main file and removes it (SQLite's
  // default), or leaves both files as they are.
  [[nodiscard]] Result<void> set_checkpoint_on_close(bool checkpoint);

  // Bounds the work of the statements run from now on, all together, to
  // about `steps` instructions of SQLite's virtual machine: a statement that
  // would go beyond stops and fails with work_limit_reached (the work is
  // counted in steps of a thousand instructions, so a statement shorter
  // than that is never stopped). No value: no bound (the default). A reader of outside
  // files keeps a file whose queries never end (a view over an endless recursive query,
  // say) from holding it.
  void limit_work(std::optional<std::uint64_t> steps);

  // The longest text or blob a statement may read or make, in bytes; a
  // longer one fails the statement with text_limit_reached before it is
  // read into memory. Answers the limit it replaces. The default is
  // SQLite's own (a billion bytes).
  std::int64_t limit_text(std::int64_t bytes);

  // Tells open connections apart: equal for the same open database, never
  // equal for two open at once (a reopened file gives another value while
  // the earlier connection is still open). Only ever compared.
  const void* identity() const { return db_.get(); }

  // Closes now; fails when SQLite cannot close cleanly.
  [[nodiscard]] Result<void> close();

 private:
  friend Result<Connection> open_restricted(const std::filesystem::path& path);
  friend Result<Connection> open_restricted_private(const std::filesystem::path& path);
  friend Result<Connection> open_restricted_immutable(const std::filesystem::path& path);
  friend Result<void> copy_database(Connection& source, Connection& destination);
  [[nodiscard]] static Result<Connection> open(const std::filesystem::path& path,
                                               int flags);
  explicit Connection(sqlite3* db);
  Error error() const;
  sqlite3* handle() const { return db_.get(); }

  struct Close {
    void operator()(sqlite3* db) const;
  };
  // Statements are declared after the handle so that they are finalised
  // before it closes.
  std::unique_ptr<sqlite3, Close> db_;
  // Where the work limit counts; kept apart so that it stays in place when
  // the connection moves.
  std::unique_ptr<WorkState> work_;
  std::map<std::string, Statement, std::less<>> cache_;
};

// Opens a file that came from outside (a module, another program's
// database) read-only, never creating it, and applies restricting_pragmas
// before anything else runs on it. A file that is not a database is only
// found out by its first query.
//
// Every connection, this one and those the program opens on its own files,
// refuses a name that leads to something other than a regular file (a
// FIFO, whose opening would wait for a writer for ever, or a device) with
// "Not a regular file" (a folder: "Is a directory (os error 21)"), for the
// database itself and for its journal and write-ahead log alike.
[[nodiscard]] Result<Connection> open_restricted(const std::filesystem::path& path);

// As open_restricted, without SQLite's per-connection mutex, which every
// call would otherwise take: for a connection that is never used by two
// threads at once (a search index, opened for one search).
[[nodiscard]] Result<Connection> open_restricted_private(
    const std::filesystem::path& path);

// The URI "file:{path}?immutable=1" for `path`: its text (bytes that are not
// UTF-8 as U+FFFD) with every byte but ASCII letters, digits and "-._~/"
// percent-encoded in upper-case hexadecimal, so no character of a file
// name can be read as a URI parameter.
std::string immutable_uri(const std::filesystem::path& path);

// As open_restricted, for a file that nothing changes while it is open (a
// finished copy): opened through immutable_uri, so SQLite takes no locks
// and never looks for a journal or write-ahead log beside it.
[[nodiscard]] Result<Connection> open_restricted_immutable(
    const std::filesystem::path& path);

// Copies the whole main database of `source` over the main database of
// `destination` in one pass with SQLite's online backup; a source that is
// busy or locked fails the copy instead of waiting. Requires: no other use
// of either connection meanwhile.
[[nodiscard]] Result<void> copy_database(Connection& source, Connection& destination);

}  // namespace sqlite
