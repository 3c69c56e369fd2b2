// Loose HTML, as imported books and downloaded texts hold it, into stored
// markup.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace markup {

// Stored markup for `loose`: b and strong become `b`, i and em `i`, p `p`,
// h1 to h3 `h`, small `sc` (names in any case, attributes dropped), br in
// any form an empty `br`; every other tag, comment or declaration vanishes
// and the text around it stays. Text between tags has its character
// references decoded (see entities()) and is escaped. A closing tag closes
// the innermost open element of its kind together with everything opened
// inside it; one with nothing open of its kind is ignored; elements still
// open at the end are closed there. The result always passes validate().
// Never fails; time is linear in the length of `loose`.
// Requires: `loose` is valid UTF-8. Safe from any thread.
std::string html(std::string_view loose);

// What a caller adds to html() for a source of its own.
struct HtmlExtras {
  // Tags named "red" open and close a `red` element, on the same stack as
  // the others.
  bool red = false;
  // `anchor` is written into the markup at each of these byte offsets of
  // `loose` (ascending), as the text reaches them; an offset inside a tag
  // takes effect after that tag.
  std::span<const std::size_t> anchor_offsets;
  std::string_view anchor;
};
std::string html(std::string_view loose, const HtmlExtras& extras);

}  // namespace markup
