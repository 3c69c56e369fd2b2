// The Sefaria catalogues: the index of the whole library read into title
// entries (headings that cannot be installed: Bible books and the kept works
// of the Talmud, the Midrash, the Targum and one classical commentator),
// and a title's editions document read into downloadable editions.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_downloads/records.h"
#include "error/error.h"

namespace book_downloads::catalog {

// Sefaria titles one classical commentator's commentaries on the books of
// the Bible "{name} on {book}"; the name alone labels them.
inline constexpr std::string_view commentator_prefix = "Rashi on ";
inline constexpr std::string_view commentator_label = "Rashi";

// The three-character code of the Bible book a Sefaria title names ("I
// Samuel" read as "1 Samuel", "II Kings" as "2 Kings"), or none.
std::optional<std::string> canonical_title(std::string_view title);

// `text` as one URL path segment: the bytes of the WHATWG path
// percent-encode set, "/", "%" and "\" written as "%" and two upper-case
// hexadecimal digits.
std::string path_segment(std::string_view text);

// The title books of the index `bytes`, sorted by id, the first of two with
// one id kept. Fails with the JSON reader's sentence, or "Sefaria changed
// its book list" (not an array at the top, or nothing kept).
[[nodiscard]] Result<std::vector<Book>> sefaria_titles(std::string_view bytes);

// The freely licensed editions of the title `title` in the editions
// document `bytes`, in its order, with urls on `origin` ("https://host").
// Fails with the JSON reader's sentence, "Sefaria changed its edition list"
// (not an array), "Missing edition title" or "Missing edition language" (a
// free edition without them).
[[nodiscard]] Result<std::vector<Book>> sefaria_versions(const Book& title,
                                                         std::string_view bytes,
                                                         std::string_view origin);

}  // namespace book_downloads::catalog
