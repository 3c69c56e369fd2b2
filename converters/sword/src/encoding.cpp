#include "encoding.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "text/unicode.h"

namespace orvane_sword::encoding {

std::optional<Utf8Error> utf8_error(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    // The width the lead byte announces, and the allowed range of the
    // second byte (narrower after E0, ED, F0 and F4, which excludes overlong
    // forms, surrogates and values above U+10FFFF).
    std::size_t width = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
      width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      width = 3;
      if (first == 0xE0) low = 0xA0;
      if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
      width = 4;
      if (first == 0xF0) low = 0x90;
      if (first == 0xF4) high = 0x8F;
    } else {
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Error{i, 0};
      const unsigned char b = at(i + k);
      const bool ok = k == 1 ? (b >= low && b <= high) : continuation(b);
      if (!ok) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

std::string describe(const Utf8Error& error) {
  if (error.length == 0) {
    return fmt::format("incomplete utf-8 byte sequence from index {}", error.index);
  }
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error.length,
                     error.index);
}

std::optional<std::string> decode_by_mark(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return text::to_valid_utf8(bytes.substr(3));
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    return utf16(bytes.substr(2), true);
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    return utf16(bytes.substr(2), false);
  }
  return std::nullopt;
}

std::string windows_1252(std::string_view bytes) {
  // The characters of 0x80 to 0x9F; the unassigned five keep their number.
  static constexpr std::array<char16_t, 32> high{
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      text::append_utf8(out, high[byte - 0x80]);
    } else {
      text::append_utf8(out, byte);
    }
  }
  return out;
}

std::string utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> std::uint16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? static_cast<std::uint16_t>(a | (b << 8))
                         : static_cast<std::uint16_t>((a << 8) | b);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const std::uint16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const std::uint16_t next = unit(i);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 2;
          text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                     (next - 0xDC00));
          continue;
        }
      }
      // A lead surrogate without its trail: the unit that follows is read
      // again on its own.
      text::append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      text::append_utf8(out, 0xFFFD);
    } else {
      text::append_utf8(out, u);
    }
  }
  if (i < bytes.size()) text::append_utf8(out, 0xFFFD);
  return out;
}

}  // namespace orvane_sword::encoding
