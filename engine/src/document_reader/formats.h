// The readers that turn a text document into pages: a bounded file reader,
// a decoder that tells the character set by the first bytes, and the cut of
// a text into pages at form feeds. They run inside the reader child, which
// has limited its own memory and file sizes; each applies its own byte
// limit as well.
//
// Safe from any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "documents/records.h"
#include "error/error.h"

struct GumboInternalNode;
struct zip;
#include "error/error.h"

namespace document_reader {

// Largest file read as text: a file of exactly this size is read.
inline constexpr std::uint64_t max_text_file = 32ull << 20;
inline constexpr std::string_view text_file_too_large =
    "Document exceeds the text reading limit";

// The bytes of the file at `path` (following links). A file larger than
// max_text_file fails with text_file_too_large before it is opened, and so
// does one that grows past it while it is read (one byte more than the
// limit is asked for); other failures are the system's errors.
[[nodiscard]] Result<std::string> read(const std::filesystem::path& path);

// The text of `bytes`, its character set told by the first bytes:
//   EF BB BF  UTF-8, the mark dropped
//   FF FE     UTF-16 little-endian, the mark dropped
//   FE FF     UTF-16 big-endian, the mark dropped
//   else      the bytes unchanged when they are valid UTF-8, otherwise
//             Windows-1252 (every byte stands for a character).
// Under a mark every malformed sequence (a lone surrogate, a last odd byte)
// becomes U+FFFD. Nothing the document declares inside is consulted.
std::string decode(std::string_view bytes);

// The pages of a text: split at every form feed (U+000C), which goes; each
// piece, empty ones too, is a page, numbered from 1, text unchanged,
// machine_read false. An empty text gives one empty page.
std::vector<documents::Page> cut(std::string_view text);

// HTML to plain text.
namespace html {

// The text of `html`, parsed as a whole HTML5 document as a browser parses
// it with scripting on (a noscript element's content is one text node), then
// walked from the document node and trimmed of white space at both ends.
// Never fails: markup beyond the parser's nesting limit or memory budget is
// read as its text alone.
std::string text(std::string_view html);

// Appends the text of `node` and its descendants to `out`, without
// recursion: style, script, iframe, object and template elements give
// nothing; p, div, br, li, h1, h2, h3 and tr a line feed before and after
// their children; text exactly as parsed (white space kept); comments
// nothing.
void walk(const GumboInternalNode& node, std::string& out);

}  // namespace html

// Limits of archives (EPUB and DOCX) and saved web pages.
inline constexpr std::uint64_t max_member = 32ull << 20;
inline constexpr std::uint64_t max_archive_entries = 10'000;
inline constexpr int max_saved_depth = 63;
inline constexpr std::string_view too_many_entries = "Archive has too many entries";
inline constexpr std::string_view expanded_too_large =
    "Expanded document exceeds the reading limit";
inline constexpr std::string_view member_missing = "specified file not found in archive";
inline constexpr std::string_view entry_encrypted =
    "unsupported Zip archive: Password required to decrypt file";
inline constexpr std::string_view saved_too_deep =
    "Saved page nesting exceeds the reading limit";

// The pages of the EPUB book or (kind "docx") DOCX document at `path`. The
// archive's directory is read first: more than 10,000 entries, an encrypted
// entry, or declared expanded sizes above 32 MiB together are refused
// before anything is expanded.
//   docx  word/document.xml: the text of every W t element, a line feed at
//         every p, a new page at every br whose W type is "page"
//   epub  META-INF/container.xml leads to the package; every itemref of its
//         reading order is one page, the HTML text of its item's member
//         (the href cut at "?" or "#", percent-decoded, joined to the
//         package's folder; a scheme, a leading "/" or a ".." above the top
//         refused); the pages' text together at most 32 MiB, checked as
//         they are made
[[nodiscard]] Result<std::vector<documents::Page>> archive(
    const std::filesystem::path& path, std::string_view kind);

// The decoded text of the archive's member `name` (looked up exactly):
// member_missing when there is none, expanded_too_large when more than
// 32 MiB come out (one byte more is read, so a false declared size is
// caught).
[[nodiscard]] Result<std::string> archive_member(struct zip* archive,
                                                 std::string_view name);

// The pages of a saved web page (a MIME message): one page per text/html
// part, in depth-first order, or when there is none one per text/plain
// part; "No readable saved page" without either. Parts nested 64 deep fail
// with saved_too_deep.
[[nodiscard]] Result<std::vector<documents::Page>> saved_page(std::string_view bytes);

}  // namespace document_reader
