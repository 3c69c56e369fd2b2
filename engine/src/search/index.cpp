#include "search/index.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file/durable.h"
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
  auto connection = sqlite::open_restricted(path);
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

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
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

// A set of tokens: open addressing over a power-of-two table with a cheap
// hash, since a build looks up every token of every record (over a million
// lookups for a Bible) and a node-based set spends most of that time on
// divisions and pointer chasing.
class TokenSet {
 public:
  // Adds `token`; answers whether it was not in the set before.
  bool insert(std::string_view token) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t code = hash(token);
    for (std::size_t i = code & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{code, std::string(token), true};
        ++size_;
        return true;
      }
      if (slot.code == code && slot.token == token) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t code = 0;
    std::string token;
    bool used = false;
  };

  // 64-bit FNV-1a.
  static std::uint64_t hash(std::string_view token) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : token) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ull;
    }
    return h ^ (h >> 32);
  }

  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    for (Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = slot.code & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// One build: the statements prepared once and the vocabulary seen so far.
class Builder {
 public:
  Builder(sqlite::Statement records, sqlite::Statement words,
          sqlite::Statement vocabulary)
      : records_(std::move(records)),
        words_(std::move(words)),
        vocabulary_(std::move(vocabulary)) {}

  // Indexes the current row of `source` as record `id`.
  [[nodiscard]] Result<void> add(std::int64_t id, const sqlite::Statement& source) {
    const std::string_view stored = TRY(source.text(5));
    const markup::XmlTree tree = TRY(markup::parse_wrapped(stored));
    TRY(markup::validate(tree));
    plain_.clear();
    append_plain(tree, plain_);
    strong_.clear();
    append_strong(tree, strong_);
    // An ASCII text folds alike in both passes (lower case, no marks to
    // drop), so its tokens are found once.
    found_.clear();
    append_tokens(plain_, false, found_);
    TRY(tokenise(found_, false, folded_));
    if (!is_ascii(plain_)) {
      found_.clear();
      append_tokens(plain_, true, found_);
    }
    TRY(tokenise(found_, true, exact_));

    const std::string_view book = TRY(source.text(0));
    const std::uint32_t chapter = TRY(source.u32(1));
    const std::uint32_t verse = TRY(source.u32(2));
    const std::string_view part = TRY(source.text(3));
    const std::string_view label = TRY(source.text(4));

    records_.reset();
    records_.bind(1, id);
    records_.bind(2, book);
    records_.bind(3, std::int64_t{chapter});
    records_.bind(4, std::int64_t{verse});
    records_.bind(5, part);
    records_.bind(6, label);
    records_.bind(7, stored);
    records_.bind(8, plain_);
    TRY(records_.run());

    words_.reset();
    words_.bind(1, id);
    words_.bind(2, folded_);
    words_.bind(3, exact_);
    words_.bind(4, strong_);
    TRY(words_.run());
    return {};
  }

 private:
  // The pass's encoded tokens `found` of the plain text into `column`,
  // recording each new token in the vocabulary. A token already recorded is
  // not inserted again: the insert would leave it unchanged anyway.
  [[nodiscard]] Result<void> tokenise(const std::vector<std::string>& found, bool exact,
                                      std::string& column) {
    column.clear();
    auto& seen = seen_[exact ? 1 : 0];
    for (const std::string& token : found) {
      if (!column.empty()) column += ' ';
      append_encoded(column, token);
      if (!seen.insert(token)) continue;
      vocabulary_.reset();
      vocabulary_.bind(1, token);
      vocabulary_.bind(2, std::int64_t{exact ? 1 : 0});
      TRY(vocabulary_.run());
    }
    return {};
  }

  sqlite::Statement records_;
  sqlite::Statement words_;
  sqlite::Statement vocabulary_;
  TokenSet seen_[2];  // tokens in the vocabulary, folded and exact
  std::string plain_, strong_, folded_, exact_;  // the current record's values
  std::vector<std::string> found_;  // the current pass's tokens, kept for its capacity
};

// Fills the open, empty index `target` from the module, inside one
// transaction, and optimises it.
Result<void> fill(sqlite::Connection& target, module::ModuleReader& reader,
                  std::string_view module_stamp, const CancelFlag& cancel,
                  const Progress& progress) {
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
  Builder builder(
      TRY(target.prepare("INSERT INTO records VALUES(?,?,?,?,?,?,?,?)")),
      TRY(target.prepare("INSERT INTO words(rowid,folded,exact,strong) VALUES(?,?,?,?)")),
      TRY(target.prepare("INSERT OR IGNORE INTO vocabulary VALUES(?,?)")));
  std::uint64_t count = 0;
  while (TRY(source.step())) {
    if (is_cancelled(cancel)) return fail(std::string(cancelled));
    ++count;
    TRY(builder.add(static_cast<std::int64_t>(count), source));
    if (count % progress_every == 0) report(progress, count);
  }
  report(progress, count);
  TRY(transaction.commit());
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
    TRY(fill(target, reader, before, cancel, progress));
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
  return sqlite::open_restricted(path);
}

}  // namespace search
