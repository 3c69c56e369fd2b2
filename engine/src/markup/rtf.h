// The RTF reader: rich-text fragments, as the databases of other Bible
// programs hold verse texts and notes, into stored markup.
#pragma once

#include <string>
#include <string_view>

#include "markup/note.h"

namespace markup {

// Stored markup and note bodies for the RTF fragment `rtf` (plain text
// without RTF syntax is simply escaped). Bold, italic, small capitals and red
// text become `b`, `i`, `sc` and `red`; paragraph and line breaks `br`;
// superscript Strong's numbers ("H7225", "G25 G1") wrap the word before them
// in a `w` element. Everything after a "Footnote:" label is the footnote
// section: each superscript there starts a note (kind "footnote"), and each
// superscript of the running text becomes that note's empty `note` anchor.
// Without a footnote section superscripts become plain text. The markup and
// every note body pass validate(). Never fails; time is linear in the length
// of `rtf`. Requires: `rtf` is valid UTF-8. Safe from any thread.
Text rtf(std::string_view rtf);

// The tokeniser's own output for `rtf`: stored markup with the elements
// `b`, `i`, `sc`, `red`, `br` and `w`, plus `sup` elements (never nested in
// another element, holding only text) for superscripts that are not Strong's
// numbers. "<root>" + result + "</root>" is always well-formed XML. Never
// fails. Requires: `rtf` is valid UTF-8. Safe from any thread.
std::string rtf_raw(std::string_view rtf);

}  // namespace markup
