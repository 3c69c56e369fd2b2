/*
 * Exercises the SQLite wrapper against real files and in-memory databases, comparing most failures
 * by their exact text. The fixture gives each of its tests a fresh folder and removes it
 * afterwards. Most of them let make_database write a three-row file through a read-write
 * connection that closes before the path is returned, then open that path again in the way under
 * test. The suites after the fixture's tests need no file and check settings and the binding of
 * texts on ":memory:" databases.
 */
#include "sqlite/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file/testing_internal.h"

namespace {

class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-sqlite", file::testing::test_name());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The three rows are picked for their edges: a plain row, one whose integer is negative beside a
  // blob and a NULL, and one whose integer is 2^32 beside an empty text and a zero. Tests that
  // count rows or read them by position rely on this content and order.
  std::filesystem::path make_database() {
    const auto path = folder_ / "t.sqlite";
    auto db = sqlite::Connection::open_read_write(path, true).value();
    // The columns have no declared type, so SQLite converts nothing on insert and each value keeps
    // the storage class it is written with.
    EXPECT_TRUE(
        db.execute("CREATE TABLE t(i, s, r); INSERT INTO t VALUES(7,'seven',1.5),"
                   "(-1,x'00',NULL),(4294967296,'',0);"));
    return path;
  }

  std::filesystem::path folder_;
};

// Reads the raw bytes, so that two calls show whether anything in the file changed. The stream
// iterators skip no whitespace, and binary mode leaves line ends alone.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Walks the three rows of make_database in insertion order. A getter called on a column of another
// class returns an error naming that class, the index and the column, and the row stays readable
// afterwards.
TEST_F(Database, TypedColumnsRefuseOtherStorageClasses) {
  auto db = sqlite::open_restricted(make_database()).value();
  auto rows = db.prepare("SELECT i, s, r FROM t ORDER BY rowid").value();

  ASSERT_TRUE(rows.step().value());
  EXPECT_EQ(rows.u32(0).value(), 7u);
  EXPECT_EQ(rows.text(1).value(), "seven");
  EXPECT_EQ(rows.text(0).error().text(),
            "Invalid column type Integer at index: 0, name: i");
  EXPECT_EQ(rows.int64(2).error().text(),
            "Invalid column type Real at index: 2, name: r");

  ASSERT_TRUE(rows.step().value());
  // The value is an integer, so the class is accepted and the range check refuses it, with a
  // message of its own. Both unsigned getters refuse -1 rather than wrap it round.
  EXPECT_EQ(rows.u32(0).error().text(), "Integer -1 out of range at index 0");
  EXPECT_EQ(rows.u64(0).error().text(), "Integer -1 out of range at index 0");
  EXPECT_EQ(rows.text(1).error().text(), "Invalid column type Blob at index: 1, name: s");
  EXPECT_EQ(rows.string(2).error().text(),
            "Invalid column type Null at index: 2, name: r");
  EXPECT_TRUE(rows.is_null(2));

  ASSERT_TRUE(rows.step().value());
  // 4294967296 is one more than the largest 32-bit unsigned value, 4294967295, so u32 refuses it
  // while u64 returns it whole.
  EXPECT_EQ(rows.u32(0).error().text(), "Integer 4294967296 out of range at index 0");
  EXPECT_EQ(rows.u64(0).value(), 4294967296u);
  EXPECT_EQ(rows.text(1).value(), "");
  EXPECT_FALSE(rows.boolean(2).value());

  // The end of the rows is a successful false from step(), not an error. step_row() is for queries
  // that must have a row, and turns the same end into the error no_rows.
  EXPECT_FALSE(rows.step().value());
  auto none = db.prepare("SELECT i FROM t WHERE 0").value();
  EXPECT_EQ(none.step_row().error().text(), sqlite::no_rows);
}

