// e-Sword databases: Bibles, dictionaries and topics here, devotionals, map
// collections and harmonies in other.cpp, and topics holding the book of
// Jubilees read as a Bible by jubilees.cpp.
#include <fmt/format.h>

#include <map>
#include <tuple>

#include "import/entries_internal.h"
#include "import/esword_internal.h"
#include "import/formats.h"
#include "import/helpers.h"
#include "import/import.h"
#include "import/outside_internal.h"
#include "markup/plain.h"
#include "markup/rtf.h"
#include "reference/books.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace import {
namespace {

using Storage = sqlite::Statement::Storage;

// Compares case as well, unlike find_any_case; the tables that decide the kind of content are
// looked up this way.
bool has_exact(const std::vector<std::string>& tables, std::string_view name) {
  for (const std::string& table : tables)
    if (table == name) return true;
  return false;
}

std::optional<std::string> find_any_case(const std::vector<std::string>& tables,
                                         std::string_view name) {
  for (const std::string& table : tables)
    if (text::equal_ignoring_ascii_case(table, name)) return table;
  return std::nullopt;
}

// Keeps only the words: the RTF becomes markup, the markup becomes plain text, and notes found on
// the way are dropped.
Result<std::string> plain_of_rtf(std::string_view rtf) {
  return markup::plain(markup::rtf(rtf).markup);
}

// The Details row: version, licence, title, direction and short name, then
// the rules that prefer the short name or the title column.
Result<void> read_details(sqlite::Connection& connection, module::Module& module,
                          const std::vector<std::string>& tables) {
  // Without such a table the metadata stays as the caller set it. The lookup ignores case, as
  // SQLite itself does for the table name in the queries below.
  if (!find_any_case(tables, "details")) return {};
  module::Metadata& metadata = module.metadata;
  {
    // Takes all columns and matches them by name, since a query naming a column that the file
    // lacks would fail.
    sqlite::Statement row = TRY(connection.prepare("SELECT * FROM Details LIMIT 1"));
    if (TRY(row.step())) {
      for (int column = 0; column < row.column_count(); ++column) {
        const std::string name = text::ascii_lower(row.column_name(column));
        const Storage kind = row.storage(column);
        // A NULL value says nothing; it leaves the field as it was.
        if (kind == Storage::Null && name != "version") continue;
        if (name == "version") {
          if (kind == Storage::Integer) {
            metadata.content_version = fmt::format("{}", TRY(row.int64(column)));
          } else if (kind == Storage::Text) {
            metadata.content_version = text::to_valid_utf8(TRY(row.bytes(column)));
          } else {
            // A NULL, a blob or a floating-point version ends up here.
            metadata.content_version = "unknown";
          }
        } else if (name == "comments") {
          metadata.licence = TRY(plain_of_rtf(TRY(row.text(column))));
        } else if (name == "description") {
          const std::string_view title = TRY(row.text(column));
          // A blank description keeps the title the file's name gave.
          if (!text::trim(title).empty()) metadata.title = title;
        } else if (name == "righttoleft") {
          // Only a non-zero integer turns the direction round; any other value leaves it as it
          // was.
          if (kind == Storage::Integer && TRY(row.int64(column)) != 0)
            metadata.direction = "rtl";
        } else if (name == "abbreviation") {
          metadata.short_name = TRY(row.text(column));
        }
      }
    }
  }
  const bool short_name = !text::trim(metadata.short_name).empty();
  if (short_name &&
      text::ascii_lower(metadata.title).find("also called") != std::string::npos)
    metadata.title = metadata.short_name;
  // If the first verse begins with the title, the title is taken for verse text and the short name
  // replaces it. The lambda keeps a failure of this query to itself, so a Bible whose first verse
  // cannot be read just skips the rule.
  if (short_name && has_exact(tables, "Bible")) {
    const auto first = [&]() -> Result<std::string> {
      sqlite::Statement verse = TRY(connection.prepare(
          "SELECT Scripture FROM Bible ORDER BY Book,Chapter,Verse,rowid LIMIT 1"));
      TRY(verse.step_row());
      return TRY(verse.string(0));
    }();
    if (first) {
      const std::string verse = TRY(plain_of_rtf(*first));
      const std::string title = TRY(plain_of_rtf(metadata.title));
      const std::string_view trimmed = text::trim(title);
      // An empty title is ruled out first because every string starts with the empty one.
      if (!trimmed.empty() && text::trim(verse).starts_with(trimmed))
        metadata.title = metadata.short_name;
    }
  }
  // Runs after the rules above so that a Title column that is not blank wins over the description
  // and over the short name. A value that cannot be read as text is passed over without an error.
  sqlite::Statement row = TRY(connection.prepare("SELECT * FROM Details LIMIT 1"));
  if (TRY(row.step())) {
    for (int column = 0; column < row.column_count(); ++column) {
      if (!text::equal_ignoring_ascii_case(row.column_name(column), "title")) continue;
      const auto title = row.string(column);
      if (title && !text::trim(*title).empty()) metadata.title = *title;
      break;
    }
  }
  return {};
}

Result<std::string_view> esword_book(std::uint64_t number) {
  if (number == 0) return fail("Invalid e-Sword book number");
  const auto code = mysword::book_code(number);
  if (!code) return fail("Unknown e-Sword book number");
  return *code;
}

using Triple = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>;

// Reads verses in book, chapter, verse and stored order. A first query refuses the whole file if
// even one verse is a blob, so no part of a locked Bible is imported.
Result<void> read_bible(sqlite::Connection& connection, module::Module& module) {
  module.metadata.versification = "eng";
  {
    sqlite::Statement blobs = TRY(connection.prepare(
        "SELECT count(*) FROM Bible WHERE typeof(Scripture) = 'blob'"));
    TRY(blobs.step_row());
    if (TRY(blobs.int64(0)) > 0) return fail(std::string(locked_source));
  }
  // Holds only the references that occur more than once, each with the number of its copies
  // already stored.
  std::map<Triple, std::uint8_t> repeated;
  {
    sqlite::Statement groups = TRY(connection.prepare(
        "SELECT Book,Chapter,Verse,count(*) FROM Bible GROUP BY Book,Chapter,Verse "
        "HAVING count(*)>1"));
    while (TRY(groups.step()))
      repeated[{TRY(groups.u64(0)), TRY(groups.u32(1)), TRY(groups.u32(2))}] = 0;
  }
  // The rowid breaks ties, so copies of one reference come in a fixed order and get the same
  // letters each time.
  sqlite::Statement rows =
      TRY(connection.prepare("SELECT Book,Chapter,Verse,Scripture FROM Bible ORDER BY "
                             "Book,Chapter,Verse,rowid"));
  while (TRY(rows.step())) {
    const std::uint64_t number = TRY(rows.u64(0));
    const std::uint32_t chapter = TRY(rows.u32(1));
    const std::uint32_t verse_number = TRY(rows.u32(2));
    // Reads raw bytes and repairs them, so that invalid UTF-8 leads to the warning below rather
    // than to the loss of the verse.
    const std::string text = text::to_valid_utf8(TRY(rows.bytes(3)));
    const std::string_view code = TRY(esword_book(number));
    if (chapter == 0) {
      // A module file numbers chapters from 1; an introduction kept as
      // chapter 0 is not scripture.
      warn(module,
           fmt::format("Source chapter 0 in {} is not scripture; chapter 0 skipped",
                       code));
      continue;
    }
    markup::Text converted = markup::rtf(text);
    module.add_book(code, reference::name(code));
    module::Verse verse;
    verse.reference = reference::VerseRef::make(code, chapter, verse_number);
    // Three rows for one reference become parts a, b and c; a reference that occurs once gets no
    // part.
    if (const auto found = repeated.find({number, chapter, verse_number});
        found != repeated.end()) {
      // A count of 25 still gives 'z'; a 27th copy would need a letter beyond it, so the import
      // fails.
      if (found->second > 25) return fail("Too many duplicate verse rows");
      verse.reference.part = std::string(1, static_cast<char>('a' + found->second));
      ++found->second;
    }
    // Looks at the source text before conversion; a U+FFFD that the source already held raises the
    // warning too.
    if (text.find("\uFFFD") != std::string::npos) {
      warn(module, fmt::format("Source character decoding warning at {} {}:{}: invalid "
                               "byte sequence retained as replacement character",
                               code, chapter, verse_number));
    }
    verse.end_verse = verse_number;
    verse.markup = std::move(converted.markup);
    verse.notes = std::move(converted.notes);
    module.verses.push_back(std::move(verse));
  }
  return {};
}

// Stores each row as an entry, from Topics if that table exists and otherwise from Dictionary.
// With `as_bible` the raw texts are also kept, because jubilees() works from them and not from the
// converted markup.
Result<void> read_entries(sqlite::Connection& connection, module::Module& module,
                          const std::vector<std::string>& tables, bool as_bible) {
  const bool topics = has_exact(tables, "Topics");
  module.metadata.kind = topics ? "topics" : "dictionary";
  sqlite::Statement rows = TRY(connection.prepare(
      topics ? "SELECT Title,Notes FROM Topics ORDER BY Title"
             : "SELECT Topic,Definition FROM Dictionary ORDER BY Topic"));
  std::vector<Topic> kept;
  UniqueKeys keys;
  while (TRY(rows.step())) {
    std::string key = TRY(rows.string(0));
    // The storage class is checked before the text is read, so that a missing, locked or numeric
    // value each gets its own message.
    switch (rows.storage(1)) {
      case Storage::Text:
        break;
      case Storage::Null:
        return fail(fmt::format("Source entry {} has no text", key));
      case Storage::Blob:
        return fail(std::string(locked_source));
      default:
        return fail(fmt::format("Source entry {} has an invalid text value", key));
    }
    std::string text = TRY(rows.string(1));
    // Made from the original key and not the stored one, so "Key" and "Key (2)" share a sort key
    // and stay together.
    std::string sort_key = text::to_lower(key);
    std::string markup = rich_with_notes(text);
    // Has to run before `key` is moved away on the next line.
    std::string stored = keys.unique(module, key);
    if (as_bible) kept.emplace_back(std::move(key), std::move(text));
    module.entries.push_back(
        {std::move(stored), std::move(sort_key), {}, std::move(markup)});
  }
  if (!as_bible) return {};
  if (!topics) return fail("--as-bible applies only to scripture topics");
  // Only a title with "jubilees" in it, in any case, is turned into verses; other topics stay
  // entries and are marked as a book.
  if (text::to_lower(module.metadata.title).find("jubilees") != std::string::npos)
    return jubilees(module, kept);
  module.metadata.kind = "book";
  return {};
}

}  // namespace

