#include "module/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "markup/references.h"
#include "module/checks_internal.h"
#include "module/writer.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace module {
namespace {

// The short name of the well-known topical index that is indexed by topic
// at open whatever kind it is stored as (compared ignoring ASCII case).
constexpr std::string_view topical_short_name = "nave";

reference::TopicKey range_key(std::string_view book, std::uint32_t chapter,
                              std::uint32_t verse) {
  return reference::topic_reference(reference::VerseRef::make(book, chapter, verse))
      .value_or(unknown_book_key);
}

// The work one open of a module file may take (every query of the open and
// of listing its books), in instructions of SQLite's virtual machine: a
// fixed allowance and a share for each byte of the file. Every query the
// reader runs passes over a table once, or a few times, so a real module
// stays far below; a file that makes a query run on without end (whatever
// its schema manages despite the checks) is refused once it has spent it.
constexpr std::uint64_t base_work_steps = 50'000'000;
constexpr std::uint64_t work_steps_per_byte = 64;

std::uint64_t work_budget(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return base_work_steps;
  const std::uint64_t most =
      (std::numeric_limits<std::uint64_t>::max() - base_work_steps) / work_steps_per_byte;
  return base_work_steps + work_steps_per_byte * std::min<std::uint64_t>(size, most);
}

// The tables the reader queries. Each must be a table stored in the file:
// a view in its place could run any query (an endless recursive one, say)
// whenever the reader reads the table, and a virtual table any code of its
// module. Names compare as SQLite compares them, ignoring ASCII case.
Result<void> check_tables(sqlite::Connection& connection) {
  sqlite::Statement objects = TRY(connection.prepare(
      "SELECT name,type,coalesce(sql,'') FROM sqlite_master WHERE lower(name) IN "
      "('module','resources','warnings','books','verses','notes','headings','entries',"
      "'commentary')"));
  while (TRY(objects.step())) {
    const std::string name = TRY(objects.string(0));
    const std::string_view type = TRY(objects.text(1));
    const std::string_view sql = TRY(objects.text(2));
    if (type != "table" || !sql.starts_with("CREATE TABLE")) {
      return fail(fmt::format("Module table {} is not a stored table", name));
    }
  }
  return {};
}

Result<void> check_format_version(sqlite::Connection& connection) {
  sqlite::Statement count = TRY(connection.prepare("SELECT count(*) FROM module"));
  TRY(count.step_row());
  if (TRY(count.int64(0)) != 1) {
    return fail("A module must contain exactly one metadata row");
  }
  sqlite::Statement version =
      TRY(connection.prepare("SELECT format_version FROM module"));
  TRY(version.step_row());
  const std::uint32_t stored = TRY(version.u32(0));
  if (stored > format_version) {
    return fail(fmt::format("Module format version {} is newer than supported version {}",
                            stored, format_version));
  }
  if (stored == 0)
    return fail(fmt::format("Unsupported module format version {}", stored));
  return {};
}

// Runs `read` with texts longer than max_metadata_text_bytes refused before
// they are read into memory (metadata_text_too_long), then lifts the bound.
template <class Read>
auto with_metadata_bound(sqlite::Connection& connection, Read read) -> decltype(read()) {
  const std::int64_t before =
      connection.limit_text(static_cast<std::int64_t>(max_metadata_text_bytes));
  auto answer = read();
  connection.limit_text(before);
  if (!answer && answer.error().text() == sqlite::text_limit_reached) {
    return fail(std::string(metadata_text_too_long));
  }
  return answer;
}

Result<Metadata> read_metadata_row(sqlite::Connection& connection) {
  sqlite::Statement row = TRY(connection.prepare(
      "SELECT id,kind,title,short_name,language,direction,versification,licence,source,"
      "content_version,imported_at,importer_version,machine_read FROM module"));
  TRY(row.step_row());
  Metadata metadata;
  metadata.id = TRY(row.string(0));
  metadata.kind = TRY(row.string(1));
  metadata.title = TRY(row.string(2));
  metadata.short_name = TRY(row.string(3));
  metadata.language = TRY(row.string(4));
  metadata.direction = TRY(row.string(5));
  metadata.versification = TRY(row.string(6));
  metadata.licence = TRY(row.string(7));
  metadata.source = TRY(row.string(8));
  metadata.content_version = TRY(row.string(9));
  metadata.imported_at = TRY(row.u64(10));
  metadata.importer_version = TRY(row.string(11));
  metadata.machine_read = TRY(row.boolean(12));
  return metadata;
}

Result<Metadata> read_metadata(sqlite::Connection& connection) {
  return with_metadata_bound(connection, [&] { return read_metadata_row(connection); });
}

// The file must lie in the folder of its stored kind and carry the kind as
// its extension; its stem is not compared with the id.
Result<void> check_place(const std::filesystem::path& path, const Metadata& metadata) {
  const std::string_view expected_folder = TRY(folder(metadata.kind));
  const std::string parent = path.parent_path().filename().native();
  if (!path.has_parent_path() || !text::is_valid_utf8(parent) ||
      parent != expected_folder) {
    return fail(
        fmt::format("Module folder disagrees with stored kind {}", metadata.kind));
  }
  const std::string extension = path.extension().native();
  if (extension.size() < 2 || std::string_view(extension).substr(1) != metadata.kind) {
    return fail("Module extension disagrees with stored kind");
  }
  return {};
}

}  // namespace

