#include "special/picture.h"

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "text/base64.h"

namespace special {
namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view jpeg_signature = "\xFF\xD8\xFF";

bool starts_with_gif_signature(std::string_view bytes) {
  return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
}

enum class Format { Png, Jpeg, Other, Unknown };

// Tells a picture's format from its first bytes. PNG and JPEG are the ones
// read further; the other signatures are those of picture formats that an
// image decoder would take, so that such pictures are refused as
// unsupported instead of being misread.
Format recognise(std::string_view bytes) {
  if (bytes.starts_with(png_signature)) return Format::Png;
  if (bytes.starts_with(jpeg_signature)) return Format::Jpeg;
  static constexpr std::array<std::string_view, 16> others{
      "GIF8",                                            // GIF with an unusual version
      std::string_view("MM\0*", 4),                      // TIFF, big-endian
      std::string_view("II*\0", 4),                      // TIFF, little-endian
      "BM",                                              // BMP
      std::string_view("\0\0\1\0", 4),                   // ICO
      "qoif",                                            // QOI
      "farbfeld",                                        // farbfeld
      "\x76\x2F\x31\x01",                                // OpenEXR
      "#?RADIANCE",                                      // Radiance HDR
      "#?RGBE",                                          // Radiance HDR
      "DDS ",                                            // DirectDraw Surface
      "8BPS",                                            // Photoshop
      "\xFF\x0A",                                        // JPEG XL codestream
      std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12),  // JPEG XL container
      std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12),  // JPEG 2000
      "\x0A\x05\x01",                                    // PCX
  };
  for (const std::string_view signature : others) {
    if (bytes.starts_with(signature)) return Format::Other;
  }
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return Format::Other;
  }
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      (bytes[2] == ' ' || bytes[2] == '\n' || bytes[2] == '\r' || bytes[2] == '\t')) {
    return Format::Other;  // PNM family
  }
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
    const std::string_view brand = bytes.substr(8, 4);
    if (brand == "avif" || brand == "avis" || brand == "heic" || brand == "heix" ||
        brand == "mif1") {
      return Format::Other;  // AVIF and HEIF
    }
  }
  return Format::Unknown;
}

struct Size {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// ---- PNG header through libpng ----

// Everything the libpng callbacks touch. Plain data only: libpng leaves its
// error handler by a long jump, which must not cross a C++ destructor.
struct PngReading {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset;
  png_uint_32 width;
  png_uint_32 height;
  char message[256];
};

void png_read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (count > reading->size - reading->offset) png_error(png, "Read beyond end of data");
  std::memcpy(out, reading->data + reading->offset, count);
  reading->offset += count;
}

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  std::snprintf(reading->message, sizeof reading->message, "%s", message);
  png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

// Reads the chunks up to the first image data, which holds the width and
// height; the pixels are never decoded. False with reading->message set when
// libpng refuses the header. No object with a destructor lives in this frame.
bool read_png_header(PngReading* reading) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, reading, png_failed, png_warned);
  if (!png) {
    std::snprintf(reading->message, sizeof reading->message, "%s", "Out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(reading->message, sizeof reading->message, "%s", "Out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, reading, png_read_bytes);
  png_read_info(png, info);
  reading->width = png_get_image_width(png, info);
  reading->height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Result<Size> png_size(std::string_view bytes) {
  PngReading reading{};
  reading.data = reinterpret_cast<const unsigned char*>(bytes.data());
  reading.size = bytes.size();
  if (!read_png_header(&reading)) return fail(std::string(reading.message));
  return Size{reading.width, reading.height};
}

// ---- JPEG header through libjpeg ----

// The error manager first, so libjpeg's pointer to it is a pointer to this.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}
void jpeg_quiet_level(j_common_ptr, int) {}

struct JpegReading {
  const unsigned char* data;
  std::size_t size;
  JDIMENSION width;
  JDIMENSION height;
  char message[JMSG_LENGTH_MAX];
};

// Reads the markers up to the start of the scan; the pixels are never
// decoded. False with reading->message set when libjpeg refuses the header.
// No object with a destructor lives in this frame.
bool read_jpeg_header(JpegReading* reading) {
  jpeg_decompress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  failure.manager.output_message = jpeg_quiet;
  failure.manager.emit_message = jpeg_quiet_level;
  failure.message[0] = '\0';
  if (setjmp(failure.jump)) {
    std::memcpy(reading->message, failure.message, sizeof reading->message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reading->data, static_cast<unsigned long>(reading->size));
  jpeg_read_header(&info, TRUE);
  reading->width = info.image_width;
  reading->height = info.image_height;
  jpeg_destroy_decompress(&info);
  return true;
}

Result<Size> jpeg_size(std::string_view bytes) {
  JpegReading reading{};
  reading.data = reinterpret_cast<const unsigned char*>(bytes.data());
  reading.size = bytes.size();
  if (!read_jpeg_header(&reading)) return fail(std::string(reading.message));
  return Size{reading.width, reading.height};
}

Result<void> check_pixels(Size size) {
  if (size.width * size.height > max_picture_pixels) {
    return fail("Map picture dimensions are too large");
  }
  return {};
}

// The GIF logical screen: width and height as little-endian 16-bit numbers
// after the six signature bytes. The rest of the file is not looked at.
Result<void> check_gif(std::string_view bytes) {
  if (bytes.size() < 10) return fail("Incomplete map picture");
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
  };
  const Size size{byte(6) | byte(7) << 8, byte(8) | byte(9) << 8};
  if (size.width == 0 || size.height == 0) {
    return fail("Map picture dimensions are too large");
  }
  return check_pixels(size);
}

}  // namespace

Result<std::string> picture(std::string_view bytes) {
  if (bytes.size() > max_picture_bytes) return fail("Map picture is too large");
  std::string_view type;
  if (bytes.starts_with(png_signature)) {
    type = "image/png";
  } else if (bytes.size() < 3) {
    return fail("Unsupported map picture format");
  } else if (bytes.starts_with(jpeg_signature)) {
    type = "image/jpeg";
  } else if (starts_with_gif_signature(bytes)) {
    type = "image/gif";
  } else {
    return fail("Unsupported map picture format");
  }
  return fmt::format("data:{};base64,{}", type, text::base64_encode(bytes));
}

Result<void> check_picture(std::string_view data_url) {
  const std::size_t comma = data_url.find(',');
  if (comma == std::string_view::npos) return fail("Invalid map picture");
  const std::string_view prefix = data_url.substr(0, comma);
  if (prefix != "data:image/png;base64" && prefix != "data:image/gif;base64" &&
      prefix != "data:image/jpeg;base64") {
    return fail("Unsupported map picture");
  }
  const std::string_view encoded = data_url.substr(comma + 1);
  const std::string bytes = TRY(text::base64_decode(encoded));
  if (bytes.size() > max_picture_bytes) return fail("Map picture is too large");
  // The prefix's type is not compared with the content: the content decides.
  if (bytes.size() >= 6 && starts_with_gif_signature(bytes)) return check_gif(bytes);
  switch (recognise(bytes)) {
    case Format::Png:
      return check_pixels(TRY(png_size(bytes)));
    case Format::Jpeg:
      return check_pixels(TRY(jpeg_size(bytes)));
    case Format::Other:
      return fail("Unsupported map picture");
    case Format::Unknown:
      break;
  }
  return fail("Unrecognised map picture format");
}

}  // namespace special