// Lists the tables once and lets their names decide what is read. The details come before the
// content because the language depends on the direction they set, and the choice made under
// `as_bible` depends on the title.
Result<void> esword(const std::filesystem::path& path, module::Module& module,
                    bool as_bible) {
  sqlite::Connection connection = TRY(sqlite::open_restricted(path));
  std::vector<std::string> tables;
  {
    sqlite::Statement names =
        TRY(connection.prepare("SELECT name FROM sqlite_master WHERE type='table'"));
    while (TRY(names.step())) tables.push_back(TRY(names.string(0)));
  }
  // Stops before any metadata or text is read from a database that holds this table.
  if (find_any_case(tables, "sqliteplus_license"))
    return fail(std::string(locked_source));
  TRY(read_details(connection, module, tables));
  module.metadata.source += " (e-Sword)";
  // The language a right-to-left Bible is written in is not English.
  if (module.metadata.direction != "rtl") module.metadata.language = "en";
  // Tried first, so a database that other::read accepts is finished here even if it also has one
  // of the tables below.
  if (TRY(other::read(connection, module, tables))) return {};
  if (has_exact(tables, "Bible")) return read_bible(connection, module);
  if (has_exact(tables, "Dictionary") || has_exact(tables, "Topics"))
    return read_entries(connection, module, tables, as_bible);
  return fail(
      "Unsupported e-Sword content kind (no supported text table); file was not "
      "unlocked");
}

}  // namespace import
