// A transaction with an owner: begun on a connection, kept by commit(), and
// rolled back when its owner lets go of it uncommitted, on every way out of
// the scope, error returns included.
//
// SQLite has one transaction per connection: beginning a second one while a
// Transaction (or any other transaction) is open on the same connection
// fails with SQLite's "cannot start a transaction within a transaction" and
// leaves the open one as it was. Nesting is therefore refused, never merged.
#pragma once

#include "error/error.h"
#include "sqlite/database.h"

namespace sqlite {

class Transaction {
 public:
  // When the transaction takes its locks (SQLite's BEGIN DEFERRED,
  // IMMEDIATE, EXCLUSIVE): at its first read or write; the write lock at
  // once, so no other connection can start writing meanwhile; or the write
  // lock at once and, outside write-ahead logging, no other connection may
  // read meanwhile.
  enum class Mode { deferred, immediate, exclusive };

  // Begins a transaction on `connection`, which must outlive it.
  [[nodiscard]] static Result<Transaction> begin(Connection& connection,
                                                 Mode mode = Mode::deferred);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Rolls back unless committed. SQLite may already have rolled back on its
  // own after some failures (a full disk, an I/O error, a conflict clause of
  // ROLLBACK); then nothing is left to do. A rollback that fails is not
  // reported: SQLite rolls back when the connection is next used or closed.
  ~Transaction();

  // Keeps the changes. On failure (a lock another connection holds, a
  // deferred constraint, a write error) the transaction is still open as
  // SQLite left it: commit() may be tried again, and the destructor rolls
  // back. Fails with "The transaction has already ended" once committed.
  [[nodiscard]] Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}

  Connection* connection_;  // not owned; null once committed or moved from
};

}  // namespace sqlite
