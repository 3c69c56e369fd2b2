#include "search/tokeniser.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

#include "search/characters_internal.h"
#include "text/ascii.h"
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

namespace {

// Appends the tokens of the ASCII text `piece`.
void ascii_tokens(std::string_view piece, std::vector<std::string>& out) {
  std::string scratch;
  each_ascii_token(piece, scratch,
                   [&](std::string_view token) { out.emplace_back(token); });
}

// Appends the tokens of the folded text `folded`.
void folded_tokens(std::string_view folded, std::vector<std::string>& out) {
  std::string current;
  std::size_t at = 0;
  while (at < folded.size()) {
    std::size_t length = 0;
    const char32_t c = text::decode_one(folded.substr(at), length);
    if (is_word_char(c)) {
      current.append(folded, at, length);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
    at += length;
  }
  if (!current.empty()) out.push_back(std::move(current));
}

}  // namespace

std::vector<std::string> tokens(std::string_view text, bool exact) {
  std::vector<std::string> out;
  append_tokens(text, exact, out);
  return out;
}

void append_tokens(std::string_view text, bool exact, std::vector<std::string>& out) {
  // The text is read in pieces between ASCII spaces. No token holds a
  // space, and neither lower-casing nor decomposition looks across one (a
  // space is neither cased nor case-ignorable, and it is a starter), so each
  // piece folds alone as it folds within the whole text, and only the
  // pieces outside ASCII need the Unicode folding.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(at, end - at);
    if (is_ascii(piece)) {
      ascii_tokens(piece, out);
    } else {
      folded_tokens(fold(piece, exact), out);
    }
    at = end + 1;
  }
}

bool tokenises_as_ascii(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // U+00B6 is C2 B6; U+2013, U+2014 and U+2018 to U+201D are E2 80 93/94
    // and E2 80 98 to 9D.
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\xB6")) {
      at += 2;
      continue;
    }
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80")) {
      const auto last = static_cast<unsigned char>(rest[2]);
      if (last == 0x93 || last == 0x94 || (last >= 0x98 && last <= 0x9D)) {
        at += 3;
        continue;
      }
    }
    return false;
  }
  return true;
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

namespace {

// The two lower-case hexadecimal digits of every byte.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t b = 0; b < 256; ++b) pairs[b] = {hex[b >> 4], hex[b & 0x0F]};
  return pairs;
}();

// Writes "x" and the hexadecimal digits of `token` at `p`.
void encode_into(char* p, std::string_view token) {
  *p++ = 'x';
  for (const char c : token) {
    const auto& pair = hex_pairs[static_cast<unsigned char>(c)];
    p[0] = pair[0];
    p[1] = pair[1];
    p += 2;
  }
}

}  // namespace

void append_encoded(std::string& out, std::string_view token) {
  // Short tokens (nearly all) are encoded on the stack and appended in one
  // copy; growing the string first would clear the bytes to be written.
  std::array<char, 129> buffer;
  if (token.size() * 2 + 1 > buffer.size()) {
    const std::size_t at = out.size();
    out.resize(at + 1 + 2 * token.size());
    encode_into(out.data() + at, token);
    return;
  }
  encode_into(buffer.data(), token);
  out.append(buffer.data(), 1 + 2 * token.size());
}

std::string encoded(std::string_view token) {
  std::string out;
  append_encoded(out, token);
  return out;
}

}  // namespace search
