// The 64-bit hash that names cache files (search indexes, Strong's word
// indexes) after the module path they were built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace search {

// SipHash-1-3 with a zero key over the path's components (cut at "/",
// empty components and a "." after a "/" skipped, nothing between them),
// followed by a little-endian 64-bit counter that adds each component's
// length and rotates right by 2 bits. Paths that differ only by doubled or
// trailing separators or "." components hash alike.
std::uint64_t path_hash(std::string_view path);

// path_hash written in lower-case hexadecimal without leading zeros.
std::string path_hash_hex(std::string_view path);

}  // namespace search
