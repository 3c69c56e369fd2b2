// Decimal number reading with the program's three fixed failure sentences.
#pragma once

#include <cstdint>
#include <string_view>

#include "error/error.h"

namespace text {

// The sentences every number-reading failure carries.
inline constexpr std::string_view number_empty = "cannot parse integer from empty string";
inline constexpr std::string_view number_invalid_digit = "invalid digit found in string";
inline constexpr std::string_view number_too_large =
    "number too large to fit in target type";

// Reads `digits` as an unsigned decimal number: ASCII digits only, with one
// optional leading "+". The digits are read left to right and the first
// problem met decides the sentence: an empty text (or "+" alone counts as a
// bad digit), a byte that is not an ASCII digit, or a value above the type's
// maximum.
[[nodiscard]] Result<std::uint32_t> parse_u32(std::string_view digits);
[[nodiscard]] Result<std::uint64_t> parse_u64(std::string_view digits);

}  // namespace text
