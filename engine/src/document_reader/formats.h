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

}  // namespace document_reader
