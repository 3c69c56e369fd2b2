// The book downloads' SHA-256 is the program's shared one (digest/digest.h).
#pragma once

#include "digest/digest.h"

namespace book_downloads {

using digest::is_sha256_text;
using digest::Sha256;

}  // namespace book_downloads
