/*
 * Wraps SQLite's handles so that failures come back as errors and destructors release what was
 * opened. Opening goes through Connection::open and a wrapped file system that turns away names
 * leading to anything but regular files. A Connection then hands out Statements, fresh from
 * prepare or kept in its cache, which are bound, stepped, read and reset in that order. Both share
 * one WorkState: the progress callback counts it down, and Statement reads it to word its error. A
 * Statement points at its connection's handle and WorkState, so it must not be used after they are
 * gone.
 */
#include "sqlite/database.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <string>

#include "file/read.h"
#include "text/unicode.h"

namespace sqlite {

// The work limit of one connection: what is left, and whether a statement
// ran out of it.
struct WorkState {
  std::uint64_t calls_left = 0;  // progress callbacks still allowed
  bool reached = false;
};

namespace {

// The progress callback comes every this many virtual machine instructions.
constexpr int instructions_per_call = 1000;

// Called by SQLite in the middle of a statement. The count stays at 0 once used up, so later
// statements that reach a callback are stopped too, until limit_work sets a new count.
int count_work(void* state) {
  auto* work = static_cast<WorkState*>(state);
  if (work->calls_left == 0) {
    work->reached = true;
    return 1;  // interrupts the statement
  }
  --work->calls_left;
  return 0;
}

// Why a name may not be opened as a database: it leads to something that
// is not a regular file. Nothing there, or a regular file: none.
std::optional<Error> not_regular(const char* path) {
  // stat follows symbolic links, so a link is judged by what it leads to. When stat itself fails
  // the answer is also none, which leaves it to SQLite's own open to report the trouble.
  struct stat info {};
  // stat only looks: it never opens, so a FIFO cannot hold it.
  if (::stat(path, &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  // A folder gets the system's own wording instead of the general message.
  if (S_ISDIR(info.st_mode)) return Error::from_errno(EISDIR);
  return Error(std::string(file::not_regular_file));
}

// The name of the file system SQLite goes through for every connection of
// the program: the platform's own, except that a name leading to anything
// but a regular file is never opened (SQLite would open a FIFO and wait for
// a writer for ever). That covers the journal and the write-ahead log too,
// whose names come from the file's.
constexpr const char* regular_files_vfs = "orvane-regular-files";

// Stands in for the platform's xOpen in the wrapped file system. SQLite passes a null name for a
// temporary file, which has nothing to look at and goes straight through.
int open_regular(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
  // The platform's xOpen must get its own object, not the wrapper: the wrapper's pAppData has been
  // taken over to hold this pointer.
  auto* platform = static_cast<sqlite3_vfs*>(vfs->pAppData);
  if (name != nullptr && not_regular(name)) return SQLITE_CANTOPEN;
  return platform->xOpen(platform, name, file, flags, out_flags);
}

// Registers regular_files_vfs once, over the platform's default file
// system; answers its name, or null when there is no default to wrap.
// Every connection is opened through it, so its first call comes before
// SQLite has started.
const char* regular_files() {
  // A local static is initialised once even when several threads arrive together, so the
  // configuration and registration below never run twice.
  static const char* const name = []() -> const char* {
    // SQLite's count of the memory it holds, which the program never reads,
    // is turned off first, so that its allocations do not each take a
    // process-wide lock (5 % of a wide search's instructions). Were SQLite
    // already started, the call would be refused and change nothing.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Null asks for the default file system. This call starts SQLite, which is why the
    // configuration has to come before it.
    sqlite3_vfs* platform = sqlite3_vfs_find(nullptr);
    if (platform == nullptr) return nullptr;
    // Static because SQLite keeps the pointer it is given at registration and does not copy the
    // object.
    static sqlite3_vfs wrapped = *platform;  // the platform's methods, shared
    wrapped.zName = regular_files_vfs;
    wrapped.pAppData = platform;
    wrapped.xOpen = open_regular;
    // The copied link belongs to the platform's place in SQLite's list of file systems.
    wrapped.pNext = nullptr;
    // The 0 leaves the platform's file system as the default, so the wrapper is used only where it
    // is named.
    if (sqlite3_vfs_register(&wrapped, 0) != SQLITE_OK) return nullptr;
    return regular_files_vfs;
  }();
  return name;
}

// The words wrong_type puts in its message.
std::string_view storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// SQLite keeps one message per connection, so it must be taken before another call on the same
// handle replaces it. The handle is null only when SQLite could not allocate one.
Error message_of(sqlite3* db) { return Error(db ? sqlite3_errmsg(db) : "out of memory"); }

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      db_(other.db_),
      work_(other.work_),
      bind_error_(std::move(other.bind_error_)) {}

// The statement held so far is finalised before its handle is overwritten, or it would leak. The
// other side is left with a null handle, which its destructor may finalise without effect.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    db_ = other.db_;
    work_ = other.work_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

// SQLite itself would only say that the statement was interrupted, so the flag is asked first. It
// stays set until the next limit_work.
Error Statement::error() const {
  if (work_ != nullptr && work_->reached) return Error(std::string(work_limit_reached));
  return message_of(db_);
}

// Only the first failure since the last reset is kept, as later ones may merely follow from it. A
// refused text is not bound at all, and step() then keeps the statement from running without it.
void Statement::bind_text(int position, std::string_view text, bool copy) {
  if (!text::is_valid_utf8(text)) {
    if (!bind_error_) bind_error_ = Error(std::string(invalid_text_to_store));
    return;
  }
  // SQLite binds NULL for a null pointer, and an empty view may have one;
  // an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes during this call; SQLITE_STATIC makes it keep the
  // pointer. The 64-bit form takes the full size without narrowing it to int.
  const int rc =
      sqlite3_bind_text64(handle_, position, data, text.size(),
                          copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error();
}

void Statement::bind(int position, std::string_view text) {
  bind_text(position, text, true);
}

void Statement::bind_unowned(int position, std::string_view text) {
  bind_text(position, text, false);
}

// Invalid bytes passed here are not noticed when bound: they would be stored, and text() would
// refuse them on a later read.
void Statement::bind_borrowed(int position, std::string_view text) {
  const char* data = text.data() != nullptr ? text.data() : "";
  const int rc = sqlite3_bind_text64(handle_, position, data, text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error();
}

void Statement::bind(int position, std::int64_t value) {
  const int rc = sqlite3_bind_int64(handle_, position, value);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error();
}

void Statement::bind_null(int position) {
  const int rc = sqlite3_bind_null(handle_, position);
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error();
}

// The unwrapped value is a plain integer, so the inner call picks the integer overload and does
// not come back here.
void Statement::bind(int position, std::optional<std::int64_t> value) {
  if (value) {
    bind(position, *value);
  } else {
    bind_null(position);
  }
}

// A kept binding failure is answered before SQLite is touched, so a statement lacking a value
// writes nothing. It is answered again on each call until reset().
Result<bool> Statement::step() {
  if (bind_error_) return fail(*bind_error_);
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error());
}

// The statement stays on the row, ready for the column reads, and stays open until it is reset or
// destroyed.
Result<void> Statement::step_row() {
  if (!TRY(step())) return fail(std::string(no_rows));
  return {};
}

// Steps to the end even when rows come, because a statement left on a row has not finished.
Result<void> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

// The result of sqlite3_reset is not looked at: it only repeats the failure of the last step.
// Resetting alone would keep the bindings, so they are cleared separately, which also drops
// pointers to text the statement does not own.
void Statement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
  bind_error_.reset();
}

// Gives, for example, "Invalid column type Null at index: 2, name: title".
Error Statement::wrong_type(int column) const {
  const char* name = sqlite3_column_name(handle_, column);
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}",
                           storage_class(sqlite3_column_type(handle_, column)), column,
                           name ? name : ""));
}

// The storage class is asked first because sqlite3_column_text converts: an integer 42 would come
// back as the text "42".
Result<std::string_view> Statement::text(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_TEXT) {
    return fail(wrong_type(column));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  // Asked after the text, so that it counts the bytes of the form just fetched. Taking the size
  // from here also keeps text with a zero byte inside whole.
  const int size = sqlite3_column_bytes(handle_, column);
  // The column is known to be text, so a null pointer means that SQLite failed to produce it.
  if (!data) return fail(error());
  const std::string_view value(data, static_cast<std::size_t>(size));
  // SQLite stores text without checking its encoding, so a file may hold anything here.
  if (!text::is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(handle_, column);
    return fail(fmt::format("Invalid UTF-8 text at index: {}, name: {}", column,
                            name ? name : ""));
  }
  return value;
}

// A copy, which outlives the next step, unlike the view from text().
Result<std::string> Statement::string(int column) const {
  return std::string(TRY(text(column)));
}

// Strict: a real 3.0 is refused, not rounded or converted.
Result<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_INTEGER) {
    return fail(wrong_type(column));
  }
  return sqlite3_column_int64(handle_, column);
}