Result<ModuleReader> ModuleReader::open(const std::filesystem::path& path) {
  sqlite::Connection connection = TRY(sqlite::open_restricted(path));
  const std::uint64_t budget = work_budget(path);
  connection.limit_work(budget);
  TRY(check_tables(connection));
  TRY(check_format_version(connection));
  Metadata metadata = TRY(read_metadata(connection));
  versification::resolve_legacy(metadata.versification, metadata.kind, metadata.source);
  TRY(metadata.validate());
  TRY(check_place(path, metadata));

  ModuleReader reader(std::move(metadata), std::move(connection), budget);
  if (reader.metadata_.kind == "commentary") {
    // Reading the ranges and the text at the very start proves them readable.
    TRY(reader.covering(reference::VerseRef::make("GEN", 1, 0)));
  }
  if (reader.metadata_.kind == "topics" ||
      text::equal_ignoring_ascii_case(reader.metadata_.short_name, topical_short_name)) {
    TRY(reader.prime_topics());
  }
  reader.connection_.limit_work(std::nullopt);
  return reader;
}

Result<ModuleReader::Attached> ModuleReader::chapter_attachments(std::string_view book,
                                                                 std::uint32_t chapter) {
  Attached attached;
  auto notes = TRY(connection_.cached(
      "SELECT verse,part,marker,kind,markup FROM notes WHERE book=?1 AND chapter=?2 "
      "ORDER BY verse,part,ordinal"));
  notes->bind(1, book);
  notes->bind(2, std::int64_t{chapter});
  while (TRY(notes->step())) {
    attached[{TRY(notes->u32(0)), TRY(notes->string(1))}].notes.push_back(markup::Note{
        TRY(notes->string(2)), TRY(notes->string(3)), TRY(notes->string(4))});
  }
  auto headings = TRY(connection_.cached(
      "SELECT verse,part,markup FROM headings WHERE book=?1 AND chapter=?2 "
      "ORDER BY verse,part,ordinal"));
  headings->bind(1, book);
  headings->bind(2, std::int64_t{chapter});
  while (TRY(headings->step())) {
    attached[{TRY(headings->u32(0)), TRY(headings->string(1))}].headings.push_back(
        TRY(headings->string(2)));
  }
  return attached;
}

Result<void> ModuleReader::verse_attachments(std::string_view book, Verse& row) {
  const auto bind_key = [&](sqlite::Statement& statement) {
    statement.bind(1, book);
    statement.bind(2, std::int64_t{row.reference.chapter});
    statement.bind(3, std::int64_t{row.reference.verse});
    statement.bind(4, row.reference.part);
  };
  auto notes = TRY(connection_.cached(
      "SELECT marker,kind,markup FROM notes WHERE book=? AND chapter=? AND verse=? AND "
      "part=? ORDER BY ordinal"));
  bind_key(*notes);
  while (TRY(notes->step())) {
    row.notes.push_back(markup::Note{TRY(notes->string(0)), TRY(notes->string(1)),
                                     TRY(notes->string(2))});
  }
  auto headings = TRY(connection_.cached(
      "SELECT markup FROM headings WHERE book=? AND chapter=? AND verse=? AND part=? "
      "ORDER BY ordinal"));
  bind_key(*headings);
  while (TRY(headings->step())) row.headings.push_back(TRY(headings->string(0)));
  return {};
}

