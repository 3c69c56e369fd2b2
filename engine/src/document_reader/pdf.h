// The reader child's PDF work: the pages of a PDF document through its page
// cache, with the text-recognition decision for each page, the check of the
// library's settings before every page, the progress file after every
// page, and one page drawn as a PNG picture.
//
// The page cache: in the request's `cache` folder, the document's folder
// (documents::document_cache of its path), in it one key folder per version
// of the document and reading settings (the SHA-256 of cache_key), in it
// one "{number}.json" per finished page, written as "{number}.new" and
// renamed. A reading that stops (settings changed, the child killed) takes
// its finished pages from there the next time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document_reader/child.h"
#include "documents/options.h"
#include "documents/records.h"
#include "error/error.h"

namespace document_reader {

inline constexpr std::string_view no_pages = "Document has no pages";
inline constexpr std::string_view settings_changed =
    "Indexing settings changed; reading paused at the last completed page";
inline constexpr std::string_view missing_library_folder = "Missing library folder";
// With fewer letters than this a page that holds a picture is read by text
// recognition.
inline constexpr std::size_t enough_letters = 80;

// "native-v1:{size}:{seconds}.{nanoseconds, nine digits}:{recognition}:{languages}",
// for example "native-v1:1200:1700000000.000000500:true:eng+grc".
std::string cache_key(std::uint64_t size, std::int64_t seconds, long nanoseconds,
                      const documents::Options& options);

// Whether a page's own text T is good enough: T, trimmed, is not empty, and
// the page holds no picture or T has at least 80 alphabetic characters.
bool own_text_will_do(std::string_view text, bool picture);

// Succeeds when the settings stored in library.sqlite beside the `cache`
// folder equal `options` (or none are stored, or there is no index file);
// otherwise settings_changed, or the database's or reader's error.
[[nodiscard]] Result<void> unchanged(const std::filesystem::path& cache,
                                     const documents::Options& options);

// The pages of the PDF document of the request.
[[nodiscard]] Result<std::vector<documents::Page>> pdf_pages(const Request& request);

// The pages of a picture file: one page of recognised text.
[[nodiscard]] Result<std::vector<documents::Page>> picture_pages(const Request& request);

// The request's page `image` as "data:image/png;base64,...".
[[nodiscard]] Result<std::string> page_picture(const Request& request);

}  // namespace document_reader