// 4294967295 is the largest value accepted; 4294967296 and -1 fail and do not wrap.
Result<std::uint32_t> Statement::u32(int column) const {
  const std::int64_t value = TRY(int64(column));
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("Integer {} out of range at index {}", value, column));
  }
  return static_cast<std::uint32_t>(value);
}

// Only the sign needs a check, since SQLite's integers are signed 64-bit and all the others fit.
Result<std::uint64_t> Statement::u64(int column) const {
  const std::int64_t value = TRY(int64(column));
  if (value < 0) {
    return fail(fmt::format("Integer {} out of range at index {}", value, column));
  }
  return static_cast<std::uint64_t>(value);
}

// A NULL fails as a wrong type and is not read as false.
Result<bool> Statement::boolean(int column) const { return TRY(int64(column)) != 0; }

bool Statement::is_null(int column) const {
  return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

Statement::Storage Statement::storage(int column) const {
  switch (sqlite3_column_type(handle_, column)) {
    case SQLITE_INTEGER:
      return Storage::Integer;
    case SQLITE_FLOAT:
      return Storage::Real;
    case SQLITE_TEXT:
      return Storage::Text;
    case SQLITE_BLOB:
      return Storage::Blob;
    default:
      return Storage::Null;
  }
}

int Statement::column_count() const { return sqlite3_column_count(handle_); }

std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(handle_, column);
  return name ? std::string_view(name) : std::string_view();
}

