/*
 * Brings the stored library into line with the files on disk, one document at a time. Index::scan
 * gathers paths through discover, compares the stamp made from examine with the stored one, has a
 * new or changed file read and hands its pages to store, which tokenises them piece by piece.
 * Failures to list or examine gather in one Found and count twice: they become rows with the
 * "unavailable" stamp, and they shield the documents beneath them from being dropped. Dropping
 * must therefore wait for the whole walk, and a pass that ends early skips it but keeps what it
 * has committed.
 */
#include "documents/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "documents/index.h"
#include "documents/paths.h"
#include "documents/reader.h"
#include "documents/references.h"
#include "search/tokeniser.h"
#include "sqlite/transaction.h"
#include "text/unicode.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// A folder of the walk: where it is, what it holds, how far it has been
// walked, and the folder it lies in, for the test of a folder that holds
// itself.
struct Frame {
  fs::path folder;
  // The whole listing is held here, so the folder's stream is closed before the walk goes deeper
  // and a deep tree does not use up file descriptors.
  std::vector<std::pair<std::string, unsigned char>> entries;  // name, d_type
  std::size_t next = 0;
  // Device and inode together identify a folder whatever path leads to it, which a comparison of
  // paths could not do for a bind mount.
  dev_t device = 0;
  ino_t inode = 0;
  // Not owned. It points at a frame lower in discover's stack, which outlives this one because the
  // stack is popped from the top.
  const Frame* parent = nullptr;
};

// A name that has the prefix but is not valid UTF-8 does not count as a partial copy and is walked
// like any other.
bool partial_copy(std::string_view name) {
  constexpr std::string_view prefix = ".partial-";
  return name.size() >= prefix.size() && name.starts_with(prefix) &&
         text::is_valid_utf8(name);
}

// Opens and lists `folder` into a frame; a failure becomes a problem and
// gives nothing. An entry that cannot be read ends the listing with a
// problem for the folder, keeping the entries read before it.
std::unique_ptr<Frame> list_folder(const fs::path& folder, const Frame* parent,
                                   Found& found) {
  DIR* stream = ::opendir(folder.c_str());
  if (!stream) {
    found.problems.emplace_back(folder, Error::from_errno(errno).text());
    return nullptr;
  }
  auto frame = std::make_unique<Frame>();
  frame->folder = folder;
  frame->parent = parent;
  struct stat self {};
  // Asks the open stream rather than the path, so the identity is that of the folder being listed
  // even if the path is replaced meanwhile.
  if (::fstat(::dirfd(stream), &self) == 0) {
    frame->device = self.st_dev;
    frame->inode = self.st_ino;
  }
  while (true) {
    // readdir gives null both at the end and on failure, and leaves errno alone at the end;
    // without this reset an older error would look like a failed listing.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
      if (errno != 0)
        found.problems.emplace_back(folder, Error::from_errno(errno).text());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the entry's memory may be reused by the next readdir and is gone
    // after closedir.
    frame->entries.emplace_back(std::string(name), entry->d_type);
  }
  ::closedir(stream);
  return frame;
}

// Looks only up the chain of parents, so a folder reached by two separate branches is walked in
// both; only a loop is cut.
bool holds_itself(const Frame& frame) {
  for (const Frame* above = frame.parent; above; above = above->parent) {
    if (above->device == frame.device && above->inode == frame.inode) return true;
  }
  return false;
}

// The type of an entry without following links: from the listing when it
// says, else from the file system.
Result<unsigned char> entry_type(const fs::path& path, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  struct stat found {};
  // lstat rather than stat, so that a link is reported as a link and discover can skip it.
  if (::lstat(path.c_str(), &found) != 0) return fail(Error::from_errno(errno));
  if (S_ISDIR(found.st_mode)) return static_cast<unsigned char>(DT_DIR);
  if (S_ISREG(found.st_mode)) return static_cast<unsigned char>(DT_REG);
  if (S_ISLNK(found.st_mode)) return static_cast<unsigned char>(DT_LNK);
  return static_cast<unsigned char>(DT_UNKNOWN);
}

