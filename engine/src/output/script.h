// What every rich writer needs to know of a text before it writes it: where
// a cell's lines are, which of the three fonts shows each stretch of it, and
// which way a paragraph runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace output {

// A cell's lines: the pieces between "\n"s, empty ones included, a CR just
// before a "\n" ending its line with it (so a cell typed with CRLF line ends
// leaves no CR behind). The views point into `cell`.
std::vector<std::string_view> lines(std::string_view cell);

// The font that shows `c`: 1 (Noto Sans Hebrew) for the Hebrew block
// U+0590-U+05FF, 2 (Noto Sans Syriac) for the Syriac block U+0700-U+074F, 0
// (Noto Sans) for everything else. Positions in FONTS (fonts.h).
constexpr int script_class(char32_t c) {
  if (c >= 0x0590 && c <= 0x05FF) return 1;
  if (c >= 0x0700 && c <= 0x074F) return 2;
  return 0;
}

// A longest stretch of consecutive characters of one script class.
struct Run {
  int script = 0;
  std::string_view text;  // points into the text it was cut from
  bool operator==(const Run&) const = default;
};

// The runs of `text`, in order; none for an empty text. Bytes that are not
// UTF-8 count as characters of class 0.
std::vector<Run> runs(std::string_view text);

// Whether the paragraph `text` runs right to left: its first character with
// the Unicode Alphabetic property (letters, not digits, punctuation or
// spaces) lies in U+0590-U+08FF (Hebrew, Arabic, Syriac, Thaana, N'Ko,
// Samaritan, Mandaic...). A text without one runs left to right.
bool right_to_left(std::string_view text);

// Whether `text` holds a character of the Syriac block.
bool has_syriac(std::string_view text);

// `text` with U+FFFE and U+FFFF, which XML 1.0 cannot hold, written as the
// replacement character U+FFFD; everything else as it is.
std::string xml_characters(std::string_view text);

}  // namespace output