// For readers that take text and blobs alike; the bytes get no UTF-8 check.
Result<std::string_view> Statement::bytes(int column) const {
  const Storage kind = storage(column);
  if (kind != Storage::Text && kind != Storage::Blob) return fail(wrong_type(column));
  const void* data = kind == Storage::Text ? sqlite3_column_text(handle_, column)
                                           : sqlite3_column_blob(handle_, column);
  const int size = sqlite3_column_bytes(handle_, column);
  // Comes before the null test because SQLite gives a null pointer for an empty blob, which is not
  // a failure.
  if (size == 0) return std::string_view();
  if (!data) return fail(error());
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Error Statement::column_out_of_range(int column) const {
  return Error(fmt::format("Invalid column index: {} (the row has {} columns)", column,
                           column_count()));
}

// ---- Connection ----

void Connection::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(sqlite3* db) : db_(db), work_(std::make_unique<WorkState>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::move(other.db_)),
      work_(std::move(other.work_)),
      cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.clear();  // finalise before the old handle closes
    // The handle goes before the WorkState, because the old handle may still have a progress
    // callback pointing at the old one.
    db_ = std::move(other.db_);
    work_ = std::move(other.work_);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { cache_.clear(); }

Error Connection::error() const { return message_of(db_.get()); }

// The early check is left out for a URI, whose text is not itself a file name; stat would look for
// a file called "file:...".
Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  // Said in a sentence here; the file system below refuses the same without
  // one, should the name change meanwhile.
  if ((flags & SQLITE_OPEN_URI) == 0 || !path.native().starts_with("file:")) {
    if (auto refused = not_regular(path.c_str())) return fail(std::move(*refused));
  }
  // SQLite usually hands back a handle even when opening fails, holding the reason, and that
  // handle has to be closed as well.
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, regular_files());
  Connection connection(db);  // closes the handle on every failure below
  if (rc != SQLITE_OK) return fail(message_of(db));
  return connection;
}

Result<Connection> Connection::open_read_write(const std::filesystem::path& path,
                                               bool create) {
  int flags = SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  return open(path, flags);
}

// Without the create flag, a missing file is an error.
Result<Connection> Connection::open_private(const std::filesystem::path& path) {
  return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_serialised(const std::filesystem::path& path) {
  return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                        SQLITE_OPEN_NOMUTEX);
}

// Stops at the first statement that fails; those before it stay done unless the batch has them in
// a transaction.
Result<void> Connection::execute(const char* batch) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), batch, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error error(message ? message : sqlite3_errstr(rc));
    // SQLite allocated the message, so its own function must free it, after the text has been
    // used.
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

// The size is passed, so the text need not end in a zero byte. Only the first statement in it is
// compiled. The persistent flag tells SQLite to expect a statement kept for long.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(handle);
    return fail(error());
  }
  // Blank text or a lone comment compiles without error but gives no statement.
  if (!handle) return fail("The statement is empty");
  return Statement(handle, db_.get(), work_.get());
}

// A failed prepare returns before anything is inserted, so the cache holds only usable statements.
// Map nodes stay in place when others are added, which keeps the pointer inside Cached valid.
Result<Connection::Cached> Connection::cached(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    found = cache_.emplace(std::string(sql), TRY(prepare(sql))).first;
  }
  // A second handle of the same SQL would share this Statement, and the reset would take away the
  // first one's row and bindings.
  found->second.reset();
  return Cached(found->second);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_.get());
}

