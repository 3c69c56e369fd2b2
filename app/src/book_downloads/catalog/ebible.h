// The eBible catalogue: its translation list "translations.csv" read into
// the translations that may be downloaded and passed on.
//
// Pure function, safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::catalog {

// The licence line every eBible book carries after its copyright text.
inline constexpr std::string_view ebible_terms =
    "eBible catalogue: downloadable and redistributable. Full terms are retained from "
    "the archive.";

// The books of the translation list `bytes` (a leading UTF-8 signature
// skipped), in its order, with urls on `origin` ("https://host"). Columns
// are found by their header names; a record whose translationId is not made
// of ASCII letters, digits, "_" and "-", whose downloadable or
// Redistributable is not "true" in any letter case, or whose Copyright is
// blank, is left out. Fails with "eBible changed its translation list" (a
// required column missing), the CSV reader's sentence, or "eBible changed
// its list, or no free books were found" (nothing kept).
[[nodiscard]] Result<std::vector<Book>> ebible(std::string_view bytes,
                                               std::string_view origin);

}  // namespace book_downloads::catalog
