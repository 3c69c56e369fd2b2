/*
 * Tests licences, drops repeated books and forms module ids, each from its arguments and constant
 * tables alone.
 */
#include "book_downloads/catalog/books.h"

#include <algorithm>
#include <set>
#include <string>

#include "text/ascii.h"
#include "text/unicode.h"

namespace book_downloads::catalog {
namespace {

// The accepted licence names, in lower case. Never changes.
constexpr std::string_view free_licences[] = {
    "cc0",
    "cc0-1.0",
    "cc-by",
    "cc-by-3.0",
    "cc-by-4.0",
    "cc-by-sa",
    "cc-by-sa-3.0",
    "cc-by-sa-4.0",
    "cc-by-nc",
    "cc-by-nc-sa",
    "publicdomain",
    "public domain",
    "creative commons: by 4.0",
    "creative commons: by-sa 4.0",
    "copyrighted; free distribution",
    "copyrighted; permission to distribute granted to crosswire",
};

}  // namespace

bool free_licence(std::string_view licence) {
  const std::string_view trimmed = text::trim(licence);
  if (trimmed.empty()) return false;
  // The table is in lower case and compared as a whole: " CC-BY " is accepted, "CC-BY-ND" is not,
  // although it begins with an accepted name.
  const std::string lower = text::ascii_lower(trimmed);
  return std::ranges::find(free_licences, std::string_view(lower)) !=
         std::end(free_licences);
}

std::vector<Book> unique(std::vector<Book> books) {
  std::set<std::string, std::less<>> seen;
  // insert reports false for an id already in the set, so the first book with an id stays and
  // later ones go.
  std::erase_if(books,
                [&seen](const Book& book) { return !seen.insert(book.id).second; });
  return books;
}

std::string module_id(std::string_view prefix, std::string_view name) {
  std::string id(prefix);
  for (const char c : name) {
    // Plain ranges keep the result independent of the locale: prefix "x-" and name "Ab_C1" give
    // "x-ab-c1". The prefix is taken unchanged.
    if (c >= 'A' && c <= 'Z') {
      id += static_cast<char>(c - 'A' + 'a');
    } else {
      id += c == '_' ? '-' : c;
    }
  }
  return id;
}

}  // namespace book_downloads::catalog
