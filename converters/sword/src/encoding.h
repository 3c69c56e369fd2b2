// Decoders for the text encodings SWORD configuration files and module
// records come in: UTF-8, UTF-16 chosen by a byte-order mark, and
// Windows-1252. Every result is valid UTF-8. Strict UTF-8 is checked with
// text::find_invalid_utf8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/unicode.h"

namespace orvane_sword::encoding {

// The description of `error`: "invalid utf-8 sequence of {n} bytes from
// index {i}" or "incomplete utf-8 byte sequence from index {i}".
std::string describe(const text::InvalidUtf8& error);

// Decodes `bytes` by a leading byte-order mark: with at least 3 bytes
// EF BB BF gives UTF-8; with at least 2 bytes FF FE gives UTF-16
// little-endian and FE FF UTF-16 big-endian. The mark is removed and every
// malformed sequence of the rest becomes U+FFFD. Nothing when no mark leads.
std::optional<std::string> decode_by_mark(std::string_view bytes);

// `bytes` as Windows-1252 in the WHATWG sense: 0x80 to 0x9F are the
// Windows-1252 characters (the five unassigned ones the C1 controls of the
// same number), every other byte the Latin-1 character of the same number.
std::string windows_1252(std::string_view bytes);

// `bytes` as UTF-16, each unpaired surrogate and an odd last byte becoming
// U+FFFD.
std::string utf16(std::string_view bytes, bool little_endian);

}  // namespace orvane_sword::encoding
