// theWord text Bibles (one verse a line in a fixed order, then information
// lines) and theWord database modules (commentaries and books of topics).
#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <map>

#include "import/entries_internal.h"
#include "import/formats.h"
#include "import/helpers.h"
#include "import/import.h"
#include "import/outside_internal.h"
#include "import/source.h"
#include "markup/html.h"
#include "markup/plain.h"
#include "markup/rtf.h"
#include "reference/books.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "versification/scheme.h"

namespace import::theword {
namespace {

namespace fs = std::filesystem;

// Appended to the source name already in the metadata, so "kjv.ont" becomes "kjv.ont (theWord)".
constexpr std::string_view suffix = " (theWord)";
// Bounds one entry's text, whether it is stored plain or inflated; max_module_text bounds the sum
// over a module's entries.
constexpr std::size_t max_entry_bytes = 16'000'000;
constexpr std::uint64_t max_module_text = 256ull * 1024 * 1024;

// Absent, "" and exactly "0" mean off. Anything else means on, even " " or "00", so an odd value
// in a lock flag refuses the module.
bool is_set(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0";
}

// ---- text Bibles ----

// The verse lines a chapter has in theWord's fixed order.
std::uint32_t chapter_lines(std::string_view book, std::uint32_t chapter,
                            std::uint32_t limit) {
  // These two counts replace the scheme's limit. The lines carry no references, so a count that is
  // off by one here would move every later line to the wrong verse.
  if (book == "3JN" && chapter == 1) return 14;
  if (book == "REV" && chapter == 12) return 17;
  return limit;
}

// Strips repeated marks too. A line holding nothing but marks becomes empty, and the caller then
// treats it as a verse without text.
std::string_view without_byte_order_marks(std::string_view line) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  while (line.starts_with(mark)) line.remove_prefix(mark.size());
  return line;
}

// Stores one line as one verse, so the range end equals the verse itself. The tags in the line
// become markup, and its notes are kept apart.
Result<void> add_verse(module::Module& module, std::string_view code,
                       std::uint32_t chapter, std::uint32_t verse,
                       std::string_view text) {
  module.add_book(code, reference::name(code));
  markup::Text converted = inline_tags(text);
  module::Verse stored;
  stored.reference = reference::VerseRef::make(code, chapter, verse);
  stored.end_verse = verse;
  stored.markup = std::move(converted.markup);
  stored.notes = std::move(converted.notes);
  module.verses.push_back(std::move(stored));
  return {};
}

// Carries on with the same reader from the line after the last verse. `pending` gathers one
// logical line: "about=one\" followed by "two" gives the value "one", a line feed, "two".
Result<void> read_information(LineReader& lines, module::Module& module) {
  std::string pending;
  bool continued = false;
  while (const auto line = TRY(lines.next())) {
    const std::string_view text = *line;
    const std::string_view trimmed = text::trim(text);
    // Skipping happens before `pending` is touched, so blank lines and "#" lines may stand between
    // the parts of a continued line without ending it.
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    // Looks at the untrimmed line: a backslash followed by a space does not continue it.
    if (text.ends_with('\\')) {
      pending.append(text.substr(0, text.size() - 1));
      pending += '\n';
      continued = true;
      continue;
    }
    pending.append(text);
    continued = false;
    // Splits at the first "=", so later ones belong to the value. The key is trimmed and
    // lowercased while the value stays as written: "Lang =en" gives "lang" and "en".
    const std::size_t equals = pending.find('=');
    if (equals == std::string::npos) return fail("Invalid theWord information line");
    const std::string key =
        text::ascii_lower(text::trim(std::string_view(pending).substr(0, equals)));
    const std::string value = pending.substr(equals + 1);
    if (key == "lang") {
      set_language(module, value);
    } else if (key == "about" || key == "copyright") {
      // Both keys fill the same field, so the later line wins.
      module.metadata.licence = value;
    } else if (key == "description") {
      if (!text::trim(value).empty()) module.metadata.title = value;
    } else if (key == "short.title") {
      module.metadata.short_name = value;
    } else if (key == "encryption") {
      const std::string_view flag = text::trim(value);
      // Only a blank value or "0" passes; "00" counts as locked.
      if (!flag.empty() && flag != "0") return fail(std::string(locked_source));
    }
    pending.clear();
  }
  // The file ended after a backslash, with a value still waiting for its next part.
  if (continued || !pending.empty()) return fail("Unfinished theWord information line");
  return {};
}

// Walks books, chapters and verses in step with the lines, since a line's position is the only
// thing that tells its verse.
Result<void> read_text_bible(const fs::path& path, std::string_view extension,
                             module::Module& module) {
  LineReader lines = TRY(LineReader::open(path));
  const auto scheme = TRY(versification::Scheme::standard("eng"));
  const auto& table = reference::books();
  std::size_t first = 0;
  // Indexes into the book table: 0 to 38 for "ot", 39 to 65 for "nt", and all 66 for any other
  // extension.
  std::size_t last = 66;
  if (extension == "ot") last = 39;
  if (extension == "nt") first = 39;
  for (std::size_t index = first; index < last; ++index) {
    const std::string_view code = table[index].code;
    for (std::uint32_t chapter = 1;; ++chapter) {
      const auto limit = scheme->chapter_limit(code, chapter);
      // No limit means that the book has no such chapter, which ends the book.
      if (!limit) break;
      const std::uint32_t count = chapter_lines(code, chapter, *limit);
      for (std::uint32_t verse = 1; verse <= count; ++verse) {
        const auto line = TRY(lines.next());
        if (!line) return fail("Incomplete theWord Bible: missing verse lines");
        const std::string_view text = without_byte_order_marks(*line);
        if (text.starts_with("encryption=")) return fail(std::string(locked_source));
        // An empty line adds no verse but still uses up its place, so the following lines keep
        // their numbers.
        if (text.empty()) continue;
        TRY(add_verse(module, code, chapter, verse, text));
      }
    }
  }
  TRY(read_information(lines, module));
  if (module.verses.empty()) return fail("No verses in theWord Bible");
  module.metadata.source += suffix;
  return {};
}

// ---- database modules ----

// Inflates a zlib stream into at most max_entry_bytes + 1 bytes.
Result<std::string> inflate(std::string_view compressed) {
  // Once inflateInit has succeeded, each way out must call inflateEnd, or zlib's state leaks.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail("could not start the decompressor");
  std::string out;
  std::array<unsigned char, 32768> buffer{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    // The leading :: picks zlib's function; without it the name would find this one.
    status = ::inflate(&stream, Z_NO_FLUSH);
    // Input that runs out before the stream's end makes no progress and gives Z_BUF_ERROR, so a
    // cut-off entry leaves the loop here instead of spinning.
    if (status != Z_OK && status != Z_STREAM_END) {
      const std::string reason = stream.msg              ? stream.msg
                                 : status == Z_BUF_ERROR ? "unexpected end of stream"
                                                         : zError(status);
      inflateEnd(&stream);
      return fail(Error(reason).context("Could not read compressed theWord entry"));
    }
    out.append(reinterpret_cast<const char*>(buffer.data()),
               buffer.size() - stream.avail_out);
    // Tested after each chunk, so a small stream that expands enormously is stopped at most one
    // buffer past the limit.
    if (out.size() > max_entry_bytes) {
      inflateEnd(&stream);
      return fail("theWord entry is too large");
    }
  }
  inflateEnd(&stream);
  return out;
}

// Reads one entry's text into stored markup, counting its bytes against the
// module's limit.
Result<std::string> entry(const sqlite::Statement& row, int column, bool compressed,
                          std::uint64_t& total) {
  if (column < 0 || column >= row.column_count())
    return fail(row.column_out_of_range(column));
  const std::string_view stored = TRY(row.bytes(column));
  std::string text;
  if (compressed) {
    text = TRY(inflate(stored));
  } else {
    if (stored.size() > max_entry_bytes) return fail("theWord entry is too large");
    text = stored;
  }
  // `total` belongs to the caller and runs across all rows. It counts inflated bytes, not stored
  // ones.
  total += text.size();
  if (total > max_module_text) return fail("theWord module is too large");
  // Checked after inflating, so this also catches compressed bytes in a module that does not
  // declare compression.
  if (const auto bad = text::find_invalid_utf8(text)) {
    return fail(Error(fmt::format("invalid UTF-8 sequence at byte {}", bad->index))
                    .context("theWord entry is not Unicode text"));
  }
  // White space is skipped only to recognise RTF; the whole text is converted, leading spaces
  // included.
  if (text.substr(text::skip_white_space(text, 0)).starts_with("{\\rtf"))
    return rich_with_notes(text);
  return markup::html(text);
}

Result<void> read_database(const fs::path& path, module::Module& module) {
  sqlite::Connection connection = TRY(mysword::open(path));
  if (!TRY(mysword::has_table(connection, "config")))
    return fail("no such table: config");
  std::map<std::string, std::string> config;
  {
    // The cast lets the integer 0 and the text '0' both arrive as "0", which is_set relies on.
    // Names are lowercased, so "Secure" and "secure" are one key and the later row wins.
    sqlite::Statement rows =
        TRY(connection.prepare("SELECT name, CAST(value AS TEXT) FROM config"));
    while (TRY(rows.step())) {
      config[text::ascii_lower(TRY(rows.text(0)))] = TRY(rows.string(1));
    }
  }
  const auto value = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = config.find(std::string(key));
    if (found == config.end()) return std::nullopt;
    return found->second;
  };
  // Stops before any entry is read.
  if (is_set(value("secure")) || is_set(value("encryption")))
    return fail(std::string(locked_source));
  const bool compressed = is_set(value("compressed"));
  if (const auto title = value("title"); title && !text::trim(*title).empty())
    module.metadata.title = *title;
  if (const auto abbrev = value("abbrev"); abbrev && !abbrev->empty())
    module.metadata.short_name = *abbrev;
  if (const auto lang = value("lang"); lang && !lang->empty())
    set_language(module, *lang);
  // Goes through RTF to markup and then to plain text: "{\rtf1 Public {\b domain}}" becomes
  // "Public domain".
  if (const auto about = value("about"); about && !about->empty())
    module.metadata.licence = TRY(markup::plain(markup::rtf(*about).markup));

