// What a word is, for every full-text index of the program. Texts are
// lower-cased and (unless exact) stripped of accents and other marks here,
// split into tokens here, and each token is stored in an encoded form that
// SQLite's own full-text tokenizer keeps whole and never folds again.
//
// All functions are pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace search {

// Lower-cases `text` (full mapping, final sigma rule), decomposes it
// canonically, drops every combining mark unless `exact`, and writes every
// final sigma as σ. Every other character passes through in order.
// Requires: `text` is valid UTF-8.
std::string fold(std::string_view text, bool exact);

// The tokens of the folded `text`, in order: the runs of letters (Alphabetic),
// digits (Nd, Nl, No) and combining marks (Mn, Mc, Me).
std::vector<std::string> tokens(std::string_view text, bool exact);

// Appends tokens(text, exact) to `out`, for a caller that reuses one list.
void append_tokens(std::string_view text, bool exact, std::vector<std::string>& out);

// Whether the character `c` separates words: no character of its exact
// folding is a letter, digit or combining mark.
bool separates(char32_t c);

// "x" followed by two lower-case hexadecimal digits per UTF-8 byte of
// `token` ("abc" → "x616263"; "" → "x").
std::string encoded(std::string_view token);

// Appends encoded(token) to `out`.
void append_encoded(std::string& out, std::string_view token);

}  // namespace search
