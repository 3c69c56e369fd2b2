// The two kinds of UUID the program makes: random ones (new notes, backup
// names) and name-based ones, which come out the same each time for the same
// name (imported notes, the page-cache folder of a document).
//
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"

namespace uuid {

// A new random (version 4) UUID in lower-case hyphenated form, from the
// system's random source.
std::string random_uuid();

// The name-based (version 5, SHA-1) UUID of `name` (its bytes as given) in
// the URL namespace (6ba7b811-9dad-11d1-80b4-00c04fd430c8), in lower-case
// hyphenated form. Fails only when the cryptographic library offers no
// SHA-1 ("The SHA-1 digest is not available").
[[nodiscard]] Result<std::string> url_name_uuid(std::string_view name);

}  // namespace uuid