  std::uint64_t total = 0;
  // The columns are asked for only when the table exists. A module with both tables is read as a
  // commentary, and its topics are ignored.
  const bool commentary = TRY(mysword::has_table(connection, "bible_refs")) &&
                          !TRY(mysword::columns(connection, "bible_refs")).empty();
  if (commentary) {
    module.metadata.kind = "commentary";
    // The join gives one row per reference, so a topic with two references is stored twice and
    // counts twice towards the module's limit.
    sqlite::Statement rows = TRY(connection.prepare(
        "SELECT bi,ci,fvi,tvi,data FROM bible_refs b JOIN content c ON "
        "b.topic_id=c.topic_id ORDER BY b.topic_id"));
    while (TRY(rows.step())) {
      const std::string_view code = TRY(mysword::book(TRY(rows.u64(0))));
      const std::uint32_t chapter = TRY(rows.u32(1));
      const std::uint32_t first = TRY(rows.u32(2));
      const std::uint32_t last = TRY(rows.u32(3));
      if (last < first) return fail("Reversed theWord commentary range");
      module.commentary.push_back({reference::VerseRef::make(code, chapter, first),
                                   reference::VerseRef::make(code, chapter, last),
                                   TRY(entry(rows, 4, compressed, total))});
    }
  } else {
    module.metadata.kind = "dictionary";
    // The order also decides which of several equal subjects keeps its plain key.
    sqlite::Statement rows = TRY(connection.prepare(
        "SELECT subject,data FROM topics t JOIN content c ON t.id=c.topic_id ORDER BY "
        "rel_order,t.id"));
    UniqueKeys keys;
    while (TRY(rows.step())) {
      const std::string subject = TRY(mysword::text(rows, 0));
      std::string markup = TRY(entry(rows, 1, compressed, total));
      module.entries.push_back(
          {keys.unique(module, subject), text::to_lower(subject), {}, std::move(markup)});
    }
  }
  if (module.entries.empty() && module.commentary.empty())
    return fail("No reading entries in theWord module");
  module.metadata.source += suffix;
  return {};
}

}  // namespace

// The extension after the last dot chooses the reader, in any letter case. With none, or one that
// is not UTF-8, it stays empty and the file is read as a whole text Bible.
Result<void> read(const fs::path& path, module::Module& module) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && text::is_valid_utf8(name.substr(dot + 1)))
    extension = text::ascii_lower(name.substr(dot + 1));
  if (extension == "twm") return read_database(path, module);
  return read_text_bible(path, extension, module);
}

}  // namespace import::theword
