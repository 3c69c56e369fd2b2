// Small text helpers the converter's readers and scanners share. Every
// function that walks characters expects valid UTF-8 (all decoded text is).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_sword {

// `text` with the letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` have the same length and agree byte for byte, letters
// A-Z and a-z compared without regard to case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The position just after the character that starts at `at`.
// Requires: `at` is the start of a character of valid UTF-8 `text`.
inline std::size_t next_char(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  return at + (byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4);
}

// The byte length of the White_Space character that starts at `at`, or 0
// when the character there is not white space (or `at` is the end).
// Requires: `at` is the start of a character of valid UTF-8 `text`.
// ASCII is answered inline: markup is mostly ASCII and this runs per byte.
std::size_t white_space_at_slow(std::string_view text, std::size_t at);
inline std::size_t white_space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20 ? 1 : 0;
  return white_space_at_slow(text, at);
}

// The position of the first White_Space character at or after `from`, or
// the text's length.
std::size_t find_white_space(std::string_view text, std::size_t from);

// The position of the first character at or after `from` that is not
// White_Space, or the text's length.
std::size_t skip_white_space(std::string_view text, std::size_t from);

// The non-empty pieces of `text` between runs of White_Space. The views
// point into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace orvane_sword
