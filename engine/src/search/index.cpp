#include "search/index.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "file/durable.h"
#include "markup/common_form.h"
#include "markup/validate.h"
#include "markup/xml_tree.h"
#include "module/reader.h"
#include "search/path_hash.h"
#include "search/tokeniser.h"
#include "sqlite/transaction.h"
#include "strong/number.h"
#include "text/unicode.h"

namespace search {
namespace {

// clang-format off
constexpr const char* schema =
    "CREATE TABLE source(stamp TEXT); "
    "CREATE TABLE records(id INTEGER PRIMARY KEY, book TEXT, chapter INTEGER, "
        "verse INTEGER, part TEXT, label TEXT, markup TEXT, text TEXT); "
    "CREATE VIRTUAL TABLE words USING fts5(folded, exact, strong); "
    "CREATE TABLE vocabulary(token TEXT, exact INTEGER, PRIMARY KEY(token,exact)) "
        "WITHOUT ROWID;";
// clang-format on

// The temporary file is deleted unless it is renamed into place, so a
// journal could only ever help a file that is thrown away: none is kept, and
// the one flush to disk happens before the rename.
constexpr const char* build_pragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";

// The records of each kind, in index order; every query gives book,
// chapter, verse, part, label and markup.
// clang-format off
constexpr std::string_view bible_source =
    "SELECT book,chapter,verse,part,'' AS label,markup FROM verses "
    "ORDER BY (SELECT position FROM books WHERE code=book),chapter,verse,part";
constexpr std::string_view entry_source =
    "SELECT '' AS book,0 AS chapter,0 AS verse,'' AS part,key AS label,markup "
    "FROM entries ORDER BY sort_key,key";
constexpr std::string_view commentary_source =
    "SELECT book,chapter,verse,'' AS part,"
    "book||' '||chapter||':'||verse||'\u2013'||end_book||' '||end_chapter||':'||end_verse "
    "AS label,markup FROM commentary ORDER BY id";
// clang-format on

constexpr std::uint64_t progress_every = 500;

bool is_cancelled(const CancelFlag& cancel) {
  return cancel.load(std::memory_order_relaxed);
}

void report(const Progress& progress, std::uint64_t count) {
  if (progress) progress(count);
}

// The source query for a module kind, or nothing when the kind has no index.
std::optional<std::string_view> source_query(std::string_view kind) {
  if (kind == "bible" || kind == "book") return bible_source;
  if (kind == "dictionary" || kind == "lexicon") return entry_source;
  if (kind == "commentary") return commentary_source;
  return std::nullopt;
}

// The stamp stored in an index, when `connection` is one.
std::optional<std::string> stored_stamp(sqlite::Connection& connection) {
  auto statement = connection.prepare("SELECT stamp FROM source");
  if (!statement || !statement->step().value_or(false)) return std::nullopt;
  auto value = statement->string(0);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The finished index at `path` when its stamp is `wanted`.
std::optional<sqlite::Connection> reusable(const std::filesystem::path& path,
                                           std::string_view wanted) {
  auto connection = sqlite::open_restricted_private(path);
  if (!connection) return std::nullopt;
  const auto found = stored_stamp(*connection);
  if (!found || *found != wanted) return std::nullopt;
  return std::move(*connection);
}

// The encoded Strong's numbers of every w element, in document order.
void append_strong(const markup::XmlTree& tree, std::string& out) {
  for (const auto& node : tree.nodes()) {
    if (node.kind != markup::XmlTree::Kind::Element || tree.name(node) != "w") continue;
    const std::string_view numbers = tree.attribute(node, "strong").value_or("");
    for (const std::string_view piece : text::split_white_space(numbers)) {
      const auto number = strong::normal_form(piece);
      if (!number) continue;
      if (!out.empty()) out += ' ';
      append_encoded(out, *number);
    }
  }
}

bool separates_block(std::string_view name) {
  return name == "p" || name == "l" || name == "h";
}

void append_plain(const markup::XmlTree& tree, std::string& out) {
  const auto nodes = tree.nodes();
  std::vector<std::uint32_t> open_ends;  // subtree ends of the p, l, h elements entered
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    while (!open_ends.empty() && open_ends.back() <= i) {
      out += ' ';
      open_ends.pop_back();
    }
    const auto& node = nodes[i];
    if (node.kind == markup::XmlTree::Kind::Text) {
      out += tree.text(node);
    } else if (node.kind == markup::XmlTree::Kind::Element) {
      const std::string_view name = tree.name(node);
      if (name == "br") {
        out += ' ';
      } else if (separates_block(name)) {
        out += ' ';
        open_ends.push_back(node.end);
      }
    }
  }
  out.append(open_ends.size(), ' ');
}

// The plain text and encoded Strong's numbers of a text that the fast
// reading takes: the same as append_plain and append_strong over its tree.
class IndexSink final : public markup::CommonSink {
 public:
  IndexSink(std::string& plain, std::string& strong) : plain_(plain), strong_(strong) {}

