#include <fmt/format.h>

#include <array>
#include <vector>

#include "import/entries_internal.h"
#include "import/helpers.h"
#include "import/import.h"
#include "import/outside_internal.h"
#include "markup/html.h"
#include "markup/rtf.h"
#include "text/unicode.h"

namespace import {
namespace {

// The fixed order in which the databases of other programs number the books.
constexpr std::array<std::string_view, 92> book_numbers = {
    "GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "RUT", "1SA", "2SA", "1KI", "2KI",
    "1CH", "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO", "ECC", "SNG", "ISA", "JER",
    "LAM", "EZK", "DAN", "HOS", "JOL", "AMO", "OBA", "JON", "MIC", "NAM", "HAB", "ZEP",
    "HAG", "ZEC", "MAL", "MAT", "MRK", "LUK", "JHN", "ACT", "ROM", "1CO", "2CO", "GAL",
    "EPH", "PHP", "COL", "1TH", "2TH", "1TI", "2TI", "TIT", "PHM", "HEB", "JAS", "1PE",
    "2PE", "1JN", "2JN", "3JN", "JUD", "REV", "TOB", "JDT", "WIS", "SIR", "BAR", "1MA",
    "2MA", "1ES", "2ES", "3MA", "4MA", "MAN", "ESG", "DAG", "S3Y", "SUS", "BEL", "LJE",
    "PS2", "ODA", "PSS", "EZA", "5EZ", "6EZ", "ENO", "JUB"};

// The tag pairs replaced before the conversion, in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> verse_tags = {{
    {"<FI>", "<i>"},
    {"<Fi>", "</i>"},
    {"<FR>", "<red>"},
    {"<Fr>", "</red>"},
    {"<FO>", "<b>"},
    {"<Fo>", "</b>"},
    {"<CM>", "<br/>"},
    {"<CL>", "<br/>"},
}};

std::string replace_all(std::string_view text, std::string_view from,
                        std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string replace_tags(std::string_view text) {
  std::string out(text);
  for (const auto& [from, to] : verse_tags) {
    if (out.find(from) != std::string::npos) out = replace_all(out, from, to);
  }
  return out;
}

constexpr std::string_view footnote_anchor = R"(<note marker="+" kind="footnote"/>)";

}  // namespace

namespace mysword {

Result<sqlite::Connection> open(const std::filesystem::path& path) {
  sqlite::Connection connection = TRY(sqlite::open_restricted(path));
  sqlite::Statement lock =
      TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                             "lower(name)='sqliteplus_license')"));
  TRY(lock.step_row());
  if (TRY(lock.boolean(0))) return fail(std::string(locked_source));
  return connection;
}

Result<std::vector<std::string>> columns(sqlite::Connection& connection,
                                         std::string_view table) {
  // The name is one of the importers' own constants, never outside text.
  sqlite::Statement info =
      TRY(connection.prepare(fmt::format("PRAGMA table_info(\"{}\")", table)));
  std::vector<std::string> names;
  while (TRY(info.step())) names.push_back(TRY(info.string(1)));
  return names;
}

Result<bool> has_table(sqlite::Connection& connection, std::string_view table) {
  sqlite::Statement query = TRY(connection.prepare(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND "
      "name=?1 COLLATE NOCASE)"));
  query.bind(1, table);
  TRY(query.step_row());
  return TRY(query.boolean(0));
}

Result<std::string> text(const sqlite::Statement& row, int column) {
  if (column < 0 || column >= row.column_count())
    return fail(row.column_out_of_range(column));
  switch (row.storage(column)) {
    case sqlite::Statement::Storage::Text: {
      const std::string_view value = TRY(row.bytes(column));
      if (const auto bad = text::find_invalid_utf8(value)) {
        return fail(Error(fmt::format("invalid UTF-8 sequence at byte {}", bad->index))
                        .context(std::string(source_text_not_unicode)));
      }
      return std::string(value);
    }
    case sqlite::Statement::Storage::Blob:
      return fail(std::string(locked_source));
    default:
      return fail(std::string(missing_source_text));
  }
}

std::optional<std::string_view> book_code(std::uint64_t number) {
  if (number == 0 || number > book_numbers.size()) return std::nullopt;
  return book_numbers[number - 1];
}

Result<std::string_view> book(std::uint64_t number) {
  if (number == 0) return fail(std::string(invalid_book_number));
  if (number > book_numbers.size()) return fail(std::string(unknown_book_number));
  return book_numbers[number - 1];
}

}  // namespace mysword

namespace theword {

markup::Text inline_tags(std::string_view verse) {
  markup::Text result;
  if (verse.find("<RF>") == std::string_view::npos) {
    markup::HtmlExtras extras;
    extras.red = true;
    result.markup = markup::html(replace_tags(verse), extras);
    return result;
  }
  // The notes leave the running text; their anchors stay where they began.
  std::string running;
  std::vector<std::size_t> anchors;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = verse.find("<RF>", at);
    if (open == std::string_view::npos) break;
    const std::size_t body = open + 4;
    const std::size_t close = verse.find("<Rf>", body);
    running += replace_tags(verse.substr(at, open - at));
    anchors.push_back(running.size());
    const std::string_view note = verse.substr(
        body, close == std::string_view::npos ? std::string_view::npos : close - body);
    result.notes.push_back({"+", "footnote", inline_tags(note).markup});
    if (close == std::string_view::npos) {
      at = verse.size();
      break;
    }
    at = close + 4;
  }
  running += replace_tags(verse.substr(at));
  result.markup = markup::html(
      running, {.red = true, .anchor_offsets = anchors, .anchor = footnote_anchor});
  return result;
}

}  // namespace theword

std::string rich_with_notes(std::string_view rtf) {
  markup::Text converted = markup::rtf(rtf);
  for (const markup::Note& note : converted.notes) converted.markup += note.markup;
  return std::move(converted.markup);
}

}  // namespace import

namespace import {

std::string UniqueKeys::unique(module::Module& module, std::string_view key) {
  std::string candidate(key);
  if (used_.insert(candidate).second) return candidate;
  for (std::size_t n = 2;; ++n) {
    candidate = fmt::format("{} ({})", key, n);
    if (used_.insert(candidate).second) break;
  }
  warn(module, fmt::format("Source entry {} appears more than once; stored as {}", key,
                           candidate));
  return candidate;
}

std::string position_key(const module::Module& module) {
  return fmt::format("{:09}", module.entries.size());
}

}  // namespace import
