// Typed reading of JSON values with the reader's own failure descriptions,
// for example "invalid type: string \"3\", expected u32". Shared by every
// record that is read from JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"

namespace json {

// "invalid type: {what the value is}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

// The sentences of records read from JSON (json/record.h):
// "missing field `{name}`".
std::string missing_field(std::string_view name);
// "duplicate field `{name}`".
std::string duplicate_field(std::string_view name);
// "unknown field `{key}`, expected `a`", "… expected `a` or `b`", or
// "… expected one of `a`, `b`, `c`", naming `expected` in its order; "…,
// there are no fields" when it is empty.
std::string unknown_field(std::string_view key,
                          std::span<const std::string_view> expected);
// "invalid length {length}, expected {expected}".
std::string invalid_length(std::size_t length, std::string_view expected);

// The value as a text; anything else fails as an invalid type.
[[nodiscard]] Result<std::string> string(const Json& value);

// The value as a whole number from 0 to 4294967295: a negative or larger
// integer fails as an invalid value, any other kind as an invalid type.
[[nodiscard]] Result<std::uint32_t> u32(const Json& value);

// The value as a whole number from 0 to 18446744073709551615: a negative
// integer fails as an invalid value, any other kind as an invalid type.
[[nodiscard]] Result<std::uint64_t> u64(const Json& value);

// Any number as a double (an integer is converted); anything else fails as
// an invalid type.
[[nodiscard]] Result<double> f64(const Json& value);

// true or false; anything else fails as an invalid type.
[[nodiscard]] Result<bool> boolean(const Json& value);

}  // namespace json
