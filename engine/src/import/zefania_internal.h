// Parts of the Zefania XML reader that its tests look at by themselves.
#pragma once

#include <optional>
#include <string_view>

#include "import/encoding_internal.h"

namespace import::zefania {

// The encoding that an XML declaration at the start of `bytes` names, read
// as the WHATWG Encoding Standard reads labels ("ISO-8859-1" names
// windows-1252); nothing without a declaration naming one, or for a label
// the standard does not list. The bytes are looked at as UTF-8, bad
// sequences as U+FFFD.
std::optional<encoding::Encoding> declared_encoding(std::string_view bytes);

}  // namespace import::zefania
