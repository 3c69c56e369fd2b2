// The reference detector's own helpers, shown to its tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// Whether `c` is a word character of Unicode regular expressions: Alphabetic,
// a mark, a decimal digit, connector punctuation or a join control.
bool is_word_char(char32_t c);

// `text` with every run of White_Space characters replaced by the run's
// distinct characters, once each, in order of first appearance (two spaces
// become one; space, line feed, space become space, line feed).
// Requires: valid UTF-8.
std::string normalise_white_space(std::string_view text);

// The three patterns the detector looks for.
enum class Pattern { modern, old_style, comma };

// Where one group of a match lies in the text, if it took part.
struct Span {
  bool matched = false;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Span&) const = default;
};

// Every match of `pattern` in `text`, as the detector finds them (left to
// right, not overlapping, each beginning at a word boundary): the whole
// match, then each capturing group. Requires: valid UTF-8.
std::vector<std::vector<Span>> matches(Pattern pattern, std::string_view text);

}  // namespace documents
