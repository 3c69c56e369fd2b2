// Checks shared by the module writer, reader and resources.
#pragma once

#include <string_view>

#include "error/error.h"
#include "markup/validate.h"
#include "text/unicode.h"

namespace module {

// The stored-markup check of every text a module holds. Text from a file or
// a producer is bytes until proven UTF-8, which the validator presumes.
[[nodiscard]] inline Result<void> check_markup(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("Stored markup is not valid UTF-8");
  return markup::validate(text);
}

}  // namespace module
