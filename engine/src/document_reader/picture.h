// Page pictures (PNG, JPEG, TIFF, BMP, and whatever else Leptonica tells by
// content) decoded for text recognition. The header is read first and the
// size checked against the decoder's limits before anything is decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "document_reader/native.h"
#include "error/error.h"

namespace document_reader {

inline constexpr int max_decoded_side = 20000;
inline constexpr std::uint64_t max_decoder_memory = 128ull << 20;
inline constexpr std::string_view picture_unknown = "Picture format is not recognised";
inline constexpr std::string_view picture_side_too_large =
    "Picture dimensions exceed the reading limit";
inline constexpr std::string_view picture_memory_too_large =
    "Picture exceeds the decoding memory limit";

// The file's bytes, read from a regular file only and at most the decoder's
// memory limit (the system's error, or picture_memory_too_large).
[[nodiscard]] Result<std::string> read_picture(const std::filesystem::path& path);

struct PictureHeader {
  int format = 0;  // Leptonica's format number
  int width = 0;
  int height = 0;
};

// The header of the picture in `bytes`, told by content: picture_unknown
// when it is none Leptonica reads; picture_side_too_large when a side is
// above 20000; picture_memory_too_large when its decoded 32-bit raster
// would pass 128 MiB.
[[nodiscard]] Result<PictureHeader> picture_header(std::string_view bytes);

// The picture decoded as 8-bit RGBA, after the header's checks.
[[nodiscard]] Result<native::Picture> decode_picture(std::string_view bytes);

}  // namespace document_reader