Result<std::vector<Verse>> ModuleReader::verse_rows(std::string_view book,
                                                    std::uint32_t chapter,
                                                    std::optional<std::uint32_t> verse) {
  std::vector<Verse> verses;
  {
    auto rows = TRY(connection_.cached(
        "SELECT verse,part,end_verse,markup,paragraph FROM verses WHERE book=?1 AND "
        "chapter=?2 AND (?3 IS NULL OR (verse<=?3 AND end_verse>=?3)) ORDER BY "
        "verse,part"));
    rows->bind(1, book);
    rows->bind(2, std::int64_t{chapter});
    rows->bind(3, verse ? std::optional<std::int64_t>(*verse) : std::nullopt);
    while (TRY(rows->step())) {
      Verse row;
      row.reference = reference::VerseRef{std::string(book), chapter, TRY(rows->u32(0)),
                                          TRY(rows->string(1))};
      row.end_verse = TRY(rows->u32(2));
      row.markup = TRY(rows->string(3));
      row.paragraph = TRY(rows->boolean(4));
      verses.push_back(std::move(row));
    }
  }
  // A whole chapter takes its notes and headings in two queries; the few
  // verses covering one verse take theirs verse by verse.
  Attached attached;
  if (!verse) attached = TRY(chapter_attachments(book, chapter));
  for (Verse& row : verses) {
    TRY_CONTEXT(check_markup(row.markup), "Unsafe stored verse");
    if (verse) {
      TRY(verse_attachments(book, row));
    } else if (auto found = attached.find({row.reference.verse, row.reference.part});
               found != attached.end()) {
      row.notes = std::move(found->second.notes);
      row.headings = std::move(found->second.headings);
    }
    for (const markup::Note& note : row.notes) TRY(check_markup(note.markup));
    for (const std::string& heading : row.headings) TRY(check_markup(heading));
  }
  return verses;
}

Result<std::vector<Verse>> ModuleReader::passage(const reference::VerseRef& ref) {
  std::vector<Verse> verses = TRY(verse_rows(ref.book, ref.chapter, ref.verse));
  if (!ref.part.empty()) {
    std::erase_if(verses, [&](const Verse& v) { return v.reference.part != ref.part; });
  }
  return verses;
}

Result<void> ModuleReader::load_ranges() {
  sqlite::Statement rows = TRY(connection_.prepare(
      "SELECT id,book,chapter,verse,end_book,end_chapter,end_verse FROM commentary "
      "ORDER BY id"));
  std::vector<CommentaryRange> ranges;
  while (TRY(rows.step())) {
    CommentaryRange range;
    range.id = TRY(rows.int64(0));
    range.start = range_key(TRY(rows.text(1)), TRY(rows.u32(2)), TRY(rows.u32(3)));
    range.end = range_key(TRY(rows.text(4)), TRY(rows.u32(5)), TRY(rows.u32(6)));
    ranges.push_back(range);
  }
  ranges_ = std::move(ranges);
  return {};
}

Result<Commentary> ModuleReader::commentary_row(std::int64_t id) {
  auto row = TRY(connection_.cached(
      "SELECT book,chapter,verse,end_book,end_chapter,end_verse,markup FROM commentary "
      "WHERE id=?"));
  row->bind(1, id);
  TRY(row->step_row());
  Commentary commentary;
  commentary.start =
      reference::VerseRef::make(TRY(row->text(0)), TRY(row->u32(1)), TRY(row->u32(2)));
  commentary.end =
      reference::VerseRef::make(TRY(row->text(3)), TRY(row->u32(4)), TRY(row->u32(5)));
  commentary.markup = TRY(row->string(6));
  TRY(check_markup(commentary.markup));
  return commentary;
}

Result<std::vector<Commentary>> ModuleReader::covering(const reference::VerseRef& ref) {
  std::vector<Commentary> rows;
  const std::optional<reference::TopicKey> key = reference::topic_reference(
      reference::VerseRef::make(ref.book, ref.chapter, ref.verse));
  if (!key) return rows;
  if (!ranges_) TRY(load_ranges());
  for (const CommentaryRange& range : *ranges_) {
    if (range.start <= *key && *key <= range.end) {
      rows.push_back(TRY(commentary_row(range.id)));
    }
  }
  return rows;
}