  void text(std::string_view characters) override { plain_ += characters; }

  void open(markup::StoredElement element,
            std::span<const markup::CommonAttribute> attributes) override {
    using E = markup::StoredElement;
    if (element == E::Br || separates(element)) {
      plain_ += ' ';
    } else if (element == E::W) {
      for (const markup::CommonAttribute& a : attributes) {
        if (a.name == markup::StoredAttribute::Strong) append_numbers(a.value);
      }
    }
  }

  void close(markup::StoredElement element) override {
    if (separates(element)) plain_ += ' ';
  }

 private:
  static bool separates(markup::StoredElement element) {
    using E = markup::StoredElement;
    return element == E::P || element == E::L || element == E::H;
  }

  // The numbers of a value the fast reading took: "G" or "H" and digits,
  // separated by spaces. Each goes in its normal form, without leading
  // zeros.
  void append_numbers(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size()) {
      if (value[at] == ' ') {
        ++at;
        continue;
      }
      const char letter = value[at++];
      while (at < value.size() && value[at] == '0') ++at;
      const std::size_t digits = at;
      while (at < value.size() && value[at] != ' ') ++at;
      number_.assign(1, letter);
      number_.append(value, digits, at - digits);
      if (!strong_.empty()) strong_ += ' ';
      append_encoded(strong_, number_);
    }
  }

  std::string& plain_;
  std::string& strong_;
  std::string number_;
};

// The tokens already in the vocabulary, each with the passes (folded,
// exact) it is there for: open addressing over a power-of-two table with a
// cheap hash, since a build looks up every token of every record (over a
// million lookups for a Bible) and a node-based set spends most of that
// time on divisions and pointer chasing. One table serves both passes, so
// a token that both take (every token of an ASCII text) is looked up once.
class TokenSet {
 public:
  static constexpr unsigned folded = 1, exact = 2;

