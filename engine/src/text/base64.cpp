/*
 * Turns bytes into padded Base64 and back. One alphabet serves both ways: the encoder indexes it,
 * and the decoder uses a reverse table built from it at compile time. The encoder takes three
 * bytes at a time, while the decoder gathers six bits per character and writes a byte once eight
 * are held. Decoding accepts only text that encoding can produce.
 */
#include "text/base64.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace text {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lies outside 0 to 63, so it cannot be mistaken for a character's value.
constexpr std::uint8_t not_in_alphabet = 0xFF;

// The value of each byte in the alphabet, or not_in_alphabet. Fixed table.
constexpr std::array<std::uint8_t, 256> values = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(not_in_alphabet);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Counts whole groups, rounded up: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view encoded) {
  if (encoded.size() % 4 != 0) return fail("Invalid Base64 length");
  std::size_t padding = 0;
  if (!encoded.empty() && encoded.back() == '=') {
    // The length is at least four here, so the byte before the last exists. A third "=" stays in
    // the data and fails in the loop.
    padding = encoded[encoded.size() - 2] == '=' ? 2 : 1;
  }
  const std::size_t data_end = encoded.size() - padding;
  std::string out;
  out.reserve(encoded.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const std::uint8_t value = values[static_cast<unsigned char>(encoded[i])];
    if (value == not_in_alphabet) {
      if (encoded[i] == '=') return fail("Invalid Base64 padding");
      return fail(fmt::format("Invalid Base64 character at offset {}", i));
    }
    // Bits already written out move up and off the top; at most the low 12 are still in use.
    bits = bits << 6 | value;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(bits >> held & 0xFF);
    }
  }
  // What is left over must be the zero bits that fill the last character.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
    return fail(fmt::format("Invalid last Base64 character at offset {}", data_end - 1));
  }
  return out;
}

}  // namespace text