// A path's components joined by "/", without empty or "." components, so
// that two spellings of one path compare equal.
std::string normal_form(const fs::path& path) {
  // For example "/a//b/./c/" gives "/a/b/c". A ".." component is kept as it stands.
  std::string out;
  for (const fs::path& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  return out;
}

// Whether `path` or one of its ancestors is in `problems` (normal forms).
bool under_problem(std::string_view path, const std::set<std::string>& problems) {
  if (problems.empty()) return false;
  // Grows the prefix by whole components, spelt as normal_form spells them. With "/lib/a" a
  // problem, "/lib/a/x.txt" is tested as "/", "/lib", "/lib/a" and matches, while "/lib/ab" does
  // not, as a plain comparison of leading text would have it.
  std::string prefix;
  for (const fs::path& part : fs::path(path)) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "/") {
      prefix = "/";
    } else {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix += name;
    }
    if (problems.contains(prefix)) return true;
  }
  return false;
}

// Any failure of stat counts as no, so a file that is missing, cannot be reached or is a folder
// gets the same "File is missing" problem in scan.
bool is_regular_following(const fs::path& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode);
}

bool is_folder_following(const fs::path& path) {
  struct stat found {};
  return ::stat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode);
}

// The folded or exact token text of a page, recording its new vocabulary.
// `recorded` holds the tokens this store has recorded already (an insert
// of a recorded token would change nothing), so each is written once per
// document rather than once per page.
Result<std::string> token_text(sqlite::Connection& connection, std::string_view text,
                               bool exact, std::set<std::string, std::less<>>& recorded) {
  std::string out;
  auto vocabulary =
      TRY(connection.cached("INSERT OR IGNORE INTO vocabulary VALUES(?1,?2)"));
  for (const std::string_view piece : pieces(text, piece_limit)) {
    const std::vector<std::string> tokens = search::tokens(piece, exact);
    // Views into `tokens`, which must stay unchanged while they are used. Sorting and removing
    // duplicates means a word repeated within the piece is looked up in `recorded` once.
    std::vector<std::string_view> distinct(tokens.begin(), tokens.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const std::string_view token : distinct) {
      if (!recorded.emplace(token).second) continue;
      // The statement is reused for each token, and SQLite refuses new bindings on a statement
      // that has been stepped and not reset.
      vocabulary->reset();
      vocabulary->bind(1, token);
      vocabulary->bind(2, std::int64_t{exact ? 1 : 0});
      TRY(vocabulary->run());
    }
    // Unlike the vocabulary, the text keeps repeated tokens and their order, joined by single
    // spaces across piece boundaries too.
    for (const std::string& token : tokens) {
      if (!out.empty()) out += ' ';
      out += search::encoded(token);
    }
  }
  return out;
}

}  // namespace

Result<Examined> examine(const fs::path& path) {
  // A name with a zero byte would be cut short by the system and name
  // another file.
  if (path.native().find('\0') != std::string::npos)
    return fail(Error::from_errno(ENOENT));
  struct statx found {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME, &found) != 0) {
    return fail(Error::from_errno(errno));
  }
  Examined examined;
  examined.size = found.stx_size;
  // The returned mask tells which fields the file system filled in. Without a modification time
  // the optional stays empty and stamp writes "undated".
  if (found.stx_mask & STATX_MTIME) {
    examined.modified.emplace(found.stx_mtime.tv_sec, found.stx_mtime.tv_nsec);
  }
  return examined;
}

