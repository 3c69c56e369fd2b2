/*
 * Reads a picture file into memory, checks its header and turns its pixels into RGBA bytes through
 * Leptonica. Decoding goes through the header check first, so unknown formats and oversized
 * rasters are refused before the pixels are expanded. Failures come back as Result errors, and
 * Leptonica's own messages are silenced.
 */
#include "document_reader/picture.h"

#include <leptonica/allheaders.h>

#include "file/read.h"

namespace document_reader {
namespace {

const l_uint8* data(std::string_view bytes) {
  return reinterpret_cast<const l_uint8*>(bytes.data());
}

// Leptonica reports every problem on standard error, where the child's own
// failure line goes: it is kept quiet.
void quiet() {
  static const bool once = (setMsgSeverity(L_SEVERITY_NONE), true);
  (void)once;
}

}  // namespace

Result<std::string> read_picture(const std::filesystem::path& path) {
  auto bytes =
      TRY(file::read_regular(path, max_decoder_memory, picture_memory_too_large));
  // A read that succeeds but holds nothing becomes the system's ENOENT error.
  if (!bytes) return fail(Error::from_errno(ENOENT));
  return std::move(*bytes);
}

Result<PictureHeader> picture_header(std::string_view bytes) {
  quiet();
  PictureHeader header;
  l_int32 bits = 0, samples = 0, colormap = 0;
  if (bytes.size() < 12 ||
      pixReadHeaderMem(data(bytes), bytes.size(), &header.format, &header.width,
                       &header.height, &bits, &samples, &colormap) != 0 ||
      header.format == IFF_UNKNOWN || header.width < 1 || header.height < 1)
    return fail(std::string(picture_unknown));
  if (header.width > max_decoded_side || header.height > max_decoded_side)
    return fail(std::string(picture_side_too_large));
  // The side limit alone is too weak: 20000 by 20000 at 4 bytes is 1.6 GB. A 5792-pixel square
  // still fits in 128 MiB, 5793 does not. The 64-bit product can't overflow.
  if (std::uint64_t(header.width) * std::uint64_t(header.height) * 4 > max_decoder_memory)
    return fail(std::string(picture_memory_too_large));
  return header;
}

Result<native::Picture> decode_picture(std::string_view bytes) {
  const PictureHeader header = TRY(picture_header(bytes));
  PIX* decoded = pixReadMem(data(bytes), bytes.size());
  if (!decoded) return fail("Picture data is damaged");
  PIX* full = pixConvertTo32(decoded);
  pixDestroy(&decoded);
  if (!full) return fail("Picture data is damaged");
  native::Picture picture;
  picture.width = static_cast<int>(pixGetWidth(full));
  picture.height = static_cast<int>(pixGetHeight(full));
  // The limits were checked on the header's size, so a raster of another size is refused before
  // the output is allocated.
  if (picture.width != header.width || picture.height != header.height) {
    pixDestroy(&full);
    return fail("Picture data is damaged");
  }
  picture.rgba.resize(std::size_t(picture.width) * picture.height * 4);
  const l_uint32* words = pixGetData(full);
  // Counted in 32-bit words, not bytes, which suits the l_uint32 row pointer.
  const l_int32 stride = pixGetWpl(full);
  std::size_t at = 0;
  for (int y = 0; y < picture.height; ++y) {
    const l_uint32* row = words + std::size_t(y) * stride;
    for (int x = 0; x < picture.width; ++x) {
      const l_uint32 word = row[x];
      // The cast keeps the low 8 bits after the shift; alpha is written as opaque.
      picture.rgba[at++] = static_cast<std::uint8_t>(word >> L_RED_SHIFT);
      picture.rgba[at++] = static_cast<std::uint8_t>(word >> L_GREEN_SHIFT);
      picture.rgba[at++] = static_cast<std::uint8_t>(word >> L_BLUE_SHIFT);
      picture.rgba[at++] = 255;
    }
  }
  pixDestroy(&full);
  return picture;
}

}  // namespace document_reader
