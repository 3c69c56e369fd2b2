// The preparation of a Jubilees topic's RTF, kept apart so that it can be
// tested by itself.
#pragma once

#include <string>
#include <string_view>

namespace import {

// `rtf` with each footnote field ("{\field …}" whose anchor is "fn_N" or
// "fr_N") replaced by the mark "[[fn:N]]" or "[[fr:N]]"; the four fields
// beside which the source lost a verse number (footnotes 147, 405, 497 and
// 507, followed by a period) give that number back before the mark. Other
// fields stay. Never fails.
std::string mark_topic_fields(std::string_view rtf);

}  // namespace import
