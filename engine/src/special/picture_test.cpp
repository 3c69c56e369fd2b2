/*
 * Builds tiny GIF, PNG and JPEG byte strings in memory, turns them into data URLs and checks such
 * URLs, comparing error texts exactly. The builders write headers that claim a chosen size without
 * holding any pixels, so the pixel limit is tested with fewer than a hundred bytes. url() makes
 * both the expected value of the first test and the input of the other two. Cases sit in tables,
 * with a trace naming the row that failed.
 */
#include "special/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/base64.h"

namespace {

// Covers a chunk's type and data, as PNG demands. The register starts at all ones and is inverted
// at the end, so empty input gives 0.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // Bits leave from the low end; when a 1 falls out, the bit-reversed polynomial is folded in.
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Highest byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
void put_u32_be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(v >> shift & 0xFF);
}

// The length counts the data alone while the checksum also covers the type, so an empty IEND chunk
// still takes 12 bytes.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_u32_be(out, crc32(body));
}

// A PNG whose header says width by height (8-bit RGBA), with an image data
// chunk holding a compressed empty stream. Only the header is ever read.
std::string png(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  put_chunk(out, "IEND", "");
  return out;
}

// The markers of a baseline JPEG up to its scan: start of image, a frame of
// width by height with one component, the start of the scan.
std::string jpeg(std::uint16_t width, std::uint16_t height) {
  std::string out = "\xFF\xD8";
  // The frame's length field, 11, counts itself and all that follows up to the scan marker.
  out += std::string("\xFF\xC0\x00\x0B\x08", 5);
  // JPEG stores the height before the width, both high byte first.
  out += static_cast<char>(height >> 8);
  out += static_cast<char>(height & 0xFF);
  out += static_cast<char>(width >> 8);
  out += static_cast<char>(width & 0xFF);
  out += std::string("\x01\x01\x11\x00", 4);
  out += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  return out;
}

// GIF differs from the other two: width comes first and each number has its low byte first.
std::string gif(std::uint16_t width, std::uint16_t height) {
  std::string out = "GIF89a";
  out += static_cast<char>(width & 0xFF);
  out += static_cast<char>(width >> 8);
  out += static_cast<char>(height & 0xFF);
  out += static_cast<char>(height >> 8);
  out += std::string("\x00\x00\x00;", 4);
  return out;
}

std::string url(std::string_view type, std::string_view bytes) {
  return "data:image/" + std::string(type) + ";base64," + text::base64_encode(bytes);
}

TEST(Picture, DataUrlFromBytes) {
  // Three bytes are enough to tell a JPEG.
  EXPECT_EQ(special::picture("\xFF\xD8\xFF").value(), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(special::picture(png(1, 1)).value(), url("png", png(1, 1)));
  EXPECT_EQ(special::picture(gif(2, 2)).value(), url("gif", gif(2, 2)));

  struct Row {
    std::string bytes;
    std::string error;
  };
  // The last row has no known signature either, so its error shows that the size is looked at
  // before the format.
  const Row rows[] = {
      {"\xFF\xD8", "Unsupported map picture format"},
      {"", "Unsupported map picture format"},
      {"BM\x00\x00", "Unsupported map picture format"},
      {"GIF87", "Unsupported map picture format"},
      {std::string(special::max_picture_bytes + 1, '\xFF'), "Map picture is too large"},
  };
  for (const Row& row : rows) {
    // Cut short, or a failure would print the row of 20 million bytes.
    SCOPED_TRACE(row.bytes.substr(0, 8));
    const auto result = special::picture(row.bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
  }
}

TEST(Picture, ChecksDataUrls) {
  struct Row {
    std::string name;
    std::string url;
    std::string error;  // empty when the picture passes
  };
  // The limit is met exactly by 10000 x 4000 = 40,000,000 pixels and passed by one more row,
  // 40,010,000. The cuts are chosen by layout: 20 bytes of PNG end just after the width, 15 bytes
  // of JPEG just before the scan marker, and 9 bytes of GIF halfway through the height. The Base64
  // offset counts from after the comma.
  const Row rows[] = {
      {"small png", url("png", png(1, 1)), ""},
      {"png of 10000 by 4000", url("png", png(10000, 4000)), ""},
      {"png of 10000 by 4001", url("png", png(10000, 4001)),
       "Map picture dimensions are too large"},
      {"png with width 0", url("png", png(0, 5)), "Invalid IHDR data"},
      {"png cut in its header", url("png", png(1, 1).substr(0, 20)),
       "Read beyond end of data"},
      {"jpeg", url("jpeg", jpeg(640, 480)), ""},
      {"jpeg of 8000 by 5001", url("jpeg", jpeg(8000, 5001)),
       "Map picture dimensions are too large"},
      {"jpeg without its scan", url("jpeg", jpeg(10, 10).substr(0, 15)),
       "Invalid JPEG file structure: missing SOS marker"},
      {"gif of 8000 by 5000", url("gif", gif(8000, 5000)), ""},
      {"gif of 8000 by 5001", url("gif", gif(8000, 5001)),
       "Map picture dimensions are too large"},
      {"gif with width 0", url("gif", gif(0, 10)),
       "Map picture dimensions are too large"},
      {"gif of 9 bytes", url("gif", gif(1, 1).substr(0, 9)), "Incomplete map picture"},
      {"content decides, not the named type", url("gif", png(3, 3)), ""},
      {"gif inside a png url", url("png", gif(3, 3)), ""},
      {"no comma", "data:image/png;base64", "Invalid map picture"},
      {"webp url", "data:image/webp;base64,AAAA", "Unsupported map picture"},
      {"upper-case type", "data:image/PNG;base64,AAAA", "Unsupported map picture"},
      {"bmp inside a png url", url("png", std::string("BM\x36\x00\x00\x00\x00\x00", 8)),
       "Unsupported map picture"},
      {"webp inside a jpeg url",
       url("jpeg", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)),
       "Unsupported map picture"},
      {"unknown content", url("png", "hello, world"), "Unrecognised map picture format"},
      {"white space in the Base64", "data:image/png;base64,iVBO Rw0",
       "Invalid Base64 character at offset 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = special::check_picture(row.url);
    if (row.error.empty()) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      // ASSERT, since error() is read next; a failure here ends the whole table.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), row.error);
    }
  }
}

TEST(Picture, SizeLimitIsOnDecodedBytes) {
  // Both sizes give 26,666,668 Base64 characters and differ only in padding, so a check on the
  // encoded length alone could not tell them apart.
  std::string largest = gif(100, 100);
  largest.resize(special::max_picture_bytes, '\0');
  EXPECT_TRUE(special::check_picture(url("gif", largest)));
  largest.push_back('\0');
  const auto result = special::check_picture(url("gif", largest));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Map picture is too large");
}

}  // namespace
