#include "book_downloads/catalog/ebible.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

#include "book_downloads/catalog/books.h"
#include "book_downloads/catalog/csv.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace book_downloads::catalog {
namespace {

// The values index column_names and the positions found in the header, so both lists must keep one
// order. The first required_columns of them must be present, so a new required column belongs
// before text_direction.
enum Column {
  translation_id,
  title,
  language_code,
  copyright,
  downloadable,
  redistributable,
  text_direction,
  update_date,
  column_count
};

constexpr std::array<std::string_view, column_count> column_names = {
    "translationId", "title",           "languageCode",  "Copyright",
    "downloadable",  "Redistributable", "textDirection", "UpdateDate"};
constexpr std::size_t required_columns = 6;

bool usable_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_true(std::string_view value) {
  return value.size() == 4 && text::equal_ignoring_ascii_case(value, "true");
}

}  // namespace

Result<std::vector<Book>> ebible(std::string_view bytes, std::string_view origin) {
  // Left in place, the signature would become part of the first header name, which would then
  // match no column.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  CsvReader reader(bytes);
  std::vector<std::string> fields;
  if (!TRY(reader.next(fields))) return fail("eBible changed its translation list");
  std::array<std::optional<std::size_t>, column_count> at;
  for (std::size_t column = 0; column < column_count; ++column) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == column_names[column]) {
        at[column] = i;
        break;
      }
    }
    if (column < required_columns && !at[column]) {
      return fail("eBible changed its translation list");
    }
  }
  // The views point into fields, which the next read overwrites, so they hold for one round of the
  // loop only. A missing optional column reads as empty: the direction becomes "ltr" and the
  // version stays empty. The index stays in range because the reader refuses a record whose width
  // differs from the header's.
  const auto value = [&](Column column) -> std::string_view {
    return at[column] ? std::string_view(fields[*at[column]]) : std::string_view();
  };

  std::vector<Book> books;
  while (TRY(reader.next(fields))) {
    const std::string_view id = value(translation_id);
    if (!usable_id(id) || !is_true(value(downloadable)) ||
        !is_true(value(redistributable)) || text::trim(value(copyright)).empty()) {
      continue;
    }
    Book book;
    book.id = module_id("ebible-", id);
    book.name = value(title);
    book.language = value(language_code);
    book.direction = value(text_direction) == "rtl" ? "rtl" : "ltr";
    book.kind = "bible";
    book.source = std::string(ebible_source);
    book.licence = fmt::format("{}\n{}", value(copyright), ebible_terms);
    book.url = fmt::format("{}/Scriptures/{}_usfm.zip", origin, id);
    book.size_note = "Size not supplied by source";
    book.source_id = id;
    book.version = value(update_date);
    books.push_back(std::move(book));
  }
  if (books.empty()) return fail("eBible changed its list, or no free books were found");
  return books;
}

}  // namespace book_downloads::catalog