// A connection that was moved from or closed has no handle and answers false. Otherwise SQLite
// reports autocommit as nonzero, so 0 means a transaction is open.
bool Connection::in_transaction() const {
  return db_ && sqlite3_get_autocommit(db_.get()) == 0;
}

void Connection::set_busy_timeout(std::chrono::milliseconds wait) {
  // SQLite takes an int: a negative wait becomes 0, and one above 2147483647 ms (about 24 days) is
  // held there, where a bare cast could wrap.
  const auto capped = std::clamp<std::chrono::milliseconds::rep>(
      wait.count(), 0, std::numeric_limits<int>::max());
  sqlite3_busy_timeout(db_.get(), static_cast<int>(capped));
}

Result<void> Connection::set_checkpoint_on_close(bool checkpoint) {
  // SQLite's switch says the opposite, "no checkpoint on close", hence 0 for true.
  const int rc = sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE,
                                   checkpoint ? 0 : 1, nullptr);
  if (rc != SQLITE_OK) return fail(Error(sqlite3_errstr(rc)));
  return {};
}

// Starts afresh each time: what was left of an earlier limit is dropped, not added.
void Connection::limit_work(std::optional<std::uint64_t> steps) {
  work_->reached = false;
  if (!steps) {
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    return;
  }
  // Rounds down: 2500 steps allow 2 callbacks, so a long statement passes those at about 1000 and
  // 2000 instructions and is stopped at the third. Anything under 1000 allows none, and the first
  // callback stops it.
  work_->calls_left = *steps / instructions_per_call;
  sqlite3_progress_handler(db_.get(), instructions_per_call, count_work, work_.get());
}

std::int64_t Connection::limit_text(std::int64_t bytes) {
  // At least 1, because a negative number would make sqlite3_limit report the limit without
  // changing it.
  const auto capped = std::clamp<std::int64_t>(bytes, 1, std::numeric_limits<int>::max());
  return sqlite3_limit(db_.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(capped));
}

// Unlike the destructor's sqlite3_close_v2, sqlite3_close refuses while a statement is still
// alive. The cached ones are therefore finalised first, and any a caller still holds makes this
// fail. After success the handle is let go without closing it a second time.
Result<void> Connection::close() {
  cache_.clear();
  if (sqlite3_close(db_.get()) != SQLITE_OK) {
    Error error = this->error();
    return fail(std::move(error));  // the destructor still releases the handle
  }
  (void)db_.release();
  return {};
}

Result<Connection> open_restricted(const std::filesystem::path& path) {
  Connection connection = TRY(Connection::open(path, SQLITE_OPEN_READONLY));
  // data() may be passed as a C string here because the constant views a whole literal, which ends
  // in a zero byte.
  TRY(connection.execute(restricting_pragmas.data()));
  return connection;
}

Result<Connection> open_restricted_private(const std::filesystem::path& path) {
  Connection connection =
      TRY(Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  TRY(connection.execute(restricting_pragmas.data()));
  return connection;
}

}  // namespace sqlite

namespace sqlite {

// For example "/a b?.db" gives "file:/a%20b%3F.db?immutable=1": the name's own question mark is
// encoded, so only the last one starts the parameters.
std::string immutable_uri(const std::filesystem::path& path) {
  std::string uri = "file:";
  for (const char c : text::to_valid_utf8(path.native())) {
    // Unsigned, so that byte C3 is written as %C3; as a signed char it could be negative and come
    // out with a minus sign.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                       byte == '/' || byte == '_' || byte == '~';
    if (plain) {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", byte);
    }
  }
  uri += "?immutable=1";
  return uri;
}

Result<Connection> open_restricted_immutable(const std::filesystem::path& path) {
  // Done here on the real path, because open() leaves its early check out for a URI.
  if (auto refused = not_regular(path.c_str())) return fail(std::move(*refused));
  Connection connection =
      TRY(Connection::open(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI));
  TRY(connection.execute(restricting_pragmas.data()));
  return connection;
}

Result<void> copy_database(Connection& source, Connection& destination) {
  sqlite3_backup* copy =
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (!copy) return fail(message_of(destination.handle()));
  // -1 asks for all pages in one call.
  const int stepped = sqlite3_backup_step(copy, -1);
  // Called before either result is looked at, so the copy is released on every path.
  const int finished = sqlite3_backup_finish(copy);
  // A busy or locked source shows only in the step's result, and finish may still report success,
  // so both are tested.
  if (stepped != SQLITE_DONE) {
    return fail(Error(sqlite3_errstr(stepped == SQLITE_OK ? finished : stepped)));
  }
  if (finished != SQLITE_OK) return fail(message_of(destination.handle()));
  return {};
}

}  // namespace sqlite
