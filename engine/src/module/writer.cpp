#include "module/writer.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <exception>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "file/durable.h"
#include "json/writing.h"
#include "markup/plain.h"
#include "module/checks_internal.h"
#include "sqlite/database.h"
#include "sqlite/transaction.h"
#include "text/unicode.h"

namespace module {
namespace {

// The format's schema, run as one batch.
constexpr const char* schema = R"(
PRAGMA foreign_keys=ON;
CREATE TABLE module(format_version INTEGER NOT NULL,id TEXT PRIMARY KEY,kind TEXT NOT NULL,title TEXT NOT NULL,short_name TEXT NOT NULL,language TEXT NOT NULL,direction TEXT NOT NULL,versification TEXT NOT NULL,licence TEXT NOT NULL,source TEXT NOT NULL,content_version TEXT NOT NULL,imported_at INTEGER NOT NULL,importer_version TEXT NOT NULL,machine_read INTEGER NOT NULL CHECK(machine_read IN(0,1)));
CREATE TABLE resources(key TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE warnings(ordinal INTEGER PRIMARY KEY,message TEXT NOT NULL);
CREATE TABLE books(code TEXT PRIMARY KEY,position INTEGER UNIQUE NOT NULL,name TEXT NOT NULL);
CREATE TABLE verses(book TEXT REFERENCES books(code),chapter INTEGER NOT NULL CHECK(chapter>0),verse INTEGER NOT NULL CHECK(verse>=0),part TEXT NOT NULL,end_verse INTEGER NOT NULL CHECK(end_verse>=verse),markup TEXT NOT NULL,paragraph INTEGER NOT NULL,PRIMARY KEY(book,chapter,verse,part));
CREATE TABLE notes(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal INTEGER,marker TEXT,kind TEXT,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));
CREATE TABLE headings(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal INTEGER,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));
CREATE TABLE entries(key TEXT PRIMARY KEY,sort_key TEXT NOT NULL,strong TEXT NOT NULL,markup TEXT NOT NULL);
CREATE INDEX entry_sort ON entries(sort_key);
CREATE TABLE commentary(id INTEGER PRIMARY KEY,book TEXT,chapter INTEGER,verse INTEGER,end_book TEXT,end_chapter INTEGER,end_verse INTEGER,markup TEXT);
CREATE VIRTUAL TABLE search USING fts5(category UNINDEXED,key UNINDEXED,text);
)";

// The temporary file is private to this write and is either renamed into
// place after its own flush or deleted, so SQLite need neither keep a
// rollback journal on disk nor flush during the transaction. A larger page
// cache keeps a whole Bible's pages in memory until the commit.
constexpr const char* writing_pragmas =
    "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;";

