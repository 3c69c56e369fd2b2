/*
 * Checks Transaction through what connections to one file can see: the values left in the table,
 * whether a transaction is open, and the exact error texts. Each test opens its own connections to
 * the fixture's file, and some open a second one to create or probe a lock conflict. The helpers
 * insert() and values() do the writing and reading, and write_two() plays the part of a caller
 * that returns early on errors.
 */
#include "sqlite/transaction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "file/testing_internal.h"
#include "sqlite/database.h"

namespace {

using sqlite::Connection;
using sqlite::Transaction;
using Mode = sqlite::Transaction::Mode;

// Every test works on one file, in SQLite's default rollback-journal mode,
// with a table whose values must be positive and unique.
class TransactionTest : public ::testing::Test {
 protected:
  // The connection that creates the table is a temporary and closes at the end of its statement,
  // so it holds no lock when a test begins.
  void SetUp() override {
    folder_ =
        file::testing::fresh_folder("orvane-transaction", file::testing::test_name());
    ASSERT_TRUE(open().execute("CREATE TABLE t(n INTEGER UNIQUE CHECK(n > 0))"));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Each call makes a separate connection to the same file, with its own locks and its own
  // transaction state. The first call creates the file.
  Connection open() {
    return Connection::open_read_write(folder_ / "t.sqlite", true).value();
  }

  std::filesystem::path folder_;
};

// The statement is local and ends with the call, so none is left pending when the caller commits.
// The SQL can be replaced to choose another conflict clause.
Result<void> insert(Connection& db, std::int64_t value,
                    std::string_view sql = "INSERT INTO t VALUES(?)") {
  sqlite::Statement statement = TRY(db.prepare(sql));
  statement.bind(1, value);
  return statement.run();
}

// The table's values in order, as "1,2,3".
std::string values(Connection& db) {
  auto rows = db.prepare("SELECT n FROM t ORDER BY n").value();
  std::string listed;
  while (rows.step().value()) {
    if (!listed.empty()) listed += ",";
    listed += std::to_string(rows.int64(0).value());
  }
  return listed;
}

TEST_F(TransactionTest, CommitKeepsTheChangesAndScopeExitRollsThemBack) {
  Connection db = open();
  {
    Transaction kept = Transaction::begin(db).value();
    ASSERT_TRUE(insert(db, 1));
    ASSERT_TRUE(kept.commit());
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(kept.commit().error().text(), "The transaction has already ended");
  }
  {
    Transaction dropped = Transaction::begin(db).value();
    ASSERT_TRUE(insert(db, 2));
    EXPECT_TRUE(db.in_transaction());
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(values(db), "1");
}

// The pattern every writer follows: begin, TRY each statement, commit.
Result<void> write_two(Connection& db, std::int64_t second, std::string_view sql) {
  // TRY returns from the function on an error, and it is the destructor of this object that then
  // undoes the inserts already made.
  Transaction transaction = TRY(Transaction::begin(db, Mode::immediate));
  TRY(insert(db, 1));
  TRY(insert(db, second, sql));
  return transaction.commit();
}

TEST_F(TransactionTest, AFailedStatementRollsBackEverythingBeforeIt) {
  struct Row {
    std::string_view name;
    std::int64_t second;
    std::string_view sql;
    std::string_view error;
  };
  // write_two always inserts 1 first. A second value of -1 breaks the CHECK, and a second 1 breaks
  // UNIQUE, so in both rows an earlier insert is there to be undone.
  const Row rows[] = {
      // The statement fails alone; the transaction stays open until the
      // Transaction ends it.
      {"statement aborted", -1, "INSERT INTO t VALUES(?)",
       "CHECK constraint failed: n > 0"},
      // SQLite rolls the whole transaction back itself; nothing is left to end.
      {"transaction rolled back by SQLite", 1, "INSERT OR ROLLBACK INTO t VALUES(?)",
       "UNIQUE constraint failed: t.n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connection db = open();
    const auto written = write_two(db, row.second, row.sql);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), row.error);
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(values(db), "");
    // The connection is ready for the next transaction.
    EXPECT_TRUE(write_two(db, 2, "INSERT INTO t VALUES(?)"));
    EXPECT_EQ(values(db), "1,2");
    // The next row inserts 1 again on the same file, which UNIQUE would refuse if this one were
    // left.
    ASSERT_TRUE(db.execute("DELETE FROM t"));
  }
}

TEST_F(TransactionTest, AFailedCommitLeavesItOpenToRetryOrRollBack) {
  // Another connection reading the table: while its statement has a row,
  // it holds the shared lock that keeps a commit from writing the file.
  std::optional<Connection> other;
  // Declared after the connection it reads from, so that it is destroyed first even when an
  // assertion leaves the test early.
  std::optional<sqlite::Statement> reading;
  struct Row {
    std::string_view name;
    std::string_view error;
    std::function<void(Connection&)> cause;   // inside the transaction
    std::function<void(Connection&)> remedy;  // after the failed commit
  };
  // The first cause inserts a child whose parent 7 does not exist, which the deferred key lets
  // pass until COMMIT; the remedy adds that parent. The second cause leaves a reader on a row, and
  // resetting its statement gives up the shared lock.
  const Row rows[] = {
      {"deferred foreign key", "FOREIGN KEY constraint failed",
       [](Connection& db) { ASSERT_TRUE(db.execute("INSERT INTO child VALUES(7)")); },
       [](Connection& db) { ASSERT_TRUE(db.execute("INSERT INTO parent VALUES(7)")); }},
      {"reader on another connection", "database is locked",
       [&](Connection&) {
         other.emplace(open());
         reading.emplace(other->prepare("SELECT n FROM t").value());
         ASSERT_TRUE(reading->step().value());
       },
       [&](Connection&) { reading->reset(); }},
  };
  ASSERT_TRUE(open().execute(
      "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
      "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  for (const Row& row : rows) {
    for (const bool retried : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << row.name << (retried ? ", retried" : ", dropped"));
      Connection db = open();
      // SQLite ignores a change of foreign_keys inside a transaction, and the setting belongs to
      // one connection, so it is made here each time. Children go before parents: a retried round
      // leaves child 7 behind, and deleting its parent first would break the key.
      ASSERT_TRUE(db.execute(
          "PRAGMA foreign_keys=ON; DELETE FROM child; DELETE FROM parent; DELETE FROM t; "
          "INSERT INTO t VALUES(1);"));
      {
        Transaction transaction = Transaction::begin(db).value();
        ASSERT_TRUE(insert(db, 5));
        row.cause(db);
        EXPECT_EQ(transaction.commit().error().text(), row.error);
        EXPECT_TRUE(db.in_transaction());
        row.remedy(db);
        // Both variants apply the remedy, so the only difference is the second commit. Without it
        // the block's end rolls back, which takes away the 5 and leaves the 1 stored beforehand.
        if (retried) {
          EXPECT_TRUE(transaction.commit());
        }
      }
      reading.reset();
      other.reset();
      EXPECT_FALSE(db.in_transaction());
      EXPECT_EQ(values(db), retried ? "1,5" : "1");
    }
  }
}

TEST_F(TransactionTest, TheModeDecidesWhatOtherConnectionsMayDoMeanwhile) {
  struct Row {
    Mode mode;
    bool others_write;
    bool others_read;
  };
  for (const Row row :
       {Row{Mode::deferred, true, true}, Row{Mode::immediate, false, true},
        Row{Mode::exclusive, false, false}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    Connection db = open();
    // Held to the end of the round and never used for a read or write, so any lock the other
    // connection meets comes from BEGIN alone. A deferred BEGIN takes none.
    const Transaction held = Transaction::begin(db, row.mode).value();
    Connection other = open();
    // Asks for the write lock and gives it straight back, which tests whether writing could start
    // without changing the table.
    const auto wrote = other.execute("BEGIN IMMEDIATE; ROLLBACK;");
    EXPECT_EQ(wrote.has_value(), row.others_write);
    if (!wrote) {
      EXPECT_EQ(wrote.error().text(), "database is locked");
    }
    EXPECT_EQ(other.execute("SELECT count(*) FROM t").has_value(), row.others_read);
  }
}

TEST_F(TransactionTest, ASecondTransactionOnTheSameConnectionIsRefused) {
  Connection db = open();
  Transaction outer = Transaction::begin(db).value();
  ASSERT_TRUE(insert(db, 1));
  for (const Mode mode : {Mode::deferred, Mode::immediate, Mode::exclusive}) {
    // A refused begin() yields an error and no Transaction, so nothing at the end of this round
    // can roll back the outer one.
    const auto inner = Transaction::begin(db, mode);
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error().text(), "cannot start a transaction within a transaction");
  }
  // The open transaction is untouched by the refusals.
  EXPECT_TRUE(db.in_transaction());
  ASSERT_TRUE(insert(db, 2));
  ASSERT_TRUE(outer.commit());
  EXPECT_EQ(values(db), "1,2");
}

}  // namespace
