// The second way of rename_no_replace, for file systems that refuse the
// kernel's no-replace flag; its own declaration so that the tests can run it
// where the flag works.
#pragma once

#include <filesystem>

#include "error/error.h"

namespace file {

// Takes the name `to` with an exclusively created empty file (failing with
// "File exists (os error 17)" when anything has that name), then renames
// `from` over it; removes the placeholder again when that rename fails.
[[nodiscard]] Result<void> rename_through_placeholder(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace file
