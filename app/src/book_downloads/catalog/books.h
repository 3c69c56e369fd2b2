// Helpers over the books of any catalogue: the licence test the catalogues
// apply before they offer a book, and the removal of repeated ids from an
// answered list. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book_downloads/records.h"

namespace book_downloads::catalog {

// Whether `licence` names a licence under which the program downloads and
// passes on a book: the text without its surrounding (Unicode) white
// space, with ASCII letters lower-cased, is exactly one of the accepted
// licence names (Creative Commons CC0, BY, BY-SA and BY-NC forms, public
// domain, and the two CrossWire distribution grants). Anything else,
// including an empty text, is refused.
bool free_licence(std::string_view licence);

// `books` without every book whose id (compared byte for byte) came earlier
// in it; the rest keep their order.
std::vector<Book> unique(std::vector<Book> books);

// The id of a book a source names `name` (a translation id or a module
// name of ASCII letters, digits, "_" and "-"): `prefix` followed by the name
// lower-cased, each "_" written "-", since module ids allow only a–z, 0–9
// and "-".
std::string module_id(std::string_view prefix, std::string_view name);

}  // namespace book_downloads::catalog
