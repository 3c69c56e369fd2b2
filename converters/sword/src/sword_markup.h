// Analysis of SWORD record markup. Record texts mix OSIS, ThML, TEI and GBF,
// often carelessly (unclosed tags, bare "<" and "&", HTML leftovers); this
// scanner reads any text without failing and reports what it found: the
// plain reading text, Strong's numbers, morphology codes, footnotes,
// headings, words of Jesus, tagged words and textual variants. A text said
// to be collapsed is split at White_Space and joined with single spaces
// (the engine's markup::normalize).
//
// All functions are pure and safe to call from any thread. Every text they
// take must be valid UTF-8 (decoded record texts are); every text they give
// is valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane_sword::sword_markup {

// One tagged word (a w element).
struct Word {
  std::string text;                     // the word's text, collapsed
  std::vector<std::string> strongs;     // from its lemma attribute
  std::vector<std::string> morphology;  // its morph attribute split at white space
};

struct Variant;

// What one text holds. Fields are in the order the dump prints them.
struct Markup {
  std::string plain_text;               // reading text, markup removed, collapsed
  std::vector<std::string> strongs;     // "G26", "H7225"… in order, duplicates kept
  std::vector<std::string> footnotes;   // each footnote's text, collapsed
  std::vector<std::string> morphology;  // codes as written, in order
  std::vector<std::string> headings;    // each heading region's text, collapsed
  std::vector<std::string> red_letter;  // each run of words of Jesus, collapsed
  std::vector<Word> words;              // one per tagged word
  std::vector<Variant> variants;        // one per top-level textual variant
  std::string sanitized;                // plain_text escaped for HTML
};

// A textual variant: a seg element of type "x-variant".
struct Variant {
  std::string subtype;     // its subtype attribute, "" when absent
  std::string raw_markup;  // the markup between its tags, as scanned
  Markup reading;          // the analysis of raw_markup as a nested text
};

// (name, value) pairs of one tag: names ASCII lower-cased, values
// entity-decoded, duplicates kept, in order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Analyses `text`. With `top_level` set, seg elements of type "x-variant"
// become variants (only one of subtype "x-1" counts as reading text); with
// it clear they are ordinary elements. Never fails.
Markup parse_inner(std::string_view text, bool top_level);

// The attributes of a tag, from the text after its name.
Attributes attributes(std::string_view text);

// The same attributes as read from `text`: (name, value) views into it,
// names as written, values not yet entity-decoded. What attributes() gives
// is these with each name ASCII lower-cased and each value through
// entities().
using RawAttributes = std::vector<std::pair<std::string_view, std::string_view>>;
RawAttributes raw_attributes(std::string_view text);

// The value of the first attribute named `name`, or "" when there is none.
std::string_view attribute(const Attributes& list, std::string_view name);

// `text` with character references decoded: the named ones lt, gt, amp,
// quot, apos, nbsp (a plain space), ndash, mdash, lsquo, rsquo, ldquo and
// rdquo, and decimal or hexadecimal numeric ones (control characters other
// than TAB, LF, VT, FF, CR and U+0085 vanish). Anything else, and an "&"
// without a ";" within 16 bytes, stays as written.
std::string entities(std::string_view text);

// The Strong's number one reference names ("strong:G0026", "H07225",
// "x:y:g12"): the letter G or H followed by the number without leading
// zeros, or nothing.
std::optional<std::string> strong(std::string_view reference);

// Appends strong(reference) to `out` and answers true; false, leaving `out`
// as it was, when the reference names no number.
bool append_strong(std::string& out, std::string_view reference);

// The Strong's numbers of a white-space-separated value, in order; words
// without a number are skipped.
std::vector<std::string> strong_list(std::string_view value);

// `text` with "&", "<", ">", the double quote and the apostrophe written as
// "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;".
std::string sanitize_text(std::string_view text);

}  // namespace orvane_sword::sword_markup
