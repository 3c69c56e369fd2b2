// Stored markup as one line of plain text.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"
#include "markup/xml_tree.h"

namespace markup {

// `text` split at white space (the Unicode White_Space property, no-break
// space included), empty pieces dropped, the rest joined by one space.
// Never fails. Requires: `text` is valid UTF-8. Safe from any thread.
std::string normalize(std::string_view text);

// The running text of `markup` as one normalized line: each `br`, `p`, `l`
// and `h` element adds a space where it starts, and text inside a `note`
// element (a note anchor's content, at any depth) is skipped. Fails only
// with the XML reader's message when `markup` is not well-formed inside
// "<root>…</root>"; no other rule of validate() is applied.
// Requires: `markup` is valid UTF-8. Safe from any thread.
[[nodiscard]] Result<std::string> plain(std::string_view markup);

// The same line from `tree`, the markup already parsed by parse_wrapped.
std::string plain(const XmlTree& tree);

}  // namespace markup