  // Adds `token`, whose hash() is `code`, for `passes` (folded, exact or
  // both); answers which of them it was not there for before.
  unsigned insert(std::string_view token, std::uint64_t code, unsigned passes) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = code & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.passes == 0) {
        slot = Slot{code, std::string(token), static_cast<std::uint8_t>(passes)};
        ++size_;
        return passes;
      }
      if (slot.code == code && slot.token == token) {
        const unsigned fresh = passes & ~static_cast<unsigned>(slot.passes);
        slot.passes = static_cast<std::uint8_t>(slot.passes | passes);
        return fresh;
      }
    }
  }

  // 64-bit FNV-1a.
  static std::uint64_t hash(std::string_view token) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : token) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
    return h ^ (h >> 32);
  }

 private:
  struct Slot {
    std::uint64_t code = 0;
    std::string token;
    std::uint8_t passes = 0;  // none: the slot is free
  };

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    for (Slot& slot : old) {
      if (slot.passes == 0) continue;
      std::size_t i = slot.code & (slots_.size() - 1);
      while (slots_[i].passes != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// One record made ready for the index by the reading side: every value its
// inserts bind, and the tokens it adds to the vocabulary.
struct Prepared {
  std::string book, part, label, markup, plain, strong, folded, exact;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;
  std::vector<std::string> fresh[2];  // tokens new to the vocabulary, folded and exact
  // A column that could not be read, or a plain text that is not valid
  // UTF-8. It is reported after the record's tokens went into the
  // vocabulary, where a build on one thread met it.
  std::optional<Error> failure;
};

// Records handed from the reading side to the writing side, in index order.
struct Batch {
  std::vector<Prepared> records;  // the first `count` are filled; the rest keep capacity
  std::size_t count = 0;
  bool last = false;  // nothing follows this batch
  // The reading's failure after the records, and whether the module had
  // given a row for it (a row is checked for cancelling first).
  std::optional<Error> error;
  bool error_on_row = false;
  std::exception_ptr exception;  // thrown while reading, thrown again by the writer
};

constexpr std::size_t batch_records = 64;
constexpr std::size_t batches_in_flight = 8;

// Reads the module's records and makes each ready: reads its markup, parses
// and checks it, works out its plain text, Strong's numbers and encoded
// tokens, and the tokens not seen before.
class Preparer {
 public:
  explicit Preparer(sqlite::Statement source) : source_(std::move(source)) {}

  // Fills `batch` with the next records; marks it last at the end of the
  // records or at the first failure.
  void fill(Batch& batch) {
    batch.count = 0;
    batch.last = false;
    batch.error.reset();
    batch.error_on_row = false;
    batch.exception = nullptr;
    while (batch.count < batch_records) {
      auto row = source_.step();
      if (!row || !*row) {
        if (!row) batch.error = std::move(row.error());
        batch.last = true;
        return;
      }
      if (batch.records.size() <= batch.count) batch.records.emplace_back();
      Prepared& record = batch.records[batch.count];
      if (auto made = prepare(record); !made) {
        batch.error = std::move(made.error());
        batch.error_on_row = true;
        batch.last = true;
        return;
      }
      ++batch.count;
      if (record.failure) {
        batch.last = true;
        return;
      }
    }
  }

 private:
  [[nodiscard]] Result<void> prepare(Prepared& record) {
    const std::string_view stored = TRY(source_.text(5));
    record.plain.clear();
    record.strong.clear();
    IndexSink sink(record.plain, record.strong);
    if (!markup::read_common(stored, sink)) {
      // Outside the common form: the full reading decides, with its own
      // error for a text it refuses.
      const markup::XmlTree tree = TRY(markup::parse_wrapped(stored));
      TRY(markup::validate(tree));
      record.plain.clear();
      append_plain(tree, record.plain);
      record.strong.clear();
      append_strong(tree, record.strong);
    }
    record.markup.assign(stored);
    if (tokenises_as_ascii(record.plain)) {
      encode_ascii(record);
    } else {
      find_tokens(record.plain, false);
      encode(false, &record.folded, record.fresh[0]);
      find_tokens(record.plain, true);
      encode(true, &record.exact, record.fresh[1]);
    }
    record.failure.reset();
    if (auto read = read_columns(record); !read) {
      record.failure = std::move(read.error());
    } else if (!text::is_valid_utf8(record.plain)) {
      // The writer binds the plain text unchecked; this is the error its
      // insert would give.
      record.failure = Error(std::string(sqlite::invalid_text_to_store));
    }
    return {};
  }

  [[nodiscard]] Result<void> read_columns(Prepared& record) {
    record.book.assign(TRY(source_.text(0)));
    record.chapter = TRY(source_.u32(1));
    record.verse = TRY(source_.u32(2));
    record.part.assign(TRY(source_.text(3)));
    record.label.assign(TRY(source_.text(4)));
    return {};
  }

  // An ASCII text (or one that tokenises as ASCII) folds alike in both
  // passes (lower case, no marks to drop), so each token is found, hashed and encoded
  // once, for both columns and both vocabularies, in the order the two passes take them.
  void encode_ascii(Prepared& record) {
    record.folded.clear();
    record.fresh[0].clear();
    record.fresh[1].clear();
    each_ascii_token(record.plain, token_, [&](std::string_view token) {
      const std::uint64_t code = TokenSet::hash(token);
      if (!record.folded.empty()) record.folded += ' ';
      append_encoded(record.folded, token);
      const unsigned fresh =
          seen_.insert(token, code, TokenSet::folded | TokenSet::exact);
      if ((fresh & TokenSet::folded) != 0) record.fresh[0].emplace_back(token);
      if ((fresh & TokenSet::exact) != 0) record.fresh[1].emplace_back(token);
    });
    record.exact = record.folded;
  }

  // The pass's tokens of `plain` into found_, and their hashes into codes_.
  void find_tokens(std::string_view plain, bool exact) {
    found_.clear();
    append_tokens(plain, exact, found_);
    codes_.clear();
    for (const std::string& token : found_) codes_.push_back(TokenSet::hash(token));
  }

  // The pass's encoded tokens into `column` (unless null), and into `fresh`
  // each one the vocabulary does not have yet (inserting one again would
  // leave it unchanged anyway).
  void encode(bool exact, std::string* column, std::vector<std::string>& fresh) {
    if (column != nullptr) column->clear();
    fresh.clear();
    const unsigned pass = exact ? TokenSet::exact : TokenSet::folded;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      const std::string& token = found_[i];
      if (column != nullptr) {
        if (!column->empty()) *column += ' ';
        append_encoded(*column, token);
      }
      if (seen_.insert(token, codes_[i], pass) != 0) fresh.push_back(token);
    }
  }

  sqlite::Statement source_;
  TokenSet seen_;                     // tokens in the vocabulary
  std::vector<std::string> found_;    // the current pass's tokens, kept for its capacity
  std::vector<std::uint64_t> codes_;  // their hashes
  std::string token_;                 // the ASCII token being looked at
};

// The bounded queue between the reading thread and the writing one: a fixed
// set of batches going round, so that memory stays bounded however far the
// reading runs ahead.
class Pipe {
 public:
  Pipe() {
    for (auto& batch : batches_) empty_.push_back(&batch);
  }

  // Reading side: a batch to fill, or null once the writing side stopped.
  Batch* take_empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !empty_.empty(); });
    if (stopped_) return nullptr;
    Batch* batch = empty_.front();
    empty_.pop_front();
    return batch;
  }
  void give_full(Batch* batch) {
    {
      std::lock_guard lock(mutex_);
      full_.push_back(batch);
    }
    changed_.notify_all();
  }

  // Writing side: the next batch in order (waits for it), and giving one
  // back once written.
  Batch* take_full() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty(); });
    Batch* batch = full_.front();
    full_.pop_front();
    return batch;
  }
  void give_empty(Batch* batch) {
    {
      std::lock_guard lock(mutex_);
      empty_.push_back(batch);
    }
    changed_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> empty_, full_;
  bool stopped_ = false;
  std::array<Batch, batches_in_flight> batches_;
};

