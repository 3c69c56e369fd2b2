// The HTML parser under the notes cleaner's guards, for other readers of
// outside HTML: the nesting limited as browsers limit it, the parser's
// memory taken from an arena within a budget (a parse that would need more
// is abandoned and its memory freed), and the parser's own assertions,
// which some markup trips, abandoning the parse instead of ending the
// program. An abandoned parse is tried again on the text alone.
//
// Safe from any thread.
#pragma once

#include <gumbo.h>

#include <functional>
#include <string_view>

namespace notes::html {

// Parses `html` (invalid UTF-8 repaired first) as a whole HTML document and
// hands the tree to `use` while it lives; when the markup would need more
// than the cleaner's budget, or trips the parser, its text alone is parsed
// instead. False, without calling `use`, only when that fails too.
bool parse_document_guarded(std::string_view html,
                            const std::function<void(const GumboOutput&)>& use);

}  // namespace notes::html