TEST_F(Database, RestrictedConnectionNeverWritesOrCreates) {
  const auto path = make_database();
  const std::string before = contents(path);
  // Both functions have the same signature, so the loop goes through them as pointers and holds
  // each to the same rules on the same file.
  for (const auto open : {sqlite::open_restricted, sqlite::open_restricted_private}) {
    auto db = open(path).value();
    EXPECT_EQ(db.execute("INSERT INTO t VALUES(1,2,3)").error().text(),
              "attempt to write a readonly database");
    // user_version is kept in the database header, so setting it is a write to the file even
    // though no table is touched.
    EXPECT_EQ(db.execute("PRAGMA user_version=5").error().text(),
              "attempt to write a readonly database");
    auto trusted = db.prepare("PRAGMA trusted_schema").value();
    ASSERT_TRUE(trusted.step().value());
    EXPECT_EQ(trusted.int64(0).value(), 0);
    // Compared inside the loop and while the connection is still open, so a change is pinned to
    // the way of opening that made it.
    EXPECT_EQ(contents(path), before);

    const auto missing = folder_ / "missing.sqlite";
    EXPECT_EQ(open(missing).error().text(), "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

// Unlike the restricted ways of opening, open_private allows writes, but a missing file is an
// error and leaves nothing behind on disk.
TEST_F(Database, PrivateConnectionWritesAnExistingFileAndCreatesNone) {
  const auto missing = folder_ / "missing.sqlite";
  EXPECT_FALSE(sqlite::Connection::open_private(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
  auto db = sqlite::Connection::open_private(make_database());
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_TRUE(db->execute("CREATE TABLE more(x); INSERT INTO more VALUES(1);"));
}

// SQLite reads a file's header only when it first needs the content, not when it opens the file.
// The error comes from open_restricted itself, so that function must already have read from the
// file before it returns.
TEST_F(Database, NotADatabaseIsFoundByTheFirstQuery) {
  const auto path = folder_ / "text.sqlite";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // file is opened.
  std::ofstream(path) << "This is not a database, only some text that is long enough.";
  const auto db = sqlite::open_restricted(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "file is not a database");
}

// Names that lead to something other than a regular file are never opened
// as a database: opening a FIFO would wait for a writer for ever. That holds
// for every way of opening, and for a FIFO in the place of a journal too.
TEST_F(Database, OnlyRegularFilesAreOpened) {
  const auto fifo = folder_ / "fifo.sqlite";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link has an ordinary name but leads to a character device, so a check that looked at the
  // name or at the link alone would miss it.
  const auto device = folder_ / "zero.sqlite";
  std::filesystem::create_symlink("/dev/zero", device);
  for (const auto& path : {fifo, device}) {
    EXPECT_EQ(sqlite::open_restricted(path).error().text(), "Not a regular file") << path;
    EXPECT_EQ(sqlite::open_restricted_private(path).error().text(), "Not a regular file")
        << path;
    EXPECT_EQ(sqlite::open_restricted_immutable(path).error().text(),
              "Not a regular file")
        << path;
    // The flag that allows creating a file does not change the refusal: the name already exists,
    // as something else.
    EXPECT_EQ(sqlite::Connection::open_read_write(path, true).error().text(),
              "Not a regular file")
        << path;
    EXPECT_EQ(sqlite::Connection::open_serialised(path).error().text(),
              "Not a regular file")
        << path;
    EXPECT_EQ(sqlite::Connection::open_private(path).error().text(), "Not a regular file")
        << path;
  }
  // A folder is refused as well, but with the system's own message instead of the one for FIFOs
  // and devices.
  EXPECT_EQ(sqlite::open_restricted(folder_).error().text(),
            "Is a directory (os error 21)");

  // A FIFO where a hot journal would be: the database is refused, not held.
  const auto path = make_database();
  // SQLite looks for a rollback journal under the database's name with "-journal" added. The FIFO
  // is made after make_database has closed its connection, so only the open below meets it.
  ASSERT_EQ(::mkfifo((path.native() + "-journal").c_str(), 0600), 0);
  EXPECT_FALSE(sqlite::open_restricted(path));
}

TEST_F(Database, TheWorkLimitStopsEndlessQueries) {
  auto db = sqlite::open_restricted(make_database()).value();
  // The recursion has no end condition, and count(*) gives its row only after the last input row,
  // so step() can come back only through the limit.
  constexpr const char* endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
      "SELECT count(*) FROM c";
  db.limit_work(1'000'000);
  auto rows = db.prepare(endless).value();
  EXPECT_EQ(rows.step().error().text(), sqlite::work_limit_reached);
  // A limit set again gives the statements a new allowance.
  db.limit_work(1'000'000);
  auto count = db.prepare("SELECT count(*) FROM t").value();
  ASSERT_TRUE(count.step().value());
  EXPECT_EQ(count.int64(0).value(), 3);
  // An empty optional lifts the limit, and a long but finite recursion then runs to its end.
  db.limit_work(std::nullopt);
  auto finite = db.prepare(
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
                      "WHERE x<100000) SELECT count(*) FROM c")
                    .value();
  ASSERT_TRUE(finite.step().value());
  EXPECT_EQ(finite.int64(0).value(), 100000);
}

TEST_F(Database, TheTextLimitRefusesLongValuesBeforeReadingThem) {
  const auto path = folder_ / "long.sqlite";
  {
    // The long value is written by a connection of its own, which closes with this block, so the
    // lowered limit below applies only to reading.
    auto db = sqlite::Connection::open_read_write(path, true).value();
    ASSERT_TRUE(db.execute(
        "CREATE TABLE t(s); INSERT INTO t VALUES(printf('%.*c', 100000, 'x'));"));
  }
  auto db = sqlite::open_restricted(path).value();
  // limit_text returns the limit it replaces, which is what lets the test put it back later. The
  // new one, 65536, lies below the 100000 characters stored.
  const std::int64_t before = db.limit_text(65536);
  EXPECT_GE(before, 100000);
  auto rows = db.prepare("SELECT s FROM t").value();
  EXPECT_EQ(rows.step().error().text(), sqlite::text_limit_reached);
  db.limit_text(before);
  // The failed step has to be reset before the query can run again from its start, now under the
  // restored limit.
  rows.reset();
  ASSERT_TRUE(rows.step().value());
  EXPECT_EQ(rows.text(0).value().size(), 100000u);
}

TEST_F(Database, BindingRefusesInvalidUtf8AndCachedStatementsStartAfresh) {
  auto db = sqlite::Connection::open_read_write(folder_ / "w.sqlite", true).value();
  ASSERT_TRUE(db.execute("CREATE TABLE t(s)"));
  auto insert = db.prepare("INSERT INTO t VALUES(?)").value();
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte. bind returns
  // nothing, so the refusal is held back until run() reports it.
  insert.bind(1, std::string_view("\xC3("));
  EXPECT_EQ(insert.run().error().text(), "Text to store is not valid UTF-8");
  // The reset also drops the held refusal. Without that, the valid text bound next could not be
  // stored.
  insert.reset();
  insert.bind(1, std::string_view("é"));
  EXPECT_TRUE(insert.run());

  // The first round leaves its statement on a row, with a value bound and no explicit reset. The
  // second asks for the same SQL and must get a statement ready for binding, since SQLite refuses
  // to bind to one that is still being stepped.
  for (int round = 0; round < 2; ++round) {
    auto count = db.cached("SELECT count(*) FROM t WHERE s=?").value();
    count->bind(1, std::string_view("é"));
    ASSERT_TRUE(count->step_row());
    EXPECT_EQ(count->int64(0).value(), 1);
  }
}

// When the last connection to a write-ahead-logging database closes, SQLite normally merges the
// log into the database and deletes it. With the setting off, the "-wal" file has to be there
// still.
TEST_F(Database, CheckpointOnCloseDecidesWhetherTheLogIsMergedAtClose) {
  for (const bool checkpoint : {true, false}) {
    SCOPED_TRACE(checkpoint);
    const auto path = folder_ / (checkpoint ? "merged.sqlite" : "kept.sqlite");
    {
      // The connection lives only in this block, because the log can be judged only after the
      // close.
      auto db = sqlite::Connection::open_read_write(path, true).value();
      ASSERT_TRUE(db.execute("PRAGMA journal_mode=WAL"));
      ASSERT_TRUE(db.set_checkpoint_on_close(checkpoint));
      ASSERT_TRUE(db.execute("CREATE TABLE t(i); INSERT INTO t VALUES(1)"));
    }
    EXPECT_EQ(std::filesystem::exists(path.string() + "-wal"), !checkpoint);
  }
}

}  // namespace

namespace {

TEST(DatabaseSettings, TheBusyTimeoutIsKeptWithinWhatSqliteTakes) {
  struct Row {
    std::chrono::milliseconds wait;
    std::int64_t kept;
  };
  // The last row is 100 years of 365 days, or 3153600000000 ms, far above the largest 32-bit int,
  // 2147483647, to which it is cut. A negative wait becomes 0.
  for (const Row row :
       {Row{std::chrono::milliseconds(5000), 5000}, Row{std::chrono::milliseconds(-1), 0},
        Row{std::chrono::hours(24 * 365 * 100), 2147483647}}) {
    SCOPED_TRACE(row.wait.count());
    auto db = sqlite::Connection::open_read_write(":memory:", true).value();
    db.set_busy_timeout(row.wait);
    auto timeout = db.prepare("PRAGMA busy_timeout").value();
    ASSERT_TRUE(timeout.step_row());
    EXPECT_EQ(timeout.int64(0).value(), row.kept);
  }
}

// A text bound without a copy binds as a copied one does, with the same
// refusal, and a reset leaves nothing of it bound.
TEST(DatabaseBinding, UnownedTextsBindAsCopiesAndResetDropsThem) {
  using Bind = void (sqlite::Statement::*)(int, std::string_view);
  // bind also takes integers, so naming the pointer type is what picks its overload for texts.
  for (const Bind bind :
       {Bind{&sqlite::Statement::bind}, &sqlite::Statement::bind_unowned}) {
    auto db = sqlite::Connection::open_read_write(":memory:", true).value();
    auto query = db.prepare("SELECT typeof(?1), ?1, typeof(?2)").value();
    std::string text = "Psalm 23 é";
    (query.*bind)(1, text);
    (query.*bind)(2, std::string_view());
    ASSERT_TRUE(query.step().value());
    EXPECT_EQ(query.text(0).value(), "text");
    EXPECT_EQ(query.text(1).value(), "Psalm 23 é");
    EXPECT_EQ(query.text(2).value(), "text");
    query.reset();
    // No value is bound again before the next step. sqlite3_reset alone keeps bindings, so the
    // "null" below shows that the wrapper's reset clears them too; otherwise the old text or the
    // overwritten buffer would show through.
    text.assign(text.size(), 'x');  // the bound text changes after the reset
    ASSERT_TRUE(query.step().value());
    EXPECT_EQ(query.text(0).value(), "null");
    query.reset();
    (query.*bind)(1, std::string_view("\xC3("));
    EXPECT_EQ(query.step().error().text(), "Text to store is not valid UTF-8");
  }
}

// A default string_view has a null data pointer, and sqlite3_bind_text takes a null pointer as
// NULL. The binding functions must therefore treat this case apart. The second column tells the
// two as well, since comparing NULL with anything gives NULL, not 1.
TEST(DatabaseBinding, AnEmptyViewBindsAnEmptyTextNotNull) {
  auto db = sqlite::Connection::open_read_write(":memory:", true).value();
  auto query = db.prepare("SELECT typeof(?1), ?1 = ''").value();
  for (const bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed ? "borrowed" : "copied");
    query.reset();
    if (borrowed) {
      query.bind_borrowed(1, std::string_view());
    } else {
      query.bind(1, std::string_view());
    }
    ASSERT_TRUE(query.step().value());
    EXPECT_EQ(query.text(0).value(), "text");
    EXPECT_EQ(query.int64(1).value(), 1);
  }
}

// A borrowed text is stored as the bytes in place at the step, and the
// statement holds on to nothing after its reset: the buffer may change then.
TEST(DatabaseBinding, ABorrowedTextIsStoredAsItStandsAtTheStep) {
  auto db = sqlite::Connection::open_read_write(":memory:", true).value();
  ASSERT_TRUE(db.execute("CREATE TABLE t(a TEXT)"));
  auto insert = db.prepare("INSERT INTO t VALUES(?)").value();
  std::string buffer = "first";
  insert.bind_borrowed(1, buffer);
  ASSERT_TRUE(insert.run());
  insert.reset();
  // The longer value may move the string to new storage, so a pointer kept from the first bind
  // would dangle. Hence the reset comes before the buffer changes.
  buffer = "second value, longer than the first";
  insert.bind_borrowed(1, buffer);
  ASSERT_TRUE(insert.run());
  insert.reset();
  // Overwriting the buffer before the table is read shows that the rows hold their own bytes.
  buffer.assign(100, 'x');
  auto rows = db.prepare("SELECT group_concat(a, '|') FROM t").value();
  ASSERT_TRUE(rows.step_row());
  EXPECT_EQ(rows.text(0).value(), "first|second value, longer than the first");
}

}  // namespace
