// The program's body when it runs as the reader child (--document-reader):
// a short-lived, single-threaded process that guards itself against its
// input, reads one request from standard input, answers it with one
// compact JSON value on standard output and ends. The parent side and the
// protocol are documents/reader.h.
//
// Guards, in this order, each failure ending the child with its sentence:
//   - SIGKILL when the parent dies ("Cannot guard reader lifetime"), and
//     none at all when it is already gone ("Reader parent exited");
//   - address space at most 768 MiB and every written file at most 64 MiB,
//     soft and hard ("Cannot limit reader resources"; builds with
//     AddressSanitizer, which reserves terabytes of address space, leave
//     the address space alone);
//   - at most 1 MiB of request, read as one JSON value;
//   - priority "low" lowers the scheduling priority by 10.
// Then the request is one of: an empty path, the installed recognition
// languages; `image` above 0, that PDF page as a PNG picture; otherwise
// the document's pages (extract).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "documents/options.h"
#include "documents/records.h"
#include "error/error.h"
#include "json/json.h"

namespace document_reader {

inline constexpr std::uint64_t max_address_space = 768ull << 20;
inline constexpr std::uint64_t max_written_file = 64ull << 20;
inline constexpr std::size_t max_request = 1 << 20;
inline constexpr std::uint64_t max_total_text = 32ull << 20;

inline constexpr std::string_view cannot_guard = "Cannot guard reader lifetime";
inline constexpr std::string_view parent_exited = "Reader parent exited";
inline constexpr std::string_view cannot_limit = "Cannot limit reader resources";
inline constexpr std::string_view not_supported = "Not supported file kind";
inline constexpr std::string_view readme_not_text =
    "README instructions must be plain text";
inline constexpr std::string_view text_too_large =
    "Extracted text exceeds the reading limit";

// One request: every key required, a key given twice refused, other keys
// ignored.
struct Request {
  std::string path;  // the document; empty asks for the languages
  documents::Options options;
  std::string scratch;      // this reading's scratch folder
  std::string cache;        // the page cache
  std::uint32_t image = 0;  // a PDF page to answer as a picture, or 0
};

[[nodiscard]] Result<Request> request_from_json(const Json& value);

// The pages of the requested document, chosen by its kind (its lower-cased
// extension; every README file counts as "txt"):
//   txt, md      read, decoded and cut into pages at form feeds; a README
//                holding a zero byte, or beginning with "%PDF-" (and longer
//                than four bytes) or with the zip signature "PK\3\4", is
//                refused with readme_not_text before it is decoded
//   htm, html    as text, the decoded text read as HTML before the cut
//   mht, mhtml   a saved web page (formats.h: saved_page)
//   epub, docx   formats.h: archive
//   pdf          pdf.h: pdf_pages, through the page cache
//   png, jpg, jpeg, tif, tiff, bmp
//                one page of recognised text (pdf.h: picture_pages)
//   none         "Not supported file kind"
//   other        "Not supported file kind: {kind}"
// All pages together may hold at most 32 MiB of text (text_too_large).
[[nodiscard]] Result<std::vector<documents::Page>> extract(const Request& request);

// The pages as the child answers them: a compact JSON array of
// {"machine_read","number","text"}.
std::string pages_answer(const std::vector<documents::Page>& pages);

// The child's whole run: the guards, the request from standard input, the
// answer on standard output. Fails with the first error, which the caller
// prints after "Could not read: ".
[[nodiscard]] Result<void> run_child();

}  // namespace document_reader
