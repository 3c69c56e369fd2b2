// Strong's numbers as the module library's lexicon articles use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "module/reader.h"

namespace library {

// The Hebrew lexicon whose entries an article always shows whole, under its
// title: a dictionary or lexicon module with this id, or whose title
// contains this name (both compared exactly).
inline constexpr std::string_view designated_lexicon_id = "bdb";
inline constexpr std::string_view designated_lexicon_name = "Brown-Driver-Briggs";

// The markups of the entries of `reader` about the Strong's number whose
// normal form (strong::normal_form) is `normal`: those whose key, or one of the
// white-space separated words of whose Strong's list, has that normal form;
// in sort key, then key order, each checked as stored markup (the first
// failure is returned as the validator's error). Runs its own query on the
// reader's connection.
[[nodiscard]] Result<std::vector<std::string>> entries_about(module::ModuleReader& reader,
                                                             std::string_view normal);

}  // namespace library
