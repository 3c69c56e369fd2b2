// Small Unicode helpers over UTF-8 text that many modules share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// Whether `c` has the Unicode White_Space property (the no-break space
// included, U+FEFF not).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one scalar value from the front of `utf8`, which must be valid
// UTF-8 and not empty; `length` receives the number of bytes it took.
char32_t decode_one(std::string_view utf8, std::size_t& length);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// `utf8` without White_Space characters at either end.
// Requires: `utf8` is valid UTF-8. The view points into `utf8`.
std::string_view trim(std::string_view utf8);

// Whether `bytes` is valid UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD as the WHATWG
// decoder does (one replacement per maximal invalid subpart).
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing, independent of locale (with the final sigma
// rule).
std::string to_lower(std::string_view utf8);

}  // namespace text
