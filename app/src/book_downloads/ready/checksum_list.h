// The agreement of the program's own library's two lists: before a book of
// that library is downloaded, its checksum list ("SHA256SUMS.txt", one
// "{sha256}  {file}" line per module file) must name the book's file with
// the same SHA-256 as the catalogue did. A book that only one of the two
// lists vouches for is never requested.
//
// Runs inside the one book action on its thread; takes no lock of its own.
#pragma once

#include <string_view>

#include "book_downloads/records.h"
#include "error/error.h"
#include "http/client.h"

namespace book_downloads::ready {

// Whether `list` (the checksum list's bytes) names `book`'s file with its
// checksum. The first line whose file (the text after the first two
// spaces, without surrounding white space; a line without two spaces is
// skipped) equals the book's file byte for byte decides; a CR before the
// line's LF is not part of it. Fails with "The book list did not supply a
// checksum for this book", "The source checksum list is not readable text"
// (not UTF-8), "The source checksum list does not name this book", "The
// source checksum list is malformed" (the line's sum is not 64 hexadecimal
// digits) or "The source checksum list and book list disagree. Nothing was
// downloaded"; the sums are compared without regard to letter case.
[[nodiscard]] Result<void> agree(const Book& book, std::string_view list);

// Fetches the book's checksums_url (within the fetch cap, with progress and
// cancel) and checks it with agree(). A failed fetch is answered unchanged.
[[nodiscard]] Result<void> agree_with_checksum_list(const Book& book,
                                                    http::Client& client,
                                                    const CancelFlag& cancel,
                                                    SharedProgress& progress);

}  // namespace book_downloads::ready
