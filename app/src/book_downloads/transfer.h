// Every network request of the book downloads: the client one book action
// uses for all its requests, fetch for the small documents read in memory
// (catalogues, edition lists, the checksum list), transfer for the
// downloads stored on disk (a book, a verse-links file) with their SHA-256,
// and the size probe of the "details" action.
//
// fetch and transfer share one road: the cancel flag is looked at before
// the request, before the body, after each block and at its end (and,
// through the client, every 100 ms while the server is silent); the byte
// cap is applied to the announced length before any of the body is read
// and to the running count after each block (a body of exactly the cap is
// taken); each accepted block's count goes into the progress record. Their
// failures:
//   "Download cancelled"
//   "Cannot reach the book source. Check your connection and try again: …"
//       no response (connection, TLS, time-out, too many redirects, an
//       address or redirect that is not HTTPS)
//   "The source refused the download or changed its address: …"
//       status 400 to 599
//   "This download is too large"
//   "The download was interrupted. Try again: …"   a read failed
//   "The download ended early. Try again"   shorter than announced
//   "Could not write {path}: …"   (transfer) the file could not be written
// Nothing is retried.
//
// All of it runs on the calling thread, inside the one book action that
// runs at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "book_downloads/records.h"
#include "error/error.h"
#include "http/client.h"
#include "http/endpoints.h"

namespace book_downloads {

// What every request of the book downloads sends as its User-Agent.
inline constexpr std::string_view user_agent = "Tavrell-Orvane/0.8 book downloads";

// The caps: fetch's, and transfer's for a book and for verse links.
inline constexpr std::uint64_t fetch_cap = 10'000'000;
inline constexpr std::uint64_t book_cap = 100'000'000;
inline constexpr std::uint64_t links_cap = 10'000'000;

// The client of one book action: HTTPS only, up to 5 redirects followed,
// 15 seconds to connect, 120 seconds of silence at most while waiting for
// the response and between reads (a download that keeps delivering never
// runs out of time), the User-Agent above. Fails with the client library's
// sentence.
[[nodiscard]] Result<http::Client> client(const http::Endpoints& endpoints);

// The whole body of a GET of `url`, at most fetch_cap bytes.
[[nodiscard]] Result<std::string> fetch(http::Client& client, const std::string& url,
                                        const CancelFlag& cancel,
                                        SharedProgress& progress);

// The open file a transfer writes to (at its current offset); the caller
// flushes, closes and renames it.
struct Destination {
  const std::filesystem::path& path;  // named in a write failure
  int fd;
};

// Streams the body of a GET of `url` into `destination` (at most `cap`
// bytes) and answers its SHA-256 in lower-case hexadecimal. On failure
// what was written stays in the file, for the caller to discard.
[[nodiscard]] Result<std::string> transfer(http::Client& client, const std::string& url,
                                           Destination destination,
                                           const CancelFlag& cancel,
                                           SharedProgress& progress, std::uint64_t cap);

// The download's size as a HEAD request of `url` announces it in its
// Content-Length; none when no response came, the status is 400 to 599, or
// the header is missing or not a plain decimal number. Never fails; reads
// neither the progress nor the cancel flag.
std::optional<std::uint64_t> probe_size(http::Client& client, const std::string& url);

// A Content-Length value read strictly: only visible ASCII and tabs, an
// optional "+", then one or more digits and nothing else, at most
// 18446744073709551615.
std::optional<std::uint64_t> content_length(std::string_view value);

}  // namespace book_downloads
