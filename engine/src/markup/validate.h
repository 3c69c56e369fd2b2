// The one gate that decides whether a text is stored markup.
//
// Stored markup is XML element content (character data, the five predefined
// entities, character references, CDATA) over thirteen elements:
//   root b i h p l br sc red          no attributes
//   w        strong, morph, lemma     one tagged word
//   note     marker, kind             the empty anchor of a note body
//   ref      target                   a link to a passage
//   foreign  lang, dir                a span in another language
// Names compare case-sensitively; nothing may be in an XML namespace;
// comments and processing instructions are not allowed. A `strong` value is
// a white-space separated list of "G" or "H" followed by ASCII digits, `dir`
// is "ltr" or "rtl", and `target` must read as a passage.
#pragma once

#include <string_view>

#include "error/error.h"
#include "markup/xml_tree.h"

namespace markup {

// Succeeds when `text` is stored markup; the empty text is. Otherwise fails
// with the first broken rule's sentence:
//   the XML reader's message (text not well-formed inside "<root>…</root>"),
//   "Processing instructions and comments are not permitted in stored markup"
//     (checked over the whole text before any element),
//   "Unsafe markup element: {local name}",
//   "Namespaces are not allowed in stored markup",
//   "Unsafe markup attribute: {local name}",
//   "Invalid text direction", "Invalid Strong's number", or the passage
//   reader's error for a `target`.
// Requires: `text` is valid UTF-8. Safe from any thread.
[[nodiscard]] Result<void> validate(std::string_view text);

// The same check over `tree`, the text already parsed by parse_wrapped, for
// callers that read the tree afterwards and so parse the text only once.
[[nodiscard]] Result<void> validate(const XmlTree& tree);

}  // namespace markup
