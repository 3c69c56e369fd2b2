// Character classes shared by the tokeniser and the query builder of the
// search module. Not for use outside engine/src/search.
#pragma once

namespace search::internal {

// A combining mark: general category Mn, Mc or Me.
bool is_mark(char32_t c);

// A letter or digit: the Alphabetic property, or general category Nd, Nl
// or No.
bool is_letter_or_digit(char32_t c);

// A character that may be part of a token: a letter, digit or combining mark.
inline bool is_word_char(char32_t c) { return is_letter_or_digit(c) || is_mark(c); }

}  // namespace search::internal
