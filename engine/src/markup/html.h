// Loose HTML, as imported books and downloaded texts hold it, into stored
// markup.
#pragma once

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

}  // namespace markup
