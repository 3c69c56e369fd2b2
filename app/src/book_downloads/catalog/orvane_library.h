// The catalogue of the program's own book library: books that already are
// module files of the program's format, listed in "catalogue.json" under
// the library base (the path "/library" on the book service's origin),
// beside the checksum list "SHA256SUMS.txt" and the module files.
//
// The catalogue is one JSON object: "format_version" (the unsigned integer
// 1), "converter_revision" (a string, optional: every book's version) and
// "modules", an array of objects with id, kind, file, sha256, name,
// language, licence_label or licence, and optionally verification,
// section, warnings and bytes. Other keys are ignored, and a value of
// another JSON type than its key's counts as absent.
//
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::catalog {

// What every book of the own library says its size rests on.
inline constexpr std::string_view library_size_note =
    "Download size reported by our library";

// The library base on the book service's origin ("https://host").
std::string library_base(std::string_view origin);

// The books of the catalogue `bytes`, in its order, each with the urls of
// its module file and of the checksum list under `base`. One bad module
// refuses the whole catalogue with its sentence ("Our library listed a book
// without a name", ...); text that is not JSON fails with the JSON reader's
// sentence, a format_version other than the unsigned integer 1 with "Our
// library's book list has a new format", a missing modules array with "Our
// library changed its book list" and an empty one with "Our library's book
// list is empty or unreadable".
[[nodiscard]] Result<std::vector<Book>> orvane_library(std::string_view bytes,
                                                       std::string_view base);

}  // namespace book_downloads::catalog
