// UTF-8 stepping shared by the markup converters. The public functions
// require valid UTF-8; these helpers still never read past the end of a
// view, so a caller that breaks the rule gets wrong text, not a crash.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/unicode.h"

namespace markup::utf8 {

// The character starting at byte `at` of `s` (at < s.size()); `length`
// receives its byte count. A sequence cut short by the end of `s` is taken
// as one byte decoding to U+FFFD.
inline char32_t decode_at(std::string_view s, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + need > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  return text::decode_one(s.substr(at), length);
}

// The byte offset where the character ending at byte `end` of `s` starts
// (end > 0).
inline std::size_t previous(std::string_view s, std::size_t end) {
  std::size_t begin = end - 1;
  while (begin > 0 && end - begin < 4 &&
         (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) {
    --begin;
  }
  return begin;
}

}  // namespace markup::utf8