// The reading thread: fills batches until the records end, the reading
// fails or the writing side stops.
void read_all(Preparer& preparer, Pipe& pipe) {
  while (Batch* batch = pipe.take_empty()) {
    try {
      preparer.fill(*batch);
    } catch (...) {
      batch->exception = std::current_exception();
      batch->last = true;
    }
    const bool last = batch->last;
    pipe.give_full(batch);
    if (last) return;
  }
}

// Runs `statement` and resets it, so that it holds on to no borrowed text.
Result<void> run_and_reset(sqlite::Statement& statement) {
  auto ran = statement.run();
  statement.reset();
  return ran;
}

// Writes prepared records into the index: the statements prepared once.
class Writer {
 public:
  Writer(sqlite::Statement records, sqlite::Statement words, sqlite::Statement vocabulary)
      : records_(std::move(records)),
        words_(std::move(words)),
        vocabulary_(std::move(vocabulary)) {}

  // Inserts `record` as record `id`, its new tokens first.
  [[nodiscard]] Result<void> add(std::int64_t id, const Prepared& record) {
    for (int exact = 0; exact < 2; ++exact) {
      for (const std::string& token : record.fresh[exact]) {
        vocabulary_.reset();
        vocabulary_.bind(1, token);
        vocabulary_.bind(2, std::int64_t{exact});
        TRY(vocabulary_.run());
      }
    }
    if (record.failure) return fail(*record.failure);

    // Every text was found valid UTF-8 while reading (the encoded tokens
    // are ASCII) and stays in the batch until the statement's reset.
    records_.bind(1, id);
    records_.bind_borrowed(2, record.book);
    records_.bind(3, record.chapter);
    records_.bind(4, record.verse);
    records_.bind_borrowed(5, record.part);
    records_.bind_borrowed(6, record.label);
    records_.bind_borrowed(7, record.markup);
    records_.bind_borrowed(8, record.plain);
    TRY(run_and_reset(records_));

    words_.bind(1, id);
    words_.bind_borrowed(2, record.folded);
    words_.bind_borrowed(3, record.exact);
    words_.bind_borrowed(4, record.strong);
    TRY(run_and_reset(words_));
    return {};
  }