bool valid_book_code(std::string_view code) {
  if (code.size() != 3) return false;
  for (const char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

Result<std::int64_t> stored_integer(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(fmt::format("Integer {} is too large to store", value));
  }
  return static_cast<std::int64_t>(value);
}

// "ok", or the reason why not: every line SQLite's check gave, joined.
Result<void> check_integrity(sqlite::Connection& connection) {
  sqlite::Statement check = TRY(connection.prepare("PRAGMA integrity_check"));
  std::string report;
  while (TRY(check.step())) {
    if (!report.empty()) report += "; ";
    report += check.is_null(0) ? std::string_view("") : TRY(check.text(0));
  }
  if (report != "ok")
    return fail(fmt::format("Module integrity check failed: {}", report));
  return {};
}

// The statements every row of a kind reuses, prepared once per write.
struct Inserts {
  sqlite::Statement verse;
  sqlite::Statement note;
  sqlite::Statement heading;
  sqlite::Statement search;
};

// The search row of a text whose plain line `plain` is (see checked_plain).
Result<void> insert_search(sqlite::Statement& search, std::string_view category,
                           std::string_view key, std::string_view plain) {
  search.reset();
  search.bind(1, category);
  search.bind(2, key);
  search.bind(3, plain);
  return search.run();
}

Result<void> insert_metadata(sqlite::Connection& connection, const Metadata& metadata) {
  sqlite::Statement insert =
      TRY(connection.prepare("INSERT INTO module VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
  insert.bind(1, std::int64_t{format_version});
  insert.bind(2, metadata.id);
  insert.bind(3, metadata.kind);
  insert.bind(4, metadata.title);
  insert.bind(5, metadata.short_name);
  insert.bind(6, metadata.language);
  insert.bind(7, metadata.direction);
  insert.bind(8, metadata.versification);
  insert.bind(9, metadata.licence);
  insert.bind(10, metadata.source);
  insert.bind(11, metadata.content_version);
  insert.bind(12, TRY(stored_integer(metadata.imported_at)));
  insert.bind(13, metadata.importer_version);
  insert.bind(14, std::int64_t{metadata.machine_read ? 1 : 0});
  return insert.run();
}

Result<void> insert_resources(sqlite::Connection& connection,
                              const std::vector<Resource>& resources) {
  sqlite::Statement insert = TRY(connection.prepare("INSERT INTO resources VALUES(?,?)"));
  for (const Resource& resource : resources) {
    TRY(resource.validate());
    insert.reset();
    insert.bind(1, resource.key);
    insert.bind(2, json::write_compact(to_json(resource)));
    TRY(insert.run());
  }
  return {};
}

Result<void> insert_warnings(sqlite::Connection& connection,
                             const std::vector<std::string>& warnings) {
  sqlite::Statement insert = TRY(connection.prepare("INSERT INTO warnings VALUES(?,?)"));
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    insert.reset();
    insert.bind(1, static_cast<std::int64_t>(i));
    insert.bind(2, warnings[i]);
    TRY(insert.run());
  }
  return {};
}

Result<void> insert_books(sqlite::Connection& connection,
                          const std::vector<Book>& books) {
  sqlite::Statement insert = TRY(connection.prepare("INSERT INTO books VALUES(?,?,?)"));
  for (std::size_t i = 0; i < books.size(); ++i) {
    if (!valid_book_code(books[i].code)) {
      return fail(fmt::format("Invalid book code: {}", books[i].code));
    }
    // Book names go to the interface with the metadata, and are bounded
    // alike; the reader refuses a longer one.
    if (books[i].name.size() > max_metadata_text_bytes) {
      return fail(std::string(metadata_text_too_long));
    }
    insert.reset();
    insert.bind(1, books[i].code);
    insert.bind(2, static_cast<std::int64_t>(i));
    insert.bind(3, books[i].name);
    TRY(insert.run());
  }
  return {};
}

// Binds `text` without a copy; without checking it when `checked` says it
// was found valid UTF-8 already (check_texts).
void bind_text(sqlite::Statement& statement, int position, std::string_view text,
               bool checked) {
  if (checked) {
    statement.bind_borrowed(position, text);
  } else {
    statement.bind_unowned(position, text);
  }
}

// Binds the (book, chapter, verse, part) that notes and headings share with
// their verse to positions 1 to 4, without copying the texts.
void bind_verse_key(sqlite::Statement& statement, const reference::VerseRef& ref,
                    bool checked) {
  bind_text(statement, 1, ref.book, checked);
  statement.bind(2, std::int64_t{ref.chapter});
  statement.bind(3, std::int64_t{ref.verse});
  bind_text(statement, 4, ref.part, checked);
}

// "{book} {chapter}:{verse}{part}", the search key of a verse.
std::string search_key(const reference::VerseRef& ref) {
  std::array<char, 16> chapter{};  // room for any 32-bit number
  std::array<char, 16> verse{};
  char* chapter_end =
      std::to_chars(chapter.data(), chapter.data() + chapter.size(), ref.chapter).ptr;
  char* verse_end =
      std::to_chars(verse.data(), verse.data() + verse.size(), ref.verse).ptr;
  std::string key;
  key.reserve(ref.book.size() + ref.part.size() + 2 +
              static_cast<std::size_t>(chapter_end - chapter.data()) +
              static_cast<std::size_t>(verse_end - verse.data()));
  key += ref.book;
  key += ' ';
  key.append(chapter.data(), chapter_end);
  key += ':';
  key.append(verse.data(), verse_end);
  key += ref.part;
  return key;
}

// Stores `verse`. Its texts are checked unless `produced` is its plain line
// from a producer of stored markup (see write_produced); they are bound
// without the UTF-8 check when `checked` (check_texts). The verse's texts
// and `produced` are bound without a copy: they must outlive the
// statements' next reset (see release).
Result<void> insert_verse(Inserts& inserts, const Verse& verse,
                          const std::string* produced, bool checked = false) {
  const reference::VerseRef& ref = verse.reference;
  sqlite::Statement& row = inserts.verse;
  sqlite::Statement& search = inserts.search;
  row.reset();
  search.reset();
  if (produced) {
    bind_text(search, 3, *produced, checked);
  } else {
    search.bind(3, TRY(checked_plain(verse.markup)));
  }
  bind_verse_key(row, ref, checked);
  row.bind(5, std::int64_t{verse.end_verse});
  bind_text(row, 6, verse.markup, checked);
  row.bind(7, std::int64_t{verse.paragraph ? 1 : 0});
  TRY(row.run());
  search.bind_unowned(1, "verse");
  search.bind(2, search_key(ref));
  TRY(search.run());
  for (std::size_t i = 0; i < verse.notes.size(); ++i) {
    const markup::Note& note = verse.notes[i];
    if (!produced) TRY(check_markup(note.markup));
    sqlite::Statement& insert = inserts.note;
    insert.reset();
    bind_verse_key(insert, ref, checked);
    insert.bind(5, static_cast<std::int64_t>(i));
    bind_text(insert, 6, note.marker, checked);
    bind_text(insert, 7, note.kind, checked);
    bind_text(insert, 8, note.markup, checked);
    TRY(insert.run());
  }
  for (std::size_t i = 0; i < verse.headings.size(); ++i) {
    if (!produced) TRY(check_markup(verse.headings[i]));
    sqlite::Statement& insert = inserts.heading;
    insert.reset();
    bind_verse_key(insert, ref, checked);
    insert.bind(5, static_cast<std::int64_t>(i));
    bind_text(insert, 6, verse.headings[i], checked);
    TRY(insert.run());
  }
  return {};
}

// Clears every binding of `inserts`, before the texts bound to them go.
void release(Inserts& inserts) {
  inserts.verse.reset();
  inserts.note.reset();
  inserts.heading.reset();
  inserts.search.reset();
}

Result<void> insert_entries(sqlite::Connection& connection, sqlite::Statement& search,
                            const std::vector<Entry>& entries) {
  sqlite::Statement insert =
      TRY(connection.prepare("INSERT INTO entries VALUES(?,?,?,?)"));
  for (const Entry& entry : entries) {
    const std::string plain = TRY(checked_plain(entry.markup));
    insert.reset();
    insert.bind(1, entry.key);
    insert.bind(2, entry.sort_key);
    insert.bind(3, entry.strong);
    insert.bind(4, entry.markup);
    TRY(insert.run());
    TRY(insert_search(search, "entry", entry.key, plain));
  }
  return {};
}

Result<void> insert_commentary(sqlite::Connection& connection, sqlite::Statement& search,
                               const std::vector<Commentary>& commentary) {
  sqlite::Statement insert =
      TRY(connection.prepare("INSERT INTO commentary VALUES(?,?,?,?,?,?,?,?)"));
  for (std::size_t i = 0; i < commentary.size(); ++i) {
    const Commentary& row = commentary[i];
    const std::string plain = TRY(checked_plain(row.markup));
    insert.reset();
    insert.bind(1, static_cast<std::int64_t>(i));
    insert.bind(2, row.start.book);
    insert.bind(3, std::int64_t{row.start.chapter});
    insert.bind(4, std::int64_t{row.start.verse});
    insert.bind(5, row.end.book);
    insert.bind(6, std::int64_t{row.end.chapter});
    insert.bind(7, std::int64_t{row.end.verse});
    insert.bind(8, row.markup);
    TRY(insert.run());
    TRY(insert_search(search, "commentary", fmt::format("{}", i), plain));
  }
  return {};
}

// Where the verses of a write come from: the module's own, checked (write);
// the module's own with their plain lines (write_produced); or runs from a
// producer, with the entries and commentary of `tail` (write_streamed).
struct VerseSource {
  const ProducedVerses* produced = nullptr;
  const NextVerses* next = nullptr;
  const Module* tail = nullptr;
  const SpentVerses* spent = nullptr;
};

constexpr std::string_view produced_mismatch = "Produced verses do not match the module";

// Everything a module holds, in the file's one transaction, its verses from
// `source`.
Result<void> insert_content(sqlite::Connection& connection, const Module& module,
                            const VerseSource& source) {
  sqlite::Transaction transaction = TRY(sqlite::Transaction::begin(connection));
  TRY(insert_metadata(connection, module.metadata));
  TRY(insert_resources(connection, module.resources));
  TRY(insert_warnings(connection, module.warnings));
  TRY(insert_books(connection, module.books));
  Inserts inserts{
      TRY(connection.prepare("INSERT INTO verses VALUES(?,?,?,?,?,?,?)")),
      TRY(connection.prepare("INSERT INTO notes VALUES(?,?,?,?,?,?,?,?)")),
      TRY(connection.prepare("INSERT INTO headings VALUES(?,?,?,?,?,?)")),
      TRY(connection.prepare("INSERT INTO search VALUES(?,?,?)")),
  };
  const Module* rest = &module;
  if (source.next) {
    VerseRun run;
    while (true) {
      run.verses.clear();
      run.plain.clear();
      TRY((*source.next)(run));
      if (run.verses.empty() && run.plain.empty()) break;
      if (run.plain.size() != run.verses.size())
        return fail(std::string(produced_mismatch));
      for (std::size_t i = 0; i < run.verses.size(); ++i) {
        auto inserted = insert_verse(inserts, run.verses[i], &run.plain[i], run.checked);
        if (!inserted) {
          release(inserts);
          return fail(std::move(inserted.error()));
        }
      }
      release(inserts);  // before the run's texts go
      if (source.spent && *source.spent) {
        (*source.spent)(std::move(run));
        run = VerseRun{};
      }
    }
    rest = source.tail;
  } else {
    for (std::size_t i = 0; i < module.verses.size(); ++i) {
      TRY(insert_verse(inserts, module.verses[i],
                       source.produced ? &source.produced->plain[i] : nullptr));
    }
  }
  TRY(insert_entries(connection, inserts.search, rest->entries));
  TRY(insert_commentary(connection, inserts.search, rest->commentary));
  return transaction.commit();
}

// Makes the complete, checked database in the temporary file and closes it.
Result<void> fill(const std::filesystem::path& path, const Module& module,
                  const VerseSource& source) {
  sqlite::Connection connection = TRY(sqlite::Connection::open_private(path));
  TRY(connection.execute(writing_pragmas));
  TRY(connection.execute(schema));
  TRY(insert_content(connection, module, source));
  // The disk takes the committed pages while the checks read them (a thread
  // of its own asks for that, since asking can block for a while), and the
  // flush before the rename waits for less.
  std::jthread head_start;
  try {
    head_start = std::jthread([&path] { file::start_writeback(path); });
  } catch (const std::system_error&) {
  }
  // SQLite's own check runs on a second connection, on a thread of its own,
  // while this one checks the full-text index; their failures are reported
  // in that order. The full-text check ends as a write transaction, so each
  // waits for the other's lock, never longer than the other check takes.
  constexpr std::chrono::minutes lock_wait{10};
  connection.set_busy_timeout(lock_wait);
  Result<void> integrity;
  std::exception_ptr thrown;
  Result<void> search;
  {
    std::jthread checking([&] {
      try {
        integrity = [&]() -> Result<void> {
          sqlite::Connection reading = TRY(sqlite::Connection::open_private(path));
          reading.set_busy_timeout(lock_wait);
          TRY(check_integrity(reading));
          return reading.close();
        }();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    search = connection.execute("INSERT INTO search(search) VALUES('integrity-check')");
  }
  if (thrown) std::rethrow_exception(thrown);
  TRY(std::move(integrity));
  TRY(std::move(search));
  return connection.close();
}

constexpr std::string_view no_metadata_row = "The downloaded book has no metadata row";

// Whether the file's schema holds a trigger or a view.
Result<bool> has_triggers_or_views(sqlite::Connection& connection) {
  sqlite::Statement count = TRY(connection.prepare(
      "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger','view')"));
  TRY(count.step_row());
  return TRY(count.int64(0)) != 0;
}

// The update of record_download inside its transaction: kept only when it
// changed exactly the one metadata row and the file is still sound.
Result<void> update_source(sqlite::Connection& connection, std::string_view provenance,
                           std::int64_t seconds) {
  // Until the commit, every way out leaves the file as it was.
  sqlite::Transaction transaction =
      TRY(sqlite::Transaction::begin(connection, sqlite::Transaction::Mode::immediate));

  {
    auto update = connection.prepare(
        "UPDATE module SET source=source||char(10)||?1,imported_at=?2");
    if (!update) {
      return fail(std::move(update.error()).context(std::string(no_metadata_row)));
    }
    update->bind(1, provenance);
    update->bind(2, seconds);
    if (auto ran = update->run(); !ran) {
      return fail(std::move(ran.error()).context(std::string(no_metadata_row)));
    }
  }
  if (connection.changes() != 1) return fail(std::string(no_metadata_row));
  TRY(check_integrity(connection));
  return transaction.commit();
}

// write(), write_produced() and write_streamed().
Result<std::filesystem::path> write_file(const std::filesystem::path& root,
                                         const Module& module,
                                         const VerseSource& source) {
  const Metadata& metadata = module.metadata;
  TRY(metadata.validate());
  const std::filesystem::path folder =
      root / std::string(TRY(module::folder(metadata.kind)));
  TRY(file::create_folders(folder));
  const std::filesystem::path target =
      folder / fmt::format("{}.{}", metadata.id, metadata.kind);

  // What writers that were killed left here goes first.
  file::remove_stale_temporaries(folder, temporary_prefix, stale_temporary_age);
  file::TemporaryFile temporary =
      TRY(file::TemporaryFile::create_locked(folder, temporary_prefix));
  TRY(fill(temporary.path(), module, source));
  TRY(file::sync_file(temporary.path()));
  TRY(file::rename_over(temporary.path(), target));
  temporary.keep();
  TRY(file::sync_folder(folder));
  return target;
}

}  // namespace

Result<void> check_texts(VerseRun& run) {
  const auto valid = [](std::string_view text) { return text::is_valid_utf8(text); };
  for (const Verse& verse : run.verses) {
    bool ok =
        valid(verse.reference.book) && valid(verse.reference.part) && valid(verse.markup);
    for (const markup::Note& note : verse.notes)
      ok = ok && valid(note.marker) && valid(note.kind) && valid(note.markup);
    for (const std::string& heading : verse.headings) ok = ok && valid(heading);
    if (!ok) return fail(std::string(sqlite::invalid_text_to_store));
  }
  for (const std::string& plain : run.plain) {
    if (!valid(plain)) return fail(std::string(sqlite::invalid_text_to_store));
  }
  run.checked = true;
  return {};
}

Result<std::filesystem::path> write(const std::filesystem::path& root,
                                    const Module& module) {
  return write_file(root, module, VerseSource{});
}

Result<std::filesystem::path> write_produced(const std::filesystem::path& root,
                                             const Module& module,
                                             const ProducedVerses& produced) {
  if (produced.plain.size() != module.verses.size()) {
    return fail(std::string(produced_mismatch));
  }
  return write_file(root, module, VerseSource{&produced, nullptr, nullptr});
}

Result<std::filesystem::path> write_streamed(const std::filesystem::path& root,
                                             const Module& head, const NextVerses& next,
                                             const Module& tail,
                                             const SpentVerses& spent) {
  return write_file(root, head, VerseSource{nullptr, &next, &tail, &spent});
}

Result<void> record_download(const std::filesystem::path& path,
                             std::string_view provenance, std::uint64_t imported_at) {
  if (provenance.empty() || provenance.find('\0') != std::string_view::npos) {
    return fail("Download provenance is required");
  }
  const std::int64_t seconds = TRY(stored_integer(imported_at));
  sqlite::Connection connection = TRY(sqlite::Connection::open_read_write(path, false));
  // A downloaded file is outside input: functions named by its schema must
  // not run, and a trigger or view could make the update do something other
  // than it says, so such a file is refused before anything is changed.
  TRY(connection.execute("PRAGMA trusted_schema=OFF;"));
  if (TRY(has_triggers_or_views(connection))) {
    return fail(
        "The downloaded book holds triggers or views that a module never has. Nothing "
        "was installed");
  }
  TRY(update_source(connection, provenance, seconds));
  return connection.close();
}

}  // namespace module
