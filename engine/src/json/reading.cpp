/*
 * Turns JSON values into C++ values, or into a sentence saying why that is impossible. Each typed
 * reader checks the stored kind first, then the range where there is one, and passes a wrong kind
 * to `invalid_type`, which describes the value that was found. The remaining functions only build
 * sentences for callers that read whole records.
 */
#include "json/reading.h"

#include <fmt/format.h>

#include <cmath>

namespace json {
namespace {

// Whole numbers below 1e16 keep one decimal, so a float in a message is not mistaken for an
// integer: 3 gives "3.0", 2.5 gives "2.5". Larger ones, infinities and NaN take the default form.
std::string float_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) {
    return fmt::format("{:.1f}", v);
  }
  return fmt::format("{}", v);
}

// How the reader names a value it did not expect.
std::string unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    // The library stores signed and unsigned integers as separate kinds. Each is fetched in its
    // own type, so values above the signed range print correctly.
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      // Dumping the text as JSON adds the quotes and escapes what is inside, so a quote in the
      // value cannot be taken for its end.
      return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unit value";
  }
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}

// Up to two names have wording of their own; three or more become a comma-separated list without
// "or".
std::string unknown_field(std::string_view key,
                          std::span<const std::string_view> expected) {
  switch (expected.size()) {
    case 0:
      return fmt::format("unknown field `{}`, there are no fields", key);
    case 1:
      return fmt::format("unknown field `{}`, expected `{}`", key, expected[0]);
    case 2:
      return fmt::format("unknown field `{}`, expected `{}` or `{}`", key, expected[0],
                         expected[1]);
    default:
      break;
  }
  std::string out = fmt::format("unknown field `{}`, expected one of ", key);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", expected[i]);
  }
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

Result<std::string> string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint32_t> u32(const Json& value) {
  // Must come before the integer test, which is true for unsigned values as well. A float is
  // refused even when whole: 3.0 is an invalid type here.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 0xFFFFFFFFull) {
      return fail(fmt::format("invalid value: integer `{}`, expected u32", v));
    }
    return static_cast<std::uint32_t>(v);
  }
  // Reached by integers stored as signed: negative ones from parsed text, or a plain int put in by
  // code, which may well be in range.
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > 0xFFFFFFFFll) {
      return fail(fmt::format("invalid value: integer `{}`, expected u32", v));
    }
    return static_cast<std::uint32_t>(v);
  }
  return fail(invalid_type(value, "u32"));
}

Result<std::uint64_t> u64(const Json& value) {
  // Fetched as signed, 18446744073709551615 would turn into -1 and be refused, so the unsigned
  // kind is handled first.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0) return fail(fmt::format("invalid value: integer `{}`, expected u64", v));
    return static_cast<std::uint64_t>(v);
  }
  return fail(invalid_type(value, "u64"));
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
Result<double> f64(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return fail(invalid_type(value, "f64"));
}

Result<bool> boolean(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace json
