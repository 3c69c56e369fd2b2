// The compact key under which topic indexes and cached commentary ranges
// order and look up verses.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "reference/verse_ref.h"

namespace reference {

// (book position, chapter, verse): ordered in canonical book order, unlike
// VerseRef. The part of a verse plays no role.
struct TopicKey {
  std::uint16_t book = 0;  // position in the book table: 0 for GEN to 91 for JUB
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;

  auto operator<=>(const TopicKey&) const = default;
};

// The key of `ref`, or nothing when its book code is not one of the 92
// (compared exactly, case included). Safe from any thread.
std::optional<TopicKey> topic_reference(const VerseRef& ref);

}  // namespace reference
