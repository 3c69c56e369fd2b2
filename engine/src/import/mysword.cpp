// MySword databases (".mybible"): Bibles, commentaries, dictionaries,
// journals and books.
#include <fmt/format.h>

#include <map>

#include "import/entries_internal.h"
#include "import/formats.h"
#include "import/helpers.h"
#include "import/import.h"
#include "import/outside_internal.h"
#include "markup/html.h"
#include "markup/plain.h"
#include "reference/books.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace import::mysword {
namespace {

using Storage = sqlite::Statement::Storage;

// Whether the value of an "encryption" column leaves the file readable.
Result<bool> unencrypted(const sqlite::Statement& row, int column) {
  // SQLite gives each value its own type, so the same flag may arrive as a number or as text, and
  // each form is judged by itself.
  switch (row.storage(column)) {
    case Storage::Null:
      return true;
    case Storage::Integer:
      return TRY(row.int64(column)) == 0;
    case Storage::Text: {
      const std::string_view value = TRY(row.bytes(column));
      // Only empty text or exactly "0" counts as readable; "yes" or "00" means locked.
      return value.empty() || value == "0";
    }
    // Floats and blobs are refused whatever they hold, even a blob of one zero byte.
    default:
      return false;
  }
}

// Fills the metadata from the first row of Details. A file without the table or without a row is
// no error and keeps the metadata it came with. Columns are found by name in any case of letters,
// so their order and number do not matter.
Result<void> read_details(sqlite::Connection& connection, module::Module& module) {
  if (!TRY(has_table(connection, "Details"))) return {};
  sqlite::Statement row = TRY(connection.prepare("SELECT * FROM Details LIMIT 1"));
  if (!TRY(row.step())) return {};
  const int count = row.column_count();
  // The lock is looked for in a pass of its own, so that a locked file is refused before any
  // metadata is changed.
  for (int column = 0; column < count; ++column) {
    if (text::equal_ignoring_ascii_case(row.column_name(column), "encryption") &&
        !TRY(unencrypted(row, column)))
      return fail(std::string(locked_source));
  }
  std::optional<int> title_column;
  for (int column = 0; column < count; ++column) {
    const std::string name = text::ascii_lower(row.column_name(column));
    // This has to come before the test for text below, which skips every integer column. A
    // direction flag stored as text is ignored.
    if (name == "righttoleft" && row.storage(column) == Storage::Integer &&
        TRY(row.int64(column)) != 0)
      module.metadata.direction = "rtl";
    if (name == "title" && !title_column) title_column = column;
    if (row.storage(column) != Storage::Text) continue;
    // A value that cannot be read is passed over instead of ending the import.
    const auto value = row.string(column);
    if (!value) continue;
    if (name == "title" || name == "description") {
      // A blank one keeps the title the file's name gave.
      if (!text::trim(*value).empty()) module.metadata.title = *value;
    } else if (name == "language") {
      if (!value->empty()) set_language(module, *value);
    } else if (name == "comments") {
      module.metadata.licence = TRY(markup::plain(markup::html(*value)));
    } else if (name == "abbreviation") {
      module.metadata.short_name = *value;
    }
  }
  // The loop lets title and description overwrite each other in column order. With Title 'Short'
  // before Description 'Long' it ends on "Long", and this puts "Short" back. A blank title leaves
  // the description standing.
  if (title_column) {
    const auto title = row.string(*title_column);
    if (title && !text::trim(*title).empty()) module.metadata.title = *title;
  }
  return {};
}

Result<void> read_bible(sqlite::Connection& connection, module::Module& module) {
  // The rowid at the end fixes the order of rows that share a verse, and the letters given below
  // depend on that order.
  sqlite::Statement rows =
      TRY(connection.prepare("SELECT Book,Chapter,Verse,Scripture FROM Bible ORDER BY "
                             "Book,Chapter,Verse,rowid"));
  // A verse given in more than one row keeps every row, lettered "a", "b"…
  // in row order as e-Sword's are; the first row is lettered once the second
  // is met.
  struct Seen {
    std::size_t first;       // the index of its first verse
    std::uint8_t count = 1;  // rows so far
  };
  std::map<reference::VerseRef, Seen> seen;
  while (TRY(rows.step())) {
    const std::string_view code = TRY(book(TRY(rows.u64(0))));
    const std::uint32_t chapter = TRY(rows.u32(1));
    // An integer verse is turned into text so that 7, '12a' and '3-5' all go through the same
    // parser.
    const std::string token = rows.storage(2) == Storage::Integer
                                  ? fmt::format("{}", TRY(rows.int64(2)))
                                  : TRY(text(rows, 2));
    const VerseNumber number = TRY(verse_number(token));
    // A range may be a single verse but may not run backwards: "5-3" is refused.
    if (chapter == 0 || number.end < number.start)
      return fail("Invalid MySword reference");
    module.add_book(code, reference::name(code));
    markup::Text converted = theword::inline_tags(TRY(text(rows, 3)));
    module::Verse verse;
    // Only the start of a range enters the reference, so rows "3" and "3-5" of one chapter count
    // as the same verse and are both lettered.
    verse.reference = {std::string(code), chapter, number.start, number.part};
    verse.end_verse = number.end;
    verse.markup = std::move(converted.markup);
    verse.notes = std::move(converted.notes);
    // The map keeps the reference as it was before any letter is added, so a third row still finds
    // the first. The index is taken before the verse is appended, and it stays good when the list
    // grows, as a pointer would not.
    const auto [found, fresh] =
        seen.try_emplace(verse.reference, Seen{module.verses.size()});
    if (!fresh) {
      // Three rows become "a", "b" and "c": the second row letters the first and takes 'a' + 1,
      // the third takes 'a' + 2. The 26th row gets "z", so a 27th has no letter left and the
      // import fails.
      if (found->second.count == 26) return fail("Too many duplicate verse rows");
      if (found->second.count == 1)
        module.verses[found->second.first].reference.part += 'a';
      verse.reference.part += static_cast<char>('a' + found->second.count);
      ++found->second.count;
    }
    module.verses.push_back(std::move(verse));
  }
  if (module.verses.empty()) return fail("No verses in MySword Bible");
  return {};
}

Result<void> read_commentary(sqlite::Connection& connection, module::Module& module) {
  module.metadata.kind = "commentary";
  sqlite::Statement rows = TRY(connection.prepare(
      "SELECT Book,Chapter,FromVerse,ToVerse,Data FROM Commentary ORDER BY "
      "Book,Chapter,FromVerse"));
  while (TRY(rows.step())) {
    const std::string_view code = TRY(book(TRY(rows.u64(0))));
    const std::uint32_t chapter = TRY(rows.u32(1));
    const std::uint32_t first = TRY(rows.u32(2));
    const std::uint32_t last = TRY(rows.u32(3));
    // Equal ends are a comment on one verse. Both ends share the row's one chapter, so a range
    // cannot cross into the next.
    if (last < first) return fail("Reversed commentary range");
    module.commentary.push_back({reference::VerseRef::make(code, chapter, first),
                                 reference::VerseRef::make(code, chapter, last),
                                 markup::html(TRY(text(rows, 4)))});
  }
  return {};
}

// Shared by the three kinds of table that hold keyed texts. `sql` must give the key first and the
// HTML second, already in reading order, because the position of a row becomes its sort key.
Result<void> read_entries(sqlite::Connection& connection, module::Module& module,
                          std::string_view kind, std::string_view sql) {
  module.metadata.kind = std::string(kind);
  sqlite::Statement rows = TRY(connection.prepare(sql));
  UniqueKeys keys;
  while (TRY(rows.step())) {
    const std::string key = TRY(text(rows, 0));
    std::string markup = markup::html(TRY(text(rows, 1)));
    // Taken before the entry is added, so the first entry gets position 0.
    std::string sort_key = position_key(module);
    module.entries.push_back(
        {keys.unique(module, key), std::move(sort_key), {}, std::move(markup)});
  }
  return {};
}

}  // namespace

