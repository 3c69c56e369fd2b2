// Guards for the HTML parser behind clean_html. HTML tree building costs
// time in proportion to the depth of the open elements for many tags, so a
// note nested thousands of levels deep (or misnested so that the parser keeps
// reopening formatting elements) would take minutes to parse. Browsers stop
// nesting at a few hundred levels; limit_nesting does the same before the
// parser runs, by leaving out the start tags that would open elements beyond
// the limit. text_only is the last resort when the parser would need more
// memory than clean_html allows.
//
// Neither function decides what is safe: their output is parsed and cleaned
// like any other input. They only shape the work the parser is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace notes::html {

// Open elements a note may nest, as browsers allow when parsing HTML.
inline constexpr std::size_t max_nesting = 512;

// `html` without the start tags that would open an element deeper than
// `limit`, or nothing when no tag is left out. The depth is followed with a
// model of the HTML parser's open elements: exact for properly nested markup
// (what an editor writes), and for misnested markup following the rules by
// which the parser nests deeper than the tags do (formatting elements it
// reopens, elements a stray end tag leaves open); where the model
// simplifies, it counts high. Markup nested within the limit keeps every tag.
std::optional<std::string> limit_nesting(std::string_view html,
                                         std::size_t limit = max_nesting);

// The text of `html` without its tags, comments and the content of script
// and style elements, with every "<" written as "&lt;" so that a parser reads
// it as text alone. Character references are kept for the parser to decode.
std::string text_only(std::string_view html);

}  // namespace notes::html
