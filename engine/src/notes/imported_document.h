// The editor document of an imported topic, built from the stored markup its
// rich text was converted into: one paragraph of text runs, each with its
// bold and italic marks, and hard line breaks where the text had breaks or
// started a new block.
//
// Safe to call from any thread.
#pragma once

#include <cstddef>

#include "json/json.h"
#include "markup/xml_tree.h"

namespace notes::imported_document {

// Appends to `out` (a JSON array) the inline nodes of the node at `index` of
// `tree` and of its descendants, in document order, the node's own marks
// being `marks` (a JSON array of mark objects, outermost first):
//   - a text node that is not empty gives {"type":"text","text":…,"marks":[…]};
//   - `br` gives {"type":"hardBreak"} (its content is not read);
//   - `b` and `i` add the mark {"type":"bold"} or {"type":"italic"} to the
//     end of their content's marks (a run inside a run of the same kind
//     carries the mark twice);
//   - `h`, `l` and `p` give a hard break first unless `out` is still empty;
//   - every other element passes its content through; comments and
//     instructions give nothing.
// Nesting depth is limited by memory only.
void walk(const markup::XmlTree& tree, std::size_t index, Json marks, Json& out);

// {"type":"doc","content":[{"type":"paragraph","content":[…]}]}: exactly
// one paragraph holding walk() of the tree's first node with no marks.
Json document(const markup::XmlTree& tree);

}  // namespace notes::imported_document
