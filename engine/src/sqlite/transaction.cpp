/*
 * Runs BEGIN, COMMIT and ROLLBACK through one connection pointer. begin() sets it only after BEGIN
 * has succeeded, and null means that this object has nothing left to end.
 */
#include "sqlite/transaction.h"

#include <utility>

namespace sqlite {
namespace {

const char* begin_statement(Transaction::Mode mode) {
  switch (mode) {
    case Transaction::Mode::immediate:
      return "BEGIN IMMEDIATE";
    case Transaction::Mode::exclusive:
      return "BEGIN EXCLUSIVE";
    case Transaction::Mode::deferred:
      break;
  }
  return "BEGIN DEFERRED";
}

}  // namespace

Result<Transaction> Transaction::begin(Connection& connection, Mode mode) {
  TRY(connection.execute(begin_statement(mode)));
  return Transaction(connection);
}

// Empties the source, so that only one of the two objects can roll back.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // After SQLite has rolled back by itself, a ROLLBACK would only fail, hence the second check.
  if (connection_ && connection_->in_transaction()) {
    [[maybe_unused]] const auto ended = connection_->execute("ROLLBACK");
  }
}

Result<void> Transaction::commit() {
  if (!connection_) return fail("The transaction has already ended");
  // A failed COMMIT returns here with the pointer still set, which is what allows a retry or the
  // destructor's rollback.
  TRY(connection_->execute("COMMIT"));
  connection_ = nullptr;
  return {};
}

}  // namespace sqlite
