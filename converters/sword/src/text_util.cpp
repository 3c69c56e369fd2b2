/*
 * Cuts UTF-8 text at white space and folds ASCII case without consulting the locale. The splitter
 * alternates the skip and find functions, and both rest on white_space_at, which answers ASCII
 * itself and comes here for other characters.
 */
#include "text_util.h"

#include "text/unicode.h"

namespace orvane_sword {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The decoder fills `length`, so a match reports the whole character, such as 3 bytes for U+3000.
std::size_t white_space_at_slow(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  const char32_t c = text::decode_one(text.substr(at), length);
  return text::is_white_space(c) ? length : 0;
}

std::size_t find_white_space(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && white_space_at(text, i) == 0) i = next_char(text, i);
  return i < text.size() ? i : text.size();
}

std::size_t skip_white_space(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (std::size_t length = white_space_at(text, i)) i += length;
  return i;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = skip_white_space(text, 0);
  while (i < text.size()) {
    const std::size_t end = find_white_space(text, i);
    // `i` is already past any white space, so a piece has at least one character: " a  b " gives
    // "a" and "b".
    pieces.push_back(text.substr(i, end - i));
    i = skip_white_space(text, end);
  }
  return pieces;
}

}  // namespace orvane_sword
