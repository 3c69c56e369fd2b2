// What a word is, for every full-text index of the program. Texts are
// lower-cased and (unless exact) stripped of accents and other marks here,
// split into tokens here, and each token is stored in an encoded form that
// SQLite's own full-text tokenizer keeps whole and never folds again.
//
// All functions are pure and safe from any thread.
#pragma once

#include <array>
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
namespace internal {
// Each ASCII letter or digit lower-cased; 0 for every other byte.
inline constexpr std::array<char, 256> ascii_token_bytes = [] {
  std::array<char, 256> table{};
  for (int c = '0'; c <= '9'; ++c)
    table[static_cast<std::size_t>(c)] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) {
    table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    table[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<char>(c);
  }
  return table;
}();
}  // namespace internal

template <typename Each>
void each_ascii_token(std::string_view text, std::string& scratch, Each&& each) {
  const auto& bytes = internal::ascii_token_bytes;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    if (bytes[static_cast<unsigned char>(*p)] == 0) {
      ++p;
      continue;
    }
    const char* const start = p;
    while (p != end && bytes[static_cast<unsigned char>(*p)] != 0) ++p;
    scratch.assign(start, static_cast<std::size_t>(p - start));
    for (char& c : scratch) c = bytes[static_cast<unsigned char>(c)];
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
