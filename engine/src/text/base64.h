// Base64 in the standard alphabet of RFC 4648 ("A"–"Z", "a"–"z", "0"–"9",
// "+", "/") with the closing "=" characters.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"

namespace text {

// The Base64 text of `bytes`, padded with "=" to a multiple of four.
std::string base64_encode(std::string_view bytes);

// The bytes that `encoded` stands for. Strict: the length must be a multiple
// of four, only the alphabet may appear (no white space), "=" only as the one
// or two closing characters, and the unused bits of the last character must
// be zero. Fails with "Invalid Base64 length", "Invalid Base64 character at
// offset {}", "Invalid Base64 padding" or "Invalid last Base64 character at
// offset {}".
[[nodiscard]] Result<std::string> base64_decode(std::string_view encoded);

}  // namespace text
