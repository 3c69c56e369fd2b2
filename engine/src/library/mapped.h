// Mapped: where a verse of one Bible is in another Bible, as the module
// library answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "reference/verse_ref.h"

namespace library {

// The sentence when two Bibles' numberings cannot be related.
inline constexpr std::string_view unknown_correspondence =
    "Numbering correspondence is not known for these Bibles; showing the same printed "
    "reference.";
// The sentence when the target Bible has none of the places.
inline constexpr std::string_view passage_missing =
    "This passage does not exist in this Bible.";

struct Mapped {
  std::vector<reference::VerseRef> references;  // places in the target Bible, maybe none
  std::optional<std::string> message;           // a sentence for the user, if any

  bool operator==(const Mapped&) const = default;
};

// The JSON form {"references": [VerseRef…], "message": text or null}.
Json to_json(const Mapped& mapped);

}  // namespace library
