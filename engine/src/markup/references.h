// The verse references that a stored markup text names in its `ref`
// elements.
#pragma once

#include <string_view>
#include <vector>

#include "reference/verse_ref.h"

namespace markup {

// The verses named by the `target` attributes of the `ref` elements of
// `markup`, in document order, each verse once (empty part). A target
// naming a chapter gives its verse 1; a range gives each of its verses, at
// most 1001 (the start and the 1000 after it). A target that does not read
// as a passage is skipped; markup that is not well-formed gives an empty
// list. Never fails. Requires: `markup` is valid UTF-8. Safe from any thread.
std::vector<reference::VerseRef> references(std::string_view markup);

}  // namespace markup
