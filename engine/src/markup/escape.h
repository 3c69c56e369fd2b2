// Plain text into stored markup, and character references out of loose HTML.
#pragma once

#include <string>
#include <string_view>

namespace markup {

// `plain` as markup text, fit for element content and for a double-quoted
// attribute value: control characters U+0000 to U+001F other than TAB, LF
// and CR, and U+FFFE and U+FFFF, become spaces; then "&", "<", ">" and the
// double quote become "&amp;", "&lt;", "&gt;" and "&quot;". The apostrophe
// stays. The result is always valid stored markup. Never fails.
// Requires: `plain` is valid UTF-8. Safe from any thread.
std::string escape(std::string_view plain);

// The plain text of a piece of loose HTML text holding no tags: "&nbsp;"
// becomes a space, then the predefined entities and character references
// are decoded as an XML reader decodes them. When any other reference is
// present (an unknown entity such as "&mdash;", a bare "&", a reference to a
// character XML forbids), nothing is decoded and the text comes back with
// only its "&nbsp;" replaced. Never fails.
// Requires: `html` is valid UTF-8. Safe from any thread.
std::string entities(std::string_view html);

}  // namespace markup
