#include "notes/note_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/strict.h"
#include "text/ascii.h"
#include "text/number.h"
#include "text/unicode.h"

namespace notes {
namespace {

// The value of the hexadecimal digit `c`, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `at` as a number, or -1.
long hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

constexpr std::uint64_t each_byte(std::uint8_t byte) {
  return 0x0101010101010101ULL * byte;
}

// Whether `text` holds a backslash or a control character (below 0x20),
// eight bytes at a time: most strings hold neither and are taken as they
// stand. For each word the classic test (word - n) & ~word & 0x80.. is
// non-zero just when some byte is below n.
bool holds_escape_or_control(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    const std::uint64_t backslash = word ^ each_byte('\\');
    seen |=
        ((word - each_byte(0x20)) & ~word) | ((backslash - each_byte(1)) & ~backslash);
  }
  if ((seen & each_byte(0x80)) != 0) return true;
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == '\\') return true;
  }
  return false;
}

}  // namespace

NoteText note_text_of(const Item& item) {
  return NoteText{item.title, item.folder, item.html, item.label, item.deleted};
}

std::optional<NoteText> NoteTextScanner::scan(std::string_view body) {
  text_ = body;
  at_ = 0;
  NoteText note;
  std::string_view unused;
  if (!literal("{\"id\":") || !string(unused, other_) || !literal(",\"kind\":") ||
      !string(unused, other_) || !literal(",\"title\":") || !string(note.title, title_) ||
      !literal(",\"folder\":") || !string(note.folder, folder_) ||
      !literal(",\"scheme\":") || !string(unused, other_) || !literal(",\"passage\":") ||
      !skip_value() || !literal(",\"document\":") || !skip_value() ||
      !literal(",\"html\":") || !string(note.html, html_) || !literal(",\"color\":") ||
      !string(unused, other_) || !literal(",\"label\":") || !string(note.label, label_) ||
      !literal(",\"changed\":") || !number() || !literal(",\"revision\":") || !number() ||
      !literal(",\"deleted\":")) {
    return std::nullopt;
  }
  if (literal("true")) {
    note.deleted = true;
  } else if (!literal("false")) {
    return std::nullopt;
  }
  if (!literal("}") || at_ != text_.size()) return std::nullopt;
  return note;
}

bool NoteTextScanner::literal(std::string_view expected) {
  if (text_.substr(at_, expected.size()) != expected) return false;
  at_ += expected.size();
  return true;
}

// A string at the current place: `out` views it in the body when it holds
// no escape, else `decoded`, which then holds it decoded. Refuses what the
// general reader refuses in a string: raw control characters, unknown
// escapes, lone surrogates, bytes that are not UTF-8.
bool NoteTextScanner::string(std::string_view& out, std::string& decoded) {
  if (!literal("\"")) return false;
  const std::size_t begin = at_;
  const std::size_t quote = text_.find('"', begin);
  if (quote == std::string_view::npos) return false;
  const std::string_view plain = text_.substr(begin, quote - begin);
  if (!holds_escape_or_control(plain)) {
    out = plain;
    at_ = quote + 1;
    return text::is_ascii(out) || text::is_valid_utf8(out);
  }
  while (at_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"' || c == '\\') break;
    if (c < 0x20) return false;
    ++at_;
  }
  if (at_ == text_.size()) return false;
  decoded.assign(text_.substr(begin, at_ - begin));
  while (at_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c != '\\') {
      decoded.push_back(static_cast<char>(c));
      ++at_;
      continue;
    }
    if (at_ + 1 >= text_.size()) return false;
    const char escape = text_[at_ + 1];
    at_ += 2;
    switch (escape) {
      case '"':
        decoded.push_back('"');
        continue;
      case '\\':
        decoded.push_back('\\');
        continue;
      case '/':
        decoded.push_back('/');
        continue;
      case 'b':
        decoded.push_back('\b');
        continue;
      case 'f':
        decoded.push_back('\f');
        continue;
      case 'n':
        decoded.push_back('\n');
        continue;
      case 'r':
        decoded.push_back('\r');
        continue;
      case 't':
        decoded.push_back('\t');
        continue;
      case 'u':
        break;
      default:
        return false;
    }
    const long code = hex4(text_, at_);
    if (code < 0) return false;
    at_ += 4;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code < 0xD800 || code > 0xDBFF) {
      text::append_utf8(decoded, static_cast<char32_t>(code));
      continue;
    }
    // A high surrogate stands only before an escaped low one.
    if (text_.substr(at_, 2) != "\\u") return false;
    const long low = hex4(text_, at_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    at_ += 6;
    text::append_utf8(decoded, static_cast<char32_t>(0x10000 + ((code - 0xD800) << 10) +
                                                     (low - 0xDC00)));
  }
  if (at_ == text_.size()) return false;
  ++at_;
  out = decoded;
  // Escapes decode to whole characters, so the decoded text is UTF-8 just
  // when its raw runs are.
  return text::is_valid_utf8(out);
}

// Passes over a string at the current place without reading it.
bool NoteTextScanner::skip_string() {
  ++at_;  // the opening quote
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      return true;
    }
    at_ += c == '\\' ? 2 : 1;
  }
  return false;
}

// Passes over one value: a string, an array or object up to its matching
// bracket (brackets inside strings do not count), or a bare word or number.
// The value itself is not checked.
bool NoteTextScanner::skip_value() {
  if (at_ >= text_.size()) return false;
  const char first = text_[at_];
  if (first == '"') return skip_string();
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        if (++depth > json::max_depth) return false;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }
  const std::size_t begin = at_;
  while (at_ < text_.size()) {
    const char c = text_[at_];
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    if (!word) break;
    ++at_;
  }
  return at_ > begin;
}

// A plain decimal number that fits 64 bits, as the store writes its counts.
bool NoteTextScanner::number() {
  const std::size_t begin = at_;
  while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
  const std::string_view digits = text_.substr(begin, at_ - begin);
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  return text::parse_u64(digits).has_value();
}

}  // namespace notes