Result<std::vector<std::string>> ModuleReader::strong_entries(std::string_view number) {
  sqlite::Statement rows = TRY(connection_.prepare(
      "SELECT markup FROM entries WHERE strong=?1 OR key=?1 OR "
      "instr(' '||strong||' ',' '||?1||' ')>0 ORDER BY sort_key,key"));
  rows.bind(1, number);
  std::vector<std::string> markups;
  while (TRY(rows.step())) {
    std::string markup_text = TRY(rows.string(0));
    TRY(check_markup(markup_text));
    markups.push_back(std::move(markup_text));
  }
  return markups;
}

Result<std::optional<reference::VerseRef>> ModuleReader::first_reference() {
  // The first two walk the books by position and, within a book, the rows
  // in their key's order, so each stops at the first row found. The last
  // finds a row whose book the books table does not list.
  for (const char* query :
       {"SELECT v.book,v.chapter,v.verse FROM books b JOIN verses v ON v.book=b.code "
        "ORDER BY b.position,v.chapter,v.verse LIMIT 1",
        "SELECT c.book,c.chapter,c.verse FROM books b JOIN commentary c ON c.book=b.code "
        "ORDER BY b.position,c.chapter,c.verse LIMIT 1",
        "SELECT book,chapter,verse FROM verses UNION ALL SELECT book,chapter,verse FROM "
        "commentary LIMIT 1"}) {
    sqlite::Statement row = TRY(connection_.prepare(query));
    if (TRY(row.step()))
      return reference::VerseRef::make(TRY(row.text(0)), TRY(row.u32(1)),
                                       TRY(row.u32(2)));
  }
  return std::optional<reference::VerseRef>();
}

Result<std::vector<Available>> ModuleReader::available() {
  // Listed at every scan that opens the file: bounded as the open is.
  connection_.limit_work(work_budget_);
  auto books = with_metadata_bound(connection_, [&]() -> Result<std::vector<Available>> {
    sqlite::Statement rows = TRY(connection_.prepare(
        "SELECT b.code,b.name,coalesce(max(v.chapter),0) FROM books b LEFT JOIN verses "
        "v ON b.code=v.book GROUP BY b.code ORDER BY b.position"));
    std::vector<Available> found;
    while (TRY(rows.step())) {
      found.push_back(
          Available{TRY(rows.string(0)), TRY(rows.string(1)), TRY(rows.u32(2))});
    }
    return found;
  });
  connection_.limit_work(std::nullopt);
  return books;
}

Result<std::vector<Book>> ModuleReader::books() {
  sqlite::Statement rows =
      TRY(connection_.prepare("SELECT code,name FROM books ORDER BY position"));
  std::vector<Book> books;
  while (TRY(rows.step()))
    books.push_back(Book{TRY(rows.string(0)), TRY(rows.string(1))});
  return books;
}

Result<std::vector<Verse>> ModuleReader::chapter(std::string_view book,
                                                 std::uint32_t chapter) {
  return verse_rows(book, chapter, std::nullopt);
}

Result<Resource> ModuleReader::resource(std::string_view key) {
  sqlite::Statement row =
      TRY(connection_.prepare("SELECT data FROM resources WHERE key=?"));
  row.bind(1, key);
  TRY(row.step_row());
  Resource resource = TRY(resource_from_json(TRY(row.text(0))));
  TRY(resource.validate());
  return resource;
}

Result<void> ModuleReader::prime_topics() {
  if (topics_) return {};
  sqlite::Statement rows = TRY(connection_.prepare("SELECT key,markup FROM entries"));
  TopicIndex index;
  // (verse, entry) pairs in the order found, grouped by verse afterwards:
  // one sort instead of a map search for every reference.
  std::vector<std::pair<reference::TopicKey, std::uint32_t>> named;
  while (TRY(rows.step())) {
    const auto position = static_cast<std::uint32_t>(index.keys.size());
    index.keys.push_back(TRY(rows.string(0)));
    for (const reference::VerseRef& ref : markup::references(TRY(rows.text(1)))) {
      if (const auto key = reference::topic_reference(ref))
        named.emplace_back(*key, position);
    }
  }
  // Stable, so each verse keeps its entries in the order they were found.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = named.begin(); it != named.end();) {
    auto& entries =
        index.verses
            .emplace_hint(index.verses.end(), it->first, std::vector<std::uint32_t>())
            ->second;
    const reference::TopicKey key = it->first;
    for (; it != named.end() && it->first == key; ++it) entries.push_back(it->second);
  }
  topics_ = std::move(index);
  return {};
}

}  // namespace module
