// The PDF of a study document (Document::pdf), typeset with Pango and
// written by Cairo's PDF surface.
//
// The layout: A4 pages with 18 mm margins; text 11 pt in Noto Sans, a
// character Noto Sans lacks taken from Noto Sans Hebrew, then from Noto Sans
// Syriac; 0.8 em between the lines of a paragraph, each line as tall as
// Noto Sans's capital letters; 1.2 em between paragraphs. The title first,
// at 18 pt, as typed; then every line of every cell as a paragraph of its
// own, in Unicode Normalization Form C, left to right or right to left as
// its first letter says (before normalising); a row of several cells as
// columns of equal width 12 pt apart, a row of one cell across the page. A
// paragraph breaks across pages between its lines, and each column of a row
// goes on over the pages by itself; the next row starts below the longest.
// An empty line takes no room.
//
// Every run of glyphs is drawn with its text and the clusters that tie
// glyphs to characters, so the text layer holds each line once, in logical
// order, also for pointed Hebrew and joined Syriac.
//
// Fonts: only the three of FONTS, from memory (sealed in-memory files, made
// once, in a font configuration of their own that holds nothing else); the
// system's fonts are never looked at. Each run has a font map of its own,
// emptied and dropped afterwards, and the freed memory goes back to the
// system, so nothing of one document serves or burdens the next.
//
// One PDF is made at a time in the whole process: a lock serialises the
// runs. A run that fails inside (an exception out of the typesetting, which
// may leave the libraries' state half-changed) marks the lock failed, and
// from then on every PDF fails with output_unavailable until the program is
// started again; the other formats are not affected.
#pragma once

#include <functional>
#include <string_view>

#include "error/error.h"

namespace output {

inline constexpr std::string_view output_unavailable =
    "Document output is unavailable; restart the program";
// The outer sentences of the two failures of a run, the libraries' texts
// their causes.
inline constexpr std::string_view could_not_lay_out = "Could not lay out the document";
inline constexpr std::string_view could_not_create = "Could not create the document";

namespace testing {
// Called inside every PDF run while it holds the lock, after the layout,
// for tests: an error it answers fails the run as a failure to write the
// PDF does; an exception it throws is a failure inside. Empty by default.
void set_pdf_fault(std::function<Result<void>()> fault);
}  // namespace testing

}  // namespace output