// Details come first, so a locked file stops before its content is touched. The format's name is
// appended to a source that must already be set.
Result<void> read(const std::filesystem::path& path, module::Module& module) {
  sqlite::Connection connection = TRY(open(path));
  TRY(read_details(connection, module));
  module.metadata.source += " (MySword)";
  // The first table found decides, and the rest are not looked at. A file with both Bible and
  // Commentary is read as a Bible, and an empty Bible table is an error, not a reason to try the
  // next one.
  if (TRY(has_table(connection, "Bible"))) {
    TRY(read_bible(connection, module));
  } else if (TRY(has_table(connection, "Commentary"))) {
    TRY(read_commentary(connection, module));
  } else if (TRY(has_table(connection, "Dictionary"))) {
    TRY(read_entries(connection, module, "dictionary",
                     "SELECT Word,Data FROM Dictionary ORDER BY Word"));
  } else if (TRY(has_table(connection, "journal"))) {
    TRY(read_entries(connection, module, "book",
                     "SELECT title,content FROM journal ORDER BY relativeorder,rowid"));
  } else if (TRY(has_table(connection, "Book"))) {
    TRY(read_entries(connection, module, "book",
                     "SELECT Subject,Data FROM Book ORDER BY rowid"));
  } else {
    return fail("Unsupported MySword content tables");
  }
  // Catches an empty commentary, dictionary, journal or book table; read_bible() has already
  // refused an empty Bible.
  if (module.verses.empty() && module.entries.empty() && module.commentary.empty())
    return fail("No reading entries in MySword module");
  return {};
}

}  // namespace import::mysword
