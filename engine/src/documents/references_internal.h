// The reference detector's own helpers, shown to its tests.
#pragma once

#include <string>
#include <string_view>

namespace documents {

// Whether `c` is a word character of Unicode regular expressions: Alphabetic,
// a mark, a decimal digit, connector punctuation or a join control.
bool is_word_char(char32_t c);

// `text` with every run of White_Space characters replaced by the run's
// distinct characters, once each, in order of first appearance (two spaces
// become one; space, line feed, space become space, line feed).
// Requires: valid UTF-8.
std::string normalise_white_space(std::string_view text);

}  // namespace documents
