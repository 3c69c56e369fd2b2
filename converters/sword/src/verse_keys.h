// The SWORD verse-key order: which key each record of a SWORD verse index
// belongs to, under the three verse numberings the converter reads (SWORD's
// KJV, LXX and Leningrad tables).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace orvane_sword::verse_keys {

enum class Numbering { Kjv, Lxx, Leningrad };

// One book of a numbering: its name as SWORD writes it in keys ("I Samuel"),
// its testament and its verse count per chapter (chapter 1 first).
struct Book {
  std::string_view name;
  bool new_testament;
  std::span<const std::uint16_t> verses_per_chapter;
};

// The books of `numbering` in SWORD order, Old Testament first. The tables
// are generated from SWORD's published canon tables and never change.
std::span<const Book> books(Numbering numbering);

// The key of every slot of one testament's verse index, in index order:
// "__heading__:{t}:0" (module heading), "__heading__:{t}:1" (testament
// heading), then for each book of that testament "{book} 0:0", and for each
// chapter "{book} {c}:0" followed by "{book} {c}:{v}" for every verse.
// `numbering` is compared after ASCII lower-casing: "" and "kjv", "lxx",
// "leningrad"; any other fails with "unsupported versification: {}" (the
// lower-cased name). `testament` must be exactly "ot" or "nt", else
// "unknown testament: {}".
[[nodiscard]] Result<std::vector<std::string>> references(std::string_view numbering,
                                                          std::string_view testament);

}  // namespace orvane_sword::verse_keys
