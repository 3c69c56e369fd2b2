// The verse references written in a document's text, for the index's
// record of which pages mention which verses. Three ways of writing one are
// found:
//   modern     a book, chapter and verse joined by a colon, optionally a
//              range: "Rom 8:28", "1 Cor 13:4-7", "Song of Songs 2:1–3";
//   old style  the chapter as a Roman numeral and a full stop, then the
//              verse: "Gen. iii. 15", "II Kings iv. 2-7";
//   comma      a book, a comma and two numbers joined by a hyphen, read as
//              chapter and verse: "Rom, 8-28".
// Every candidate is confirmed by reference::parse, which also knows the
// book names and abbreviations; a candidate it refuses gives nothing.
//
// The patterns are built once per process on first use and then shared;
// every function is safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reference/passage.h"

namespace documents {

// The passages written in `text`, each naming a verse: first those of the
// modern form in text order (a verse cited twice comes twice), then those
// of the old style and then those of the comma form, each in text order and
// each left out when an equal passage is already listed. Runs of white
// space count as their distinct characters, once each. Requires: `text` is
// valid UTF-8.
std::vector<reference::Passage> references(std::string_view text);

// The book name captured by the old style or the comma form as the parser
// is to read it: two words whose first is "i", "ii" or "iii" (ASCII letters
// in any case) become "1", "2" or "3" and the second word, joined by one
// space; any other text is returned unchanged.
std::string old_book(std::string_view name);

}  // namespace documents
