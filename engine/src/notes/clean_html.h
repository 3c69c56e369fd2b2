// The cleaner every note's HTML passes before it is stored. The note editor
// sends a note's rendered HTML beside its editor document; the program never
// stores HTML it has not cleaned itself, whatever the interface did before.
//
// Safe to call from any thread; calls share nothing.
#pragma once

#include <string>
#include <string_view>

namespace notes {

// Parses `html` as an HTML fragment (with the HTML5 parser that browsers
// follow) and writes back only what is allowed:
// - 75 elements of text and tables (a, b, blockquote, img, table, td, ul …);
//   script and style go with everything inside them, any other element goes
//   while its content stays in its place; comments go.
// - on every element lang, title, dir, style, data-type and data-checked, plus
//   a few attributes per element (href and hreflang on a, src, alt, width …
//   on img, colspan and rowspan on cells …); every other attribute, event
//   attributes, class and id among them, goes.
// - in style attributes only the declarations of color, background-color,
//   font-family, font-size, text-align, line-height and margin-left.
// - an href stays only when it begins with "http://", "https://", "mailto:",
//   "orvane:" or "strong:"; an img src only when it begins with
//   "data:image/png;base64,", "data:image/jpeg;base64," or
//   "data:image/webp;base64," (prefixes compared byte for byte).
// - every a element gets rel="noopener noreferrer".
// Never fails: any text, HTML or not, gives some fragment, possibly empty.
// Markup nested deeper than browsers nest it loses the start tags beyond
// that depth; text whose parse would need more memory than a fixed multiple
// of its size keeps only its text.
std::string clean_html(std::string_view html);

}  // namespace notes