std::string duration_text(std::uint64_t seconds, std::uint32_t nanoseconds) {
  // The whole part, then the fraction's digits without trailing zeros.
  const auto written = [](std::uint64_t whole, std::uint32_t fraction, int digits,
                          std::string_view unit) {
    std::string out = std::to_string(whole);
    if (fraction != 0) {
      // The padding keeps the fraction's place value: 1 s and 50,000,000 ns gives "050000000",
      // trimmed to "05", hence "1.05s" and not "1.5s". The trimming stops because the fraction is
      // not 0 here.
      std::string part = fmt::format("{:0{}}", fraction, digits);
      while (part.back() == '0') part.pop_back();
      out += '.';
      out += part;
    }
    out += unit;
    return out;
  };
  if (seconds > 0) return written(seconds, nanoseconds, 9, "s");
  if (nanoseconds >= 1'000'000) {
    return written(nanoseconds / 1'000'000, nanoseconds % 1'000'000, 6, "ms");
  }
  if (nanoseconds >= 1'000)
    return written(nanoseconds / 1'000, nanoseconds % 1'000, 3, "µs");
  return std::to_string(nanoseconds) + "ns";
}

std::string stamp(const Examined& examined) {
  std::string out = std::to_string(examined.size) + ":";
  if (!examined.modified) return out + std::string(undated);
  const auto [seconds, nanoseconds] = *examined.modified;
  if (seconds >= 0)
    return out + duration_text(static_cast<std::uint64_t>(seconds), nanoseconds);
  // Before 1970: the distance back from it.
  const std::uint64_t back = static_cast<std::uint64_t>(-(seconds + 1));
  // Nanoseconds count forward from the second, so 1.5 s before 1970 is seconds -2 and nanoseconds
  // 500,000,000: `back` is 1, the rest is 500,000,000, and the text is "-1.5s". With nanoseconds 0
  // the second taken off is put back. Adding 1 before negating keeps the smallest 64-bit value
  // from overflowing.
  if (nanoseconds == 0) return out + "-" + duration_text(back + 1, 0);
  return out + "-" + duration_text(back, 1'000'000'000 - nanoseconds);
}

void discover(const fs::path& folder, Found& found) {
  // An explicit stack instead of recursion, so the depth of the tree does not consume the call
  // stack. Frames sit behind pointers, so `frame` and the parent pointers stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<Frame>> stack;
  if (auto top = list_folder(folder, nullptr, found)) stack.push_back(std::move(top));
  while (!stack.empty()) {
    Frame& frame = *stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    // Moves past the entry before it is handled, so that the walk resumes at the following one
    // once an inner folder is finished.
    const auto& [name, listed] = frame.entries[frame.next++];
    const fs::path path = frame.folder / name;
    const auto type = entry_type(path, listed);
    if (!type) {
      found.problems.emplace_back(path, type.error().text());
      continue;
    }
    if (*type == DT_LNK || partial_copy(name)) continue;
    if (*type == DT_DIR) {
      auto inner = list_folder(path, &frame, found);
      if (inner && !holds_itself(*inner)) stack.push_back(std::move(inner));
    } else if (*type == DT_REG) {
      found.paths.insert(path_text(path));
    }
  }
}

// Where a space separates, "ab cd ef" with a limit of 4 is cut at 2, then at 5, giving "ab", " cd"
// and " ef": the separator opens the next piece. One lying exactly at the limit is used only when
// there is none before it.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t limit) {
  const std::string_view rest = text.substr(from);
  if (rest.size() <= limit) return text.size();
  // The cut point at a character boundary at or below the limit.
  std::size_t boundary = limit;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to the byte that
  // begins it.
  while (boundary > 0 && (static_cast<unsigned char>(rest[boundary]) & 0xC0) == 0x80) {
    --boundary;
  }
  // The last separator that begins before it, after the piece's start.
  std::size_t at = boundary;
  while (at > 0) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(rest[at]) & 0xC0) == 0x80) --at;
    // A separator at the very start does not count: cutting there would give an empty piece, and
    // the loop in pieces would never advance.
    if (at == 0) break;
    std::size_t length = 0;
    if (search::separates(text::decode_one(rest.substr(at), length))) return from + at;
  }
  // Else the first one at or after it (never at the very start, which would
  // give an empty piece).
  at = boundary == 0 ? text::next_char(rest, 0) : boundary;
  while (at < rest.size()) {
    std::size_t length = 0;
    if (search::separates(text::decode_one(rest.substr(at), length))) return from + at;
    at += length;
  }
  return text.size();
}

// The pieces are views that together cover `text` without gaps, so `text` must outlive them. Empty
// text gives none.
std::vector<std::string_view> pieces(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = piece_end(text, from, limit);
    out.push_back(text.substr(from, end - from));
    from = end;
  }
  return out;
}

