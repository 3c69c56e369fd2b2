/*
 * Turns a verse reference into a sortable key by replacing its book code with a table position.
 */
#include "reference/topic_reference.h"

#include "reference/books.h"

namespace reference {

std::optional<TopicKey> topic_reference(const VerseRef& ref) {
  const std::optional<std::size_t> at = position(ref.book);
  if (!at) return std::nullopt;
  // Positions end at 91, so narrowing to 16 bits loses nothing.
  return TopicKey{static_cast<std::uint16_t>(*at), ref.chapter, ref.verse};
}

}  // namespace reference
