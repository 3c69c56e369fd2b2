// The RTF tokeniser's pieces, shared by rtf.cpp and its tests only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace markup {

// The character formatting and reading mode of one RTF group. A copy is
// pushed when a group opens and restored when it closes.
struct State {
  std::uint64_t fallback_count = 1;  // fallback units after each \u (set by \uc)
  std::uint16_t code_page = 1252;    // for hex escapes; only 1255 differs
  bool skip = false;                 // a destination whose content is ignored
  bool bold = false;
  bool italic = false;
  bool small_caps = false;
  bool red = false;
  bool superscript = false;

  bool operator==(const State&) const = default;
};

// The tokeniser's output under construction. Besides appending, it must
// wrap the last word of the running text in a `w` element when a Strong's
// number follows it. The word is the last one of the last text that is not
// blank and not inside a `sup` element; everything written after that word
// is held apart (the closing tags of the `w` elements wrapped around it,
// then the rest), so wrapping costs time for the new tag only, and a whole
// text costs linear time however many numbers it holds.
class RawOutput {
 public:
  // Appends markup that holds no running text: tags, line breaks, whole
  // `sup` elements.
  void markup(std::string_view tags) { tail_.append(tags); }

  // Appends escaped running text (outside any `sup` element).
  void text(std::string_view escaped);

  // Wraps the last word in a `w` element whose `strong` attribute is
  // `value` (already escaped); with no word written yet, appends an empty
  // `w` element instead.
  void attach(std::string_view value);

  // The whole output.
  std::string take() &&;

 private:
  std::string committed_;    // everything before the last word
  std::string word_;         // the last word of the running text
  std::size_t closers_ = 0;  // `w` elements wrapped around the word
  std::string tail_;         // everything after the word and its closers
  bool has_word_ = false;
};

// Writes one run of text with the formatting of `state`: nothing inside a
// skipped destination; a superscript Strong's number list is attached to
// the word before it; any other superscript becomes a `sup` element; other
// text is escaped inside the start and end tags of its formatting.
void emit(RawOutput& out, std::string_view run, const State& state);

}  // namespace markup
