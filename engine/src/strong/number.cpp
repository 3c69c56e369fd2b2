/*
 * Checks and normalises numbers written as G or H followed by ASCII digits. is_number only tests a
 * text as it stands, while normal_form also accepts lower case, drops leading zeros and returns
 * nothing for any other shape.
 */
#include "strong/number.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace strong {
namespace {

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s,
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool is_number(std::string_view text) {
  // Leading zeros pass here, so "G0012" is accepted though normal_form would shorten it.
  if (text.size() < 2 || (text.front() != 'G' && text.front() != 'H')) return false;
  return std::ranges::all_of(text.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> normal_form(std::string_view text) {
  std::string upper;
  if (is_ascii(text)) {
    upper.assign(text);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
  } else {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the language set on the machine.
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(upper);
  }
  if (upper.size() < 2 || (upper[0] != 'G' && upper[0] != 'H')) return std::nullopt;
  for (std::size_t i = 1; i < upper.size(); ++i) {
    if (upper[i] < '0' || upper[i] > '9') return std::nullopt;
  }
  // "g0012" becomes "G12". With zeros alone, as in "H000", no other digit is found and only "H" is
  // returned, which is_number refuses as too short.
  const std::size_t first = upper.find_first_not_of('0', 1);
  std::string out(1, upper[0]);
  if (first != std::string::npos) out.append(upper, first);
  return out;
}

}  // namespace strong
