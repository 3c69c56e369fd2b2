/*
 * Reads unsigned decimal numbers through one template, which both public functions use with their
 * own width and so with the same order of checks.
 */
#include "text/number.h"

#include <limits>

namespace text {
namespace {

template <class T>
Result<T> parse_unsigned(std::string_view digits) {
  if (digits.empty()) return fail(std::string(number_empty));
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return fail(std::string(number_invalid_digit));
  }
  T value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail(std::string(number_invalid_digit));
    const T digit = static_cast<T>(c - '0');
    // Tested before multiplying, because unsigned arithmetic wraps silently. In 32 bits the digit
    // 6 allows at most 429496728 before it, so 4294967296 is refused.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return fail(std::string(number_too_large));
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

Result<std::uint32_t> parse_u32(std::string_view digits) {
  return parse_unsigned<std::uint32_t>(digits);
}

Result<std::uint64_t> parse_u64(std::string_view digits) {
  return parse_unsigned<std::uint64_t>(digits);
}

}  // namespace text