 private:
  sqlite::Statement records_;
  sqlite::Statement words_;
  sqlite::Statement vocabulary_;
};

// Writes every record of `source` into the open index through `writer`,
// while a thread of its own reads and prepares the records ahead (on this
// thread alone when no thread can be started). The records, the SQL run and
// its order are those of reading and writing each record in turn.
Result<void> add_all(sqlite::Statement source, Writer& writer, const CancelFlag& cancel,
                     const Progress& progress) {
  Preparer preparer(std::move(source));
  Pipe pipe;
  std::thread reading;
  try {
    reading = std::thread([&] { read_all(preparer, pipe); });
  } catch (const std::system_error&) {
  }
  // On every way out the reading thread is stopped and joined before the
  // source statement and the batches go.
  struct Join {
    Pipe& pipe;
    std::thread& thread;
    ~Join() {
      pipe.stop();
      if (thread.joinable()) thread.join();
    }
  } join{pipe, reading};
  Batch alone;  // the one batch when reading on this thread

  std::uint64_t count = 0;
  for (;;) {
    Batch* batch = &alone;
    if (reading.joinable()) {
      batch = pipe.take_full();
    } else {
      preparer.fill(alone);
    }
    for (std::size_t i = 0; i < batch->count; ++i) {
      if (is_cancelled(cancel)) return fail(std::string(cancelled));
      ++count;
      TRY(writer.add(static_cast<std::int64_t>(count), batch->records[i]));
      if (count % progress_every == 0) report(progress, count);
    }
    if (batch->exception) std::rethrow_exception(batch->exception);
    if (batch->error) {
      if (batch->error_on_row && is_cancelled(cancel))
        return fail(std::string(cancelled));
      return fail(std::move(*batch->error));
    }
    if (batch->last) break;
    if (reading.joinable()) pipe.give_empty(batch);
  }
  report(progress, count);
  return {};
}