Result<void> store(sqlite::Connection& connection, std::string_view path,
                   std::string_view stamp, std::string_view status,
                   const std::vector<Page>& pages) {
  auto transaction =
      TRY(sqlite::Transaction::begin(connection, sqlite::Transaction::Mode::immediate));
  // Inside the transaction, so that the old rows and the new ones change places in one commit.
  TRY(remove(connection, path));
  {
    auto insert = TRY(connection.cached("INSERT INTO documents VALUES(?1,?2,?3)"));
    insert->bind(1, path);
    insert->bind(2, stamp);
    insert->bind(3, status);
    TRY(insert->run());
  }
  // Kept apart because one spelling can be both a folded and an exact token, with a vocabulary row
  // for each; a shared set would leave out the second.
  std::set<std::string, std::less<>> folded_recorded;
  std::set<std::string, std::less<>> exact_recorded;
  for (const Page& page : pages) {
    {
      auto insert = TRY(connection.cached("INSERT INTO pages VALUES(?1,?2,?3,?4)"));
      insert->bind(1, path);
      insert->bind(2, std::int64_t{page.number});
      insert->bind(3, page.text);
      insert->bind(4, std::int64_t{page.machine_read ? 1 : 0});
      TRY(insert->run());
    }
    // Must be read before token_text runs, since its vocabulary inserts can change the
    // connection's last rowid and the words row would lose its link to the page.
    const std::int64_t rowid = connection.last_insert_rowid();
    const std::string folded =
        TRY(token_text(connection, page.text, false, folded_recorded));
    const std::string exact =
        TRY(token_text(connection, page.text, true, exact_recorded));
    {
      auto insert = TRY(connection.cached(
          "INSERT INTO words(rowid,path,page,text,machine,folded,exact,strong) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7,'')"));
      insert->bind(1, rowid);
      insert->bind(2, path);
      insert->bind(3, std::int64_t{page.number});
      insert->bind(4, page.text);
      insert->bind(5, std::int64_t{page.machine_read ? 1 : 0});
      insert->bind(6, folded);
      insert->bind(7, exact);
      TRY(insert->run());
    }
    auto mention =
        TRY(connection.cached("INSERT INTO mentions VALUES(?1,?2,?3,?4,?5,?6)"));
    for (const reference::Passage& passage : references(page.text)) {
      mention->reset();
      mention->bind(1, path);
      mention->bind(2, std::int64_t{page.number});
      mention->bind(3, passage.book);
      mention->bind(4, std::int64_t{passage.chapter});
      mention->bind(5, std::int64_t{*passage.verse});
      // A single verse is stored as a range ending at itself: 8:28 gives 28 and 28, 8:28-30 gives
      // 28 and 30.
      mention->bind(6, std::int64_t{passage.end_verse.value_or(*passage.verse)});
      TRY(mention->run());
    }
  }
  return transaction.commit();
}

