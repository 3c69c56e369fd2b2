// Small Unicode helpers over UTF-8 text that many modules share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Whether `c` has the Unicode White_Space property (the no-break space
// included, U+FEFF not).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one scalar value from the front of `utf8`, which must be valid
// UTF-8 and not empty; `length` receives the number of bytes it took.
char32_t decode_one(std::string_view utf8, std::size_t& length);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// The position just after the character that starts at `at`.
// Requires: `at` is the start of a character of valid UTF-8 `utf8`.
inline std::size_t next_char(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  return at + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4);
}

// The part of white_space_at for a character beyond ASCII.
std::size_t non_ascii_white_space_at(std::string_view utf8, std::size_t at);

// The byte length of the White_Space character that starts at `at`, or 0
// when the character there is not white space (or `at` is the end).
// Requires: `at` is the start of a character of valid UTF-8 `utf8`; a
// character cut short by the end of the text counts as no white space.
// ASCII is answered inline: markup is mostly ASCII and scanners ask this of
// nearly every byte.
inline std::size_t white_space_at(std::string_view utf8, std::size_t at) {
  if (at >= utf8.size()) return 0;
  const auto lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) return (lead >= 0x09 && lead <= 0x0D) || lead == 0x20 ? 1 : 0;
  return non_ascii_white_space_at(utf8, at);
}

// The position of the first White_Space character at or after `from`, or
// the text's length. Requires: `utf8` is valid UTF-8 and `from` the start of
// one of its characters (or its length).
inline std::size_t find_white_space(std::string_view utf8, std::size_t from) {
  std::size_t i = from;
  while (i < utf8.size() && white_space_at(utf8, i) == 0) i = next_char(utf8, i);
  return i < utf8.size() ? i : utf8.size();
}

// The position of the first character at or after `from` that is not
// White_Space, or the text's length. Requires: as find_white_space.
inline std::size_t skip_white_space(std::string_view utf8, std::size_t from) {
  std::size_t i = from;
  while (const std::size_t length = white_space_at(utf8, i)) i += length;
  return i;
}

// The non-empty pieces of `utf8` between runs of White_Space characters, in
// order. The views point into `utf8`. Requires: `utf8` is valid UTF-8.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// `utf8` without White_Space characters at either end.
// Requires: `utf8` is valid UTF-8. The view points into `utf8`.
std::string_view trim(std::string_view utf8);

// Whether `bytes` is valid UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Where strict UTF-8 reading of some bytes first fails.
struct InvalidUtf8 {
  std::size_t index;   // the first byte of the bad sequence
  std::size_t length;  // the bytes of its maximal invalid subpart (1 to 3),
                       // or 0 when the bytes end inside a sequence that was
                       // valid so far
  bool operator==(const InvalidUtf8&) const = default;
};

// The first invalid sequence of `bytes` under the rules of is_valid_utf8,
// or nothing when there is none.
std::optional<InvalidUtf8> find_invalid_utf8(std::string_view bytes);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD as the WHATWG
// decoder does (one replacement per maximal invalid subpart).
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing, independent of locale (with the final sigma
// rule).
std::string to_lower(std::string_view utf8);

}  // namespace text
