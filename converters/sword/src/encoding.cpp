/*
 * Turns bytes of any quality into UTF-8 text, with replacement characters where the input is
 * malformed instead of an error. The mark-based decoder strips a leading mark and hands the rest
 * to the UTF-8 repair or to the UTF-16 decoder below. Without a mark it returns nothing, so the
 * caller must choose an encoding.
 */
#include "encoding.h"

#include <fmt/format.h>

#include <cstdint>

#include "markup/code_page.h"
#include "text/unicode.h"

namespace orvane_sword::encoding {

std::string describe(const text::InvalidUtf8& error) {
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
  std::string out;
  // Bytes from 0x80 up grow to two or three bytes (0xE9 becomes C3 A9), so a quarter is kept
  // spare.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      text::append_utf8(out, markup::windows_1252(byte));
    }
  }
  return out;
}

std::string utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads bytes i and i + 1, so callers first check that both exist.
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
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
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
  // The loop moves by two, so one byte remains when the size is odd.
  if (i < bytes.size()) text::append_utf8(out, 0xFFFD);
  return out;
}

}  // namespace orvane_sword::encoding
