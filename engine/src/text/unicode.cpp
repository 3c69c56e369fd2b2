/*
 * Decodes, writes, splits, trims, checks, repairs and lower-cases UTF-8 text. There are two
 * groups: the white-space functions step through text by its lead bytes and need it to be valid,
 * while the validity functions take any bytes. Those rest on one check of a single sequence, which
 * also says how many bytes to skip when it fails. Lower-casing goes through ICU unless the text is
 * plain ASCII.
 */
#include "text/unicode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

#include "text/ascii.h"

namespace text {

// The lead byte alone decides the length, and the bytes after it are read without a check. For E2
// 82 AC the parts 2, 02 and 2C join to U+20AC.
char32_t decode_one(std::string_view s, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  auto cont = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F);
  };
  if (b0 < 0xE0) {
    length = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
  }
  if (b0 < 0xF0) {
    length = 3;
    return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  length = 4;
  return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) |
         cont(3);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t non_ascii_white_space_at(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  // decode_one reads as many bytes as the lead byte promises, so the text must be known to hold
  // them first.
  const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (need > utf8.size() - at) return 0;
  std::size_t length = 0;
  const char32_t c = decode_one(utf8.substr(at), length);
  return is_white_space(c) ? length : 0;
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t i = skip_white_space(utf8, 0);
  // At the top of each pass `i` is at a character that is not white space, so `end` lies beyond it
  // and no piece is empty.
  while (i < utf8.size()) {
    const std::size_t end = find_white_space(utf8, i);
    pieces.push_back(utf8.substr(i, end - i));
    i = skip_white_space(utf8, end);
  }
  return pieces;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_one(s.substr(start), length))) break;
    start += length;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last character.
    std::size_t begin = end - 1;
    // Bytes of the form 10xxxxxx continue a character; the first byte of another form starts it.
    while (begin > start && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) {
      --begin;
    }
    std::size_t length = 0;
    if (!is_white_space(decode_one(s.substr(begin), length))) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

namespace {

// Length of the valid UTF-8 sequence at the front of `s`, or 0 with
// `invalid` set to the length of the maximal invalid subpart.
std::size_t valid_prefix(std::string_view s, std::size_t& invalid) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  invalid = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // These bounds hold for the second byte and are narrowed by the lead: E0 and F0 to bar overlong
  // forms, ED to bar surrogates, F4 to bar values above U+10FFFF. ED A0 fails because A0 is above
  // 9F.
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lower || b > upper) return 0;
    // From the third byte on, the full continuation range applies again.
    lower = 0x80;
    upper = 0xBF;
    // Raised only after a byte has passed, so the byte that breaks a sequence is left to be read
    // as a new start: E2 28 gives 1.
    invalid = i + 1;
  }
  return need + 1;
}

// Where the first invalid sequence of `bytes` starts, with `invalid` set as
// valid_prefix sets it, or npos when there is none. Inlined into both
// callers: is_valid_utf8 runs over nearly every stored text.
[[gnu::always_inline]] inline std::size_t first_invalid(std::string_view bytes,
                                                        std::size_t& invalid) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most stored text is ASCII: eight bytes without a high bit at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      // Copying avoids an unaligned read; the byte order does not matter, as the mask is the same
      // for each byte.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i == bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = valid_prefix(bytes.substr(i), invalid);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t invalid = 0;
  return first_invalid(bytes, invalid) == std::string_view::npos;
}

std::optional<InvalidUtf8> find_invalid_utf8(std::string_view bytes) {
  std::size_t invalid = 0;
  const std::size_t at = first_invalid(bytes, invalid);
  if (at == std::string_view::npos) return std::nullopt;
  // A sequence that starts with a lead byte and that no byte broke was cut
  // short by the end of the bytes.
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // E2 82 at the end has `invalid` 2 and reaches the size, so it counts as cut short. A final FF
  // reaches it too, but is no lead byte and keeps its length of 1.
  const bool cut_short = lead >= 0xC2 && lead <= 0xF4 && at + invalid == bytes.size();
  return InvalidUtf8{at, cut_short ? 0 : invalid};
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = valid_prefix(bytes.substr(i), invalid);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // `invalid` is at least 1 after a failure, so the loop moves on.
      i += invalid;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII needs no trip through UTF-16 and back.
  if (ascii) return ascii_lower(utf8);
  std::string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps "I" to "i" for every user; Turkish rules would give a dotless letter.
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace text