Result<void> Index::scan(std::stop_token stop) {
  const std::optional<std::string> pass_text = TRY(options_text());
  const Options pass = pass_text ? TRY(options_from_text(*pass_text)) : Options{};
  if (pass.paused) return {};
  // Whether the stored options differ from the pass's. The text is compared
  // first: unchanged options, nearly always, need no parsing.
  const auto changed = [&]() -> Result<bool> {
    const std::optional<std::string> now = TRY(options_text());
    if (now == pass_text) return false;
    const Options current = now ? TRY(options_from_text(*now)) : Options{};
    // A stored text that differs but parses to equal options does not end the pass.
    return !(current == pass);
  };

  Found found;
  for (const fs::path& folder : pass.folders) discover(folder, found);
  // A copies folder that does not exist is passed over without a problem, unlike a missing library
  // folder.
  if (const fs::path copies = data_ / copies_folder; is_folder_following(copies)) {
    discover(copies, found);
  }
  for (const fs::path& file : pass.files) {
    if (is_regular_following(file)) {
      found.paths.insert(path_text(file));
    } else {
      found.problems.emplace_back(file, std::string(file_missing));
    }
  }
  std::set<std::string> visible;
  {
    auto statement = TRY(connection_.cached("SELECT path FROM builtins WHERE hidden=0"));
    while (TRY(statement->step())) visible.insert(TRY(statement->string(0)));
  }
  // Added without looking at the disk; a built-in that is missing fails in examine below and
  // becomes a problem there.
  found.paths.insert(visible.begin(), visible.end());

  for (const std::string& path : found.paths) {
    if (stop.stop_requested() || TRY(changed())) return {};
    const auto before = examine(path);
    if (!before) {
      found.problems.emplace_back(path, before.error().text());
      continue;
    }
    const std::string new_stamp = stamp(*before);
    {
      auto stored = TRY(connection_.cached("SELECT stamp FROM documents WHERE path=?1"));
      stored->bind(1, path);
      // An "unavailable" stamp cannot equal a computed one, which begins with a size and a colon,
      // so a file that becomes reachable again is read afresh.
      if (TRY(stored->step()) && TRY(stored->text(0)) == new_stamp) continue;
    }

    const std::string extension = kind(path);
    const bool readable =
        std::find(pass.kinds.begin(), pass.kinds.end(), extension) != pass.kinds.end() ||
        is_readme(path) || visible.contains(path);
    std::string status(ready);
    std::vector<Page> pages;
    if (readable) {
      auto answer = reader(path, pass, data_, 0);
      auto read = answer ? pages_from_json(*answer) : fail(std::move(answer).error());
      if (read) {
        pages = std::move(*read);
      } else {
        // The failure is stored under the new stamp with no pages, so the file is not tried again
        // until its stamp changes.
        status = std::string(could_not_read) + read.error().text();
      }
    } else {
      status = std::string(could_not_read) +
               fmt::format(fmt::runtime(excluded_kind), extension);
    }

    const auto after = examine(path);
    if (!after) {
      found.problems.emplace_back(path, after.error().text());
      continue;
    }
    // Nothing is written, so the stored stamp stays the old one and the next pass still sees a
    // difference.
    if (after->size != before->size || after->modified != before->modified) continue;
    // Reading can take long; pages read under options that have since changed are discarded.
    if (TRY(changed())) return {};

    TRY(store(connection_, path, new_stamp, status, pages));
    if (status == ready) {
      const fs::path cache = TRY(document_cache(data_ / cache_folder, path));
      std::error_code error;
      if (fs::exists(cache, error)) fs::remove_all(cache, error);
      if (error) return fail(Error::from_errno(error.value()));
    }
    // Reached only after a document has been stored, so unchanged files are passed over without
    // the pause.
    if (pass.priority == "low")
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  // The final phase: what vanished goes, unless it lies under a problem.
  if (TRY(changed())) return {};
  // Takes the write lock before the stored paths are read, so no other writer can change them
  // between the reading and the dropping.
  auto transaction =
      TRY(sqlite::Transaction::begin(connection_, sqlite::Transaction::Mode::immediate));
  std::vector<std::string> stored;
  {
    auto statement = TRY(connection_.cached("SELECT path FROM documents"));
    while (TRY(statement->step())) stored.push_back(TRY(statement->string(0)));
  }
  std::set<std::string> problem_paths;
  for (const auto& [problem, message] : found.problems) {
    problem_paths.insert(normal_form(problem));
  }
  std::vector<std::string> dropped;
  for (const std::string& path : stored) {
    if (!found.paths.contains(path) && !under_problem(path, problem_paths)) {
      TRY(remove(connection_, path));
      dropped.push_back(path);
    }
  }
  for (const auto& [problem, message] : found.problems) {
    // An existing row changes only its status and stamp, and its pages remain. A folder gets a row
    // of its own this way; once the folder can be read, that path is neither found nor a problem,
    // and the next completed pass drops it.
    auto upsert =
        TRY(connection_.cached("INSERT INTO documents VALUES(?1,'unavailable',?2) ON "
                               "CONFLICT(path) DO UPDATE SET "
                               "status=excluded.status,stamp=excluded.stamp"));
    upsert->bind(1, path_text(problem));
    upsert->bind(2, std::string(could_not_read_source) + message);
    TRY(upsert->run());
  }
  // Committed before the caches are touched, because removed files could not be brought back if
  // the transaction failed.
  TRY(transaction.commit());
  // A dropped document's cached pages (a hidden built-in's too) would never
  // be read again: they go with it. What cannot be removed stays for the
  // next pass's attempt, which drops nothing more.
  for (const std::string& path : dropped) {
    const fs::path cache = TRY(document_cache(data_ / cache_folder, path));
    std::error_code ignored;
    fs::remove_all(cache, ignored);
  }
  return {};
}

}  // namespace documents
