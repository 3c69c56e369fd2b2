#include "search/tokeniser.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "search/characters_internal.h"
#include "text/unicode.h"

namespace search {
namespace internal {

bool is_mark(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK ||
         category == U_ENCLOSING_MARK;
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(u);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

}  // namespace internal

namespace {

using internal::is_mark;
using internal::is_word_char;

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The canonical decomposition of `text` (no recomposition).
icu::UnicodeString decomposed(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = nfd->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

}  // namespace

std::string fold(std::string_view text, bool exact) {
  if (is_ascii(text)) return text::to_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  u = decomposed(u);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (!exact && is_mark(static_cast<char32_t>(c))) continue;
    kept.append(c == 0x03C2 ? UChar32{0x03C3} : c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

std::vector<std::string> tokens(std::string_view text, bool exact) {
  const std::string folded = fold(text, exact);
  std::vector<std::string> out;
  if (is_ascii(folded)) {
    // Below U+0080 only ASCII letters and digits are word characters, and
    // every character is one byte: the tokens are the alphanumeric runs.
    const auto alphanumeric = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (std::size_t at = 0; at < folded.size();) {
      while (at < folded.size() && !alphanumeric(folded[at])) ++at;
      const std::size_t start = at;
      while (at < folded.size() && alphanumeric(folded[at])) ++at;
      if (at > start) out.emplace_back(folded, start, at - start);
    }
    return out;
  }
  std::string current;
  std::size_t at = 0;
  while (at < folded.size()) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(std::string_view(folded).substr(at), length);
    if (is_word_char(c)) {
      current.append(folded, at, length);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
    at += length;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool separates(char32_t c) {
  std::string one;
  text::append_utf8(one, c);
  const std::string folded = fold(one, true);
  std::size_t at = 0;
  while (at < folded.size()) {
    std::size_t length = 0;
    if (is_word_char(text::decode_one(std::string_view(folded).substr(at), length))) {
      return false;
    }
    at += length;
  }
  return true;
}

void append_encoded(std::string& out, std::string_view token) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t at = out.size();
  out.resize(at + 1 + 2 * token.size());
  char* p = out.data() + at;
  *p++ = 'x';
  for (const char c : token) {
    const auto b = static_cast<unsigned char>(c);
    *p++ = hex[b >> 4];
    *p++ = hex[b & 0x0F];
  }
}

std::string encoded(std::string_view token) {
  std::string out;
  append_encoded(out, token);
  return out;
}

}  // namespace search
