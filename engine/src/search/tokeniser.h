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

// Whether `text` has the tokens of an ASCII text in both passes: it is
// ASCII apart from punctuation that folding leaves alone and that separates
// words (the pilcrow, curly quotes, en and em dashes), so its tokens are
// its runs of ASCII letters and digits, lower-cased, exact or not.
bool tokenises_as_ascii(std::string_view text);

// Calls `each` with every token of the ASCII text `text` in order, each
// lower-cased into `scratch`: in ASCII the tokens are the runs of letters
// and digits, whatever `exact` (nothing in ASCII is a mark). The same tokens
// as tokens(text, exact), without a list of strings; also for a text that
// tokenises_as_ascii, whose other bytes all separate.
template <typename Each>
void each_ascii_token(std::string_view text, std::string& scratch, Each&& each) {
  auto is_alphanumeric = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && !is_alphanumeric(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && is_alphanumeric(text[at])) ++at;
    if (at == start) continue;
    scratch.assign(text, start, at - start);
    for (char& c : scratch) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    each(std::string_view(scratch));
  }
}

// Whether the character `c` separates words: no character of its exact
// folding is a letter, digit or combining mark.
bool separates(char32_t c);

// "x" followed by two lower-case hexadecimal digits per UTF-8 byte of
// `token` ("abc" → "x616263"; "" → "x").
std::string encoded(std::string_view token);

// Appends encoded(token) to `out`.
void append_encoded(std::string& out, std::string_view token);

}  // namespace search
