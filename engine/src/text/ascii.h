// ASCII letter case, for the keys, names and tags that outside formats
// write in any case: only the letters A-Z and a-z are touched, every other
// byte (each byte of a multi-byte UTF-8 character included) stays as it is,
// so the helpers take any bytes and never depend on the locale.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `text` with the letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Appends `text` to `out` with the letters A-Z lower-cased, as ascii_lower
// does, eight bytes at a time.
void append_ascii_lower(std::string& out, std::string_view text);

// Whether every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

// Whether `a` and `b` have the same length and agree byte for byte, the
// letters A-Z and a-z compared without regard to case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace text
