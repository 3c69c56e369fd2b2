// The pieces of the Sefaria edition road that are worth reaching alone:
// the walk of an edition's nested text and the anchor ranges of the verse
// links (roads.h has the road itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "json/json.h"
#include "module/module.h"

namespace book_downloads::convert {

// Appends what `value` holds to `module`: arrays are walked with their
// 1-based positions appended to `path`; an object's members, in byte order
// of their names, are walked as entries titled "{title}, {name}"; a string
// that is not blank becomes, with a Bible book `code`, the verse (chapter,
// verse) of `path`; with a `base` code, a commentary record on the verse of
// the first two numbers; otherwise the entry "{title} {path joined by
// ':'}", the first number written as a daf ("1a", "1b", "2a", ...) when
// `daf` is on. A link written in the HTML as data-ref="{passage}" adds a
// ref element after the text. Fails with "Unsupported scripture
// numbering", "Unsupported commentary numbering" or "Sefaria changed this
// book's text format" (a null, boolean or number).
[[nodiscard]] Result<void> walk(const Json& value, std::vector<std::uint32_t>& path,
                                module::Module& module,
                                const std::optional<std::string>& code,
                                const std::optional<std::string>& base,
                                const std::string& title, bool daf);

// Each entry key and its position in the entry list (the later of two).
using KeyMap = std::map<std::string, std::size_t, std::less<>>;

// The entries an anchor names: the key itself, or every key beginning with
// the anchor and ":". None when nothing matches.
std::optional<std::pair<std::size_t, std::size_t>> bounds(const KeyMap& keys,
                                                          std::string_view anchor);

// The entries of an anchor written as a range ("Genesis 1:5-2:3",
// "Genesis 1:5-7", "Genesis 1-3"), or none.
std::optional<std::pair<std::size_t, std::size_t>> range_bounds(const KeyMap& keys,
                                                                std::string_view anchor);

}  // namespace book_downloads::convert
