// Checks shared by the module writer, reader and resources.
#pragma once

#include <string_view>

#include "error/error.h"
#include "markup/plain.h"
#include "markup/validate.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace module {

// The stored-markup check of every text a module holds. Text from a file or
// a producer is bytes until proven UTF-8, which the validator presumes.
[[nodiscard]] inline Result<void> check_markup(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("Stored markup is not valid UTF-8");
  return markup::validate(text);
}

// check_markup(text), and on success the text's plain line (markup::plain),
// from one parse of the text.
[[nodiscard]] inline Result<std::string> checked_plain(std::string_view text) {
  if (!text::is_valid_utf8(text)) return fail("Stored markup is not valid UTF-8");
  const markup::XmlTree tree = TRY(markup::parse_wrapped(text));
  TRY(markup::validate(tree));
  return markup::plain(tree);
}

}  // namespace module
