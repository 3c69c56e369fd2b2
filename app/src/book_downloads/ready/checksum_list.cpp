/*
 * Walks a checksum list line by line until one names the book's file, then compares that line's
 * sum with the one the book carries. The fetching function only obtains the text and hands it to
 * the comparison, which needs no network and can be called on its own. Neither keeps state between
 * calls.
 */
#include "book_downloads/ready/checksum_list.h"

#include <fmt/format.h>

#include <string>

#include "book_downloads/digest.h"
#include "book_downloads/transfer.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace book_downloads::ready {

Result<void> agree(const Book& book, std::string_view list) {
  if (!book.checksum)
    return fail("The book list did not supply a checksum for this book");
  if (const auto invalid = text::find_invalid_utf8(list)) {
    return fail(Error(fmt::format("Invalid UTF-8 at byte {}", invalid->index))
                    .context("The source checksum list is not readable text"));
  }
  std::optional<std::string_view> sum;
  while (!list.empty() && !sum) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // An unterminated last line has no end to step over, so the whole rest is dropped. Adding 1 to
    // npos would wrap to 0, remove nothing and repeat that line forever if it did not match.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t gap = line.find("  ");
    if (gap == std::string_view::npos) continue;
    if (text::trim(line.substr(gap + 2)) == book.file) sum = line.substr(0, gap);
  }
  if (!sum) return fail("The source checksum list does not name this book");
  if (!is_sha256_text(*sum)) return fail("The source checksum list is malformed");
  if (book.checksum->size() != 64 ||
      !text::equal_ignoring_ascii_case(*sum, *book.checksum)) {
    return fail(
        "The source checksum list and book list disagree. Nothing was downloaded");
  }
  return {};
}

Result<void> agree_with_checksum_list(const Book& book, http::Client& client,
                                      const CancelFlag& cancel,
                                      SharedProgress& progress) {
  // agree() makes the same check, but making it here first spares the request when there is
  // nothing to compare.
  if (!book.checksum)
    return fail("The book list did not supply a checksum for this book");
  const std::string list = TRY(fetch(client, book.checksums_url, cancel, progress));
  return agree(book, list);
}

}  // namespace book_downloads::ready