// Fills the open, empty index `target` (the file at `path`) from the
// module, inside one transaction, and optimises it.
Result<void> fill(sqlite::Connection& target, const std::filesystem::path& path,
                  module::ModuleReader& reader, std::string_view module_stamp,
                  const CancelFlag& cancel, const Progress& progress) {
  TRY(target.execute(build_pragmas));
  TRY(target.execute(schema));
  // Without a journal a rollback cannot restore the file: on any failure the
  // caller discards it.
  sqlite::Transaction transaction = TRY(sqlite::Transaction::begin(target));
  {
    auto insert = TRY(target.prepare("INSERT INTO source VALUES(?)"));
    insert.bind(1, module_stamp);
    TRY(insert.run());
  }
  const auto query = source_query(reader.metadata().kind);
  if (!query) return fail("This source does not support search yet");
  auto source = TRY(reader.connection().prepare(*query));
  Writer writer(
      TRY(target.prepare("INSERT INTO records VALUES(?,?,?,?,?,?,?,?)")),
      TRY(target.prepare("INSERT INTO words(rowid,folded,exact,strong) VALUES(?,?,?,?)")),
      TRY(target.prepare("INSERT OR IGNORE INTO vocabulary VALUES(?,?)")));
  TRY(add_all(std::move(source), writer, cancel, progress));
  TRY(transaction.commit());
  // The disk takes the committed pages while the words are optimised (a
  // thread of its own asks for that, since asking can block for a while),
  // and the flush before the rename waits for less.
  std::jthread head_start;
  try {
    head_start = std::jthread([&path] { file::start_writeback(path); });
  } catch (const std::system_error&) {
  }
  TRY(target.execute("INSERT INTO words(words) VALUES('optimize')"));
  return {};
}

}  // namespace

std::filesystem::path index_path(const std::filesystem::path& module_path,
                                 const std::filesystem::path& folder) {
  return folder / fmt::format("search-{}.sqlite", path_hash_hex(module_path.native()));
}

Result<std::string> stamp(const std::filesystem::path& module_path) {
  struct stat status {};
  if (::stat(module_path.c_str(), &status) != 0) return fail(Error::from_errno(errno));
  return fmt::format("{}:{}:SystemTime {{ tv_sec: {}, tv_nsec: {} }}:search-v1",
                     text::to_valid_utf8(module_path.native()),
                     static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec));
}

Result<std::string> plain_text(std::string_view markup) {
  const markup::XmlTree tree = TRY(markup::parse_wrapped(markup));
  std::string out;
  append_plain(tree, out);
  return out;
}

Result<sqlite::Connection> index(const std::filesystem::path& module_path,
                                 const std::filesystem::path& folder,
                                 const CancelFlag& cancel, const Progress& progress) {
  if (is_cancelled(cancel)) return fail(std::string(cancelled));
  TRY(file::create_folders(folder));
  const std::string before = TRY(stamp(module_path));
  const std::filesystem::path path = index_path(module_path, folder);
  if (auto current = reusable(path, before)) return std::move(*current);

  report(progress, 0);
  // Declared in this order so that, on every way out, the index connection
  // closes before its temporary file is removed and the module's statements
  // are finished before its reader closes.
  module::ModuleReader reader = TRY(module::ModuleReader::open(module_path));
  file::TemporaryFile temporary = TRY(file::TemporaryFile::create(folder, ".tmp"));
  {
    sqlite::Connection target = TRY(sqlite::Connection::open_private(temporary.path()));
    TRY(fill(target, temporary.path(), reader, before, cancel, progress));
    if (TRY(stamp(module_path)) != before) {
      return fail("Module changed while indexing; search again");
    }
    if (is_cancelled(cancel)) return fail(std::string(cancelled));
    TRY(target.close());
  }
  // A power cut must never leave a half-written file under the index's name.
  TRY(file::sync_file(temporary.path()));
  TRY(file::rename_over(temporary.path(), path));
  temporary.keep();
  // The index is complete and in place; a lost rename only means that the
  // next search builds it again, so a failed flush of the folder is no error.
  (void)file::sync_folder(folder);
  return sqlite::open_restricted_private(path);
}

}  // namespace search
