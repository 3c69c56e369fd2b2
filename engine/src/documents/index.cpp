/*
 * Keeps the document index in one SQLite database: the documents and their pages, a full-text
 * table of words, the Bible verses mentioned on each page, the built-in books and the settings.
 * Opening creates the folder, the file and the tables; after that the methods work through the
 * same connection with cached statements. The queries that list, read and search documents leave
 * out built-in books that are hidden, while their rows stay stored, so showing a book again is a
 * single update. Installing built-in books and changing the options write in a transaction. Page
 * images and the list of recognition languages come from the reader, which is given the stored
 * options.
 */
#include "documents/index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "documents/paths.h"
#include "documents/reader.h"
#include "file/durable.h"
#include "json/reading.h"
#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "sqlite/transaction.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// The schema. The index mention_page serves the deletion of a document's
// mentions and the references of one page, which would otherwise read the
// whole table.
constexpr const char* schema_batch =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS builtins(path TEXT PRIMARY KEY, id TEXT UNIQUE NOT NULL, "
    "hidden INTEGER NOT NULL DEFAULT 0, information TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY CHECK(id=1), "
    "value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS documents(path TEXT PRIMARY KEY, stamp TEXT NOT NULL, "
    "status TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pages(path TEXT, number INTEGER, text TEXT, "
    "machine INTEGER, PRIMARY KEY(path,number));"
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(path UNINDEXED,page UNINDEXED,"
    "text UNINDEXED,machine UNINDEXED,folded,exact,strong);"
    "CREATE TABLE IF NOT EXISTS vocabulary(token TEXT,exact INTEGER,"
    "PRIMARY KEY(token,exact)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS mentions(path TEXT,page INTEGER,book TEXT,chapter "
    "INTEGER,"
    "first INTEGER,last INTEGER);"
    "CREATE INDEX IF NOT EXISTS mention_verse ON mentions(book,chapter,first,last);"
    "CREATE INDEX IF NOT EXISTS mention_page ON mentions(path,page);";

// The pages are counted per document in a subquery, so a document without stored pages is still
// listed, with 0.
constexpr std::string_view list_sql =
    "SELECT d.path,d.status,(SELECT count(*) FROM pages p WHERE p.path=d.path) "
    "FROM documents d WHERE d.path NOT IN (SELECT path FROM builtins WHERE hidden=1) "
    "ORDER BY d.path";
// A hidden book gives no rows, exactly like an unknown path, so callers cannot tell the two apart.
constexpr std::string_view pages_sql =
    "SELECT number,text,machine FROM pages WHERE path=?1 "
    "AND path NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY number";
// `rank` is the FTS5 relevance order, best match first. Only the first 250 characters of the page
// are returned, not the passage around the match.
constexpr std::string_view search_sql =
    "SELECT path,page,substr(text,1,250),machine FROM words WHERE words MATCH ?1 "
    "AND path NOT IN (SELECT path FROM builtins WHERE hidden=1) "
    "ORDER BY rank LIMIT ?2 OFFSET ?3";
// A mention is found when its range covers the verse: one stored as 28 to 30 answers for 29. A
// mention without a first verse never matches, since a comparison with NULL is not true. DISTINCT
// keeps a page that mentions the verse several times to one row.
constexpr std::string_view mentions_sql =
    "SELECT DISTINCT p.path,p.number,substr(p.text,1,250),p.machine FROM mentions m "
    "JOIN pages p ON p.path=m.path AND p.number=m.page WHERE m.book=?1 AND m.chapter=?2 "
    "AND m.first<=?3 AND m.last>=?3 "
    "AND p.path NOT IN (SELECT path FROM builtins WHERE hidden=1) ORDER BY "
    "p.path,p.number";
// A range is represented by its first verse only. Mentions without a verse are left out, as a
// verse reference needs a number.
constexpr std::string_view page_references_sql =
    "SELECT DISTINCT book,chapter,first FROM mentions WHERE path=?1 AND page=?2 "
    "AND first IS NOT NULL AND path NOT IN (SELECT path FROM builtins WHERE hidden=1) "
    "ORDER BY book,chapter,first";

// The row reader of the search and mention statements.
Result<Hit> hit(const sqlite::Statement& row) {
  // Columns are read by position, so both statements must select path, page, text and machine flag
  // in this order.
  Hit found;
  found.path = TRY(row.string(0));
  found.page = TRY(row.u32(1));
  found.text = TRY(row.string(2));
  found.machine_read = TRY(row.boolean(3));
  return found;
}

// The statement must already be bound. A row that cannot be read fails the whole call; the hits
// gathered before it are dropped.
Result<std::vector<Hit>> hits(sqlite::Statement& statement) {
  std::vector<Hit> found;
  while (TRY(statement.step())) found.push_back(TRY(hit(statement)));
  return found;
}

// Whether `file` is a bare file name: no folder part, no trailing slash, and
// not ".", ".." or empty.
bool bare_file_name(std::string_view file) {
  return !file.empty() && file != "." && file != ".." &&
         file.find('/') == std::string_view::npos;
}

// Reads the whole file in binary mode, so that the UTF-8 check sees the bytes as stored. errno is
// read directly after the failed open, before another call can change it.
Result<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(Error::from_errno(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return fail(Error::from_errno(errno));
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

// The folder must exist before SQLite can create the file in it. The busy timeout is set before
// the schema runs, because that batch may already meet a lock held by another connection. The
// batch runs at every opening: its tables are created only if absent, but the synchronous setting
// belongs to the connection and must be made each time.
Result<Index> Index::open(const fs::path& data_folder) {
  TRY(file::create_folders(data_folder));
  auto connection =
      TRY(sqlite::Connection::open_read_write(data_folder / index_file, /*create=*/true));
  connection.set_busy_timeout(busy_timeout);
  TRY(connection.execute(schema_batch));
  return Index(data_folder, std::move(connection));
}

Result<std::vector<Document>> Index::list() {
  auto statement = TRY(connection_.cached(list_sql));
  std::vector<Document> documents;
  while (TRY(statement->step())) {
    Document document;
    document.path = TRY(statement->string(0));
    document.status = TRY(statement->string(1));
    document.pages = TRY(statement->u32(2));
    documents.push_back(std::move(document));
  }
  return documents;
}

// An unknown or hidden path answers an empty list, not a failure; `image` relies on this to refuse
// such documents.
Result<std::vector<Page>> Index::pages(std::string_view path) {
  auto statement = TRY(connection_.cached(pages_sql));
  statement->bind(1, path);
  std::vector<Page> pages;
  while (TRY(statement->step())) {
    Page page;
    page.number = TRY(statement->u32(0));
    page.text = TRY(statement->string(1));
    page.machine_read = TRY(statement->boolean(2));
    pages.push_back(std::move(page));
  }
  return pages;
}

// The page is looked up among the stored pages first, so an unknown or hidden document fails as
// not indexed whatever its kind. Only then is the kind checked, and the reader runs only for a
// PDF.
Result<std::string> Index::image(std::string_view path, std::uint32_t page) {
  const std::vector<Page> stored = TRY(pages(path));
  if (std::none_of(stored.begin(), stored.end(),
                   [&](const Page& each) { return each.number == page; }))
    return fail(std::string(page_not_indexed));
  if (kind(std::filesystem::path(std::string(path))) != "pdf")
    return fail(std::string(has_text_view));
  const Json answer = TRY(reader(path, TRY(options()), data_, page));
  return json::string(answer);
}

// Uses the same reader as `image`, asked with an empty path and page 0. One element that is not a
// string fails the whole list.
Result<std::vector<std::string>> Index::languages() {
  const Json answer = TRY(reader("", TRY(options()), data_, 0));
  if (!answer.is_array()) return fail(json::invalid_type(answer, "a sequence"));
  std::vector<std::string> languages;
  for (const Json& language : answer) languages.push_back(TRY(json::string(language)));
  return languages;
}

// Invalid bytes are replaced before the text is trimmed and searched. Blank input answers no hits
// without building a search expression.
Result<std::vector<Hit>> Index::search(std::string_view text) {
  std::string valid = text::to_valid_utf8(text);
  if (text::trim(valid).empty()) return std::vector<Hit>{};
  search::Query query;
  query.text = std::move(valid);
  query.limit = max_hits;
  return search_query(query);
}

Result<std::vector<Hit>> Index::search_query(const search::Query& query) {
  const std::string expression = TRY(search::expression(connection_, query));
  auto statement = TRY(connection_.cached(search_sql));
  statement->bind(1, expression);
  // The limit is held between 1 and `max_hits`: a query asking for 0 gets at most one hit, and one
  // asking for more than the maximum gets the maximum.
  statement->bind(
      2, static_cast<std::int64_t>(std::clamp<std::uint64_t>(query.limit, 1, max_hits)));
  // An offset beyond what SQLite can count skips every hit, as it should.
  statement->bind(3, static_cast<std::int64_t>(std::min<std::uint64_t>(
                         query.offset, std::numeric_limits<std::int64_t>::max())));
  return hits(*statement);
}

Result<std::vector<Hit>> Index::mentions(const reference::VerseRef& verse) {
  auto statement = TRY(connection_.cached(mentions_sql));
  statement->bind(1, verse.book);
  statement->bind(2, std::int64_t{verse.chapter});
  statement->bind(3, std::int64_t{verse.verse});
  return hits(*statement);
}

// Mentions are looked up in the "eng" numbering, so a verse from another scheme is mapped to it
// first, which may give several verses. An unknown scheme is no failure: the verse is looked up
// unchanged and the message tells the user. Hits come in the order of the mapped verses, and by
// path and page within each of them.
Result<MentionResults> Index::mapped_mentions(const reference::VerseRef& verse,
                                              std::string_view scheme) {
  MentionResults results;
  std::vector<reference::VerseRef> verses;
  if (scheme == "eng") {
    verses = {verse};
  } else if (const auto from = versification::Scheme::standard(scheme); !from) {
    verses = {verse};
    results.message = std::string(numbering_unknown);
  } else {
    const auto eng = TRY(versification::Scheme::standard("eng"));
    verses = (*from)->map_to(verse, *eng);
  }
  std::set<std::pair<std::string, std::uint32_t>> kept;
  for (const reference::VerseRef& one : verses) {
    for (Hit& found : TRY(mentions(one))) {
      // Two mapped verses may stand on the same page, which is to appear once. `emplace` copies
      // the path into the set before the hit is moved away, so the order of these two steps
      // matters.
      if (kept.emplace(found.path, found.page).second)
        results.hits.push_back(std::move(found));
    }
  }
  return results;
}

Result<std::vector<reference::VerseRef>> Index::page_references(std::string_view path,
                                                                std::uint32_t page) {
  auto statement = TRY(connection_.cached(page_references_sql));
  statement->bind(1, path);
  statement->bind(2, std::int64_t{page});
  std::vector<reference::VerseRef> verses;
  while (TRY(statement->step())) {
    // A mention of verses 28 to 30 comes back as verse 28 alone.
    verses.push_back(reference::VerseRef::make(
        TRY(statement->string(0)), TRY(statement->u32(1)), TRY(statement->u32(2))));
  }
  return verses;
}

// Brings the table of built-in books in line with books.json in `folder`. The commit comes only
// after the last entry, so an entry that is refused ends the call before anything is committed.
// Books that are no longer in the list keep their rows.
Result<void> Index::install_builtins(const fs::path& folder) {
  const fs::path list = folder / "books.json";
  struct stat found {};
  // Without a list there is nothing to install, which counts as success.
  if (::stat(list.c_str(), &found) != 0) return {};
  const Json entries = TRY(json::parse_strict(TRY(read_text_file(list))));
  if (!entries.is_array()) return fail(json::invalid_type(entries, "a sequence"));

  // An immediate transaction takes the write lock at the start, so no other connection can write
  // between the lookup of an old path and the update of its row.
  auto transaction =
      TRY(sqlite::Transaction::begin(connection_, sqlite::Transaction::Mode::immediate));
  for (const Json& entry : entries) {
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) {
      return fail(std::string(builtin_file_missing));
    }
    const auto& file = entry["file"].get_ref<const std::string&>();
    // The name is joined to `folder` below; a folder part or ".." could lead out of it.
    if (!bare_file_name(file)) return fail(std::string(invalid_builtin_path));
    if (!entry.contains("id") || !entry["id"].is_string()) {
      return fail(std::string(builtin_id_missing));
    }
    const auto& id = entry["id"].get_ref<const std::string&>();
    const std::string path = path_text(folder / file);

    auto stored = TRY(connection_.cached("SELECT path FROM builtins WHERE id=?1"));
    stored->bind(1, id);
    // A known id whose path has changed, for example because the folder moved, leaves index rows
    // under the old path, and these are removed. The path is copied out before the reset, which
    // ends the read before the deletions begin.
    if (TRY(stored->step())) {
      const std::string old_path = TRY(stored->string(0));
      stored->reset();
      if (old_path != path) TRY(remove(connection_, old_path));
    }
    // An existing row gets a new path and information, but `hidden` is not named, so the user's
    // choice outlives a new installation. The clause covers a repeated id only; a path already
    // held by another id breaks the primary key and fails.
    auto insert = TRY(connection_.cached(
        "INSERT INTO builtins(path,id,information) VALUES(?1,?2,?3) ON CONFLICT(id) DO "
        "UPDATE SET path=excluded.path,information=excluded.information"));
    insert->bind(1, path);
    insert->bind(2, id);
    insert->bind(3, json::write_compact(json::sorted(entry)));
    TRY(insert->run());
  }
  return transaction.commit();
}

Result<std::vector<Json>> Index::builtins() {
  auto statement =
      TRY(connection_.cached("SELECT path,hidden,information FROM builtins ORDER BY id"));
  std::vector<Json> entries;
  while (TRY(statement->step())) {
    const std::string path = TRY(statement->string(0));
    const bool hidden = TRY(statement->boolean(1));
    // Stored information that cannot be parsed, or is not an object, is replaced by an empty
    // object, so one bad row does not hide the other books.
    auto parsed = json::parse_strict(TRY(statement->text(2)));
    Json entry = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
    // Path and visibility are set after parsing, so the columns win over keys of the same name in
    // the stored text. The keys are sorted again afterwards because these two may be new.
    entry["path"] = path;
    entry["hidden"] = hidden;
    json::sort_keys(entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Answers the path of the book whose visibility was set, so that the caller need not look it up by
// id.
Result<std::string> Index::show_builtin(std::string_view id, bool visible) {
  auto update = TRY(connection_.cached("UPDATE builtins SET hidden=?1 WHERE id=?2"));
  update->bind(1, std::int64_t{visible ? 0 : 1});
  update->bind(2, id);
  TRY(update->run());
  // SQLite counts the rows an update matches even if their value stays the same, so showing a
  // visible book succeeds, and 0 means that the id is unknown.
  if (connection_.changes() != 1) return fail(std::string(unknown_builtin));
  auto stored = TRY(connection_.cached("SELECT path FROM builtins WHERE id=?1"));
  stored->bind(1, id);
  TRY(stored->step_row());
  return TRY(stored->string(0));
}

// No stored row is an empty optional, which differs from a failure to read; `options` turns it
// into the defaults.
Result<std::optional<std::string>> Index::options_text() {
  auto statement = TRY(connection_.cached("SELECT value FROM settings WHERE id=1"));
  if (!TRY(statement->step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement->string(0)));
}

Result<Options> Index::options() {
  const auto text = TRY(options_text());
  if (!text) return Options{};
  return options_from_text(*text);
}

Result<void> Index::configure(Options options, bool rebuild) {
  TRY(options.validate(data_));
  // The old options must be read before the insert replaces them, since they are compared below.
  // `this->` is needed because the parameter has the same name as the method.
  const Options stored = TRY(this->options());
  // Our JSON writer would store a path that is not text with U+FFFD in
  // place of its bad bytes, which names another file: refuse it instead.
  if (const fs::path* bad = invalid_path(options)) {
    return fail("Library path is not valid UTF-8 text: " + path_text(*bad));
  }
  auto transaction =
      TRY(sqlite::Transaction::begin(connection_, sqlite::Transaction::Mode::immediate));
  auto insert = TRY(connection_.cached("INSERT OR REPLACE INTO settings VALUES(1,?1)"));
  insert->bind(1, json::write_compact(to_json(options)));
  TRY(insert->run());
  // Only a change of kinds, languages or recognition, or an explicit rebuild, resets the stamps of
  // all documents; other options leave them alone. This shares the transaction with the settings,
  // so both are committed together.
  if (rebuild || options.kinds != stored.kinds || options.languages != stored.languages ||
      options.recognition != stored.recognition) {
    TRY(connection_.execute("UPDATE documents SET stamp=''"));
  }
  return transaction.commit();
}

// Deletes what is indexed for a path and leaves its row in `builtins` alone. It opens no
// transaction of its own; a caller that needs all four deletions or none must hold one, as
// `install_builtins` does.
Result<void> remove(sqlite::Connection& connection, std::string_view path) {
  // The words must go before the pages: their rows are found through the rowids of the pages, so
  // with the pages gone first they would match nothing and stay searchable.
  for (const std::string_view sql : {
           "DELETE FROM documents WHERE path=?1",
           "DELETE FROM words WHERE rowid IN (SELECT rowid FROM pages WHERE path=?1)",
           "DELETE FROM pages WHERE path=?1",
           "DELETE FROM mentions WHERE path=?1",
       }) {
    auto statement = TRY(connection.cached(sql));
    statement->bind(1, path);
    TRY(statement->run());
  }
  return {};
}

}  // namespace documents
