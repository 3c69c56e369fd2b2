/*
 * Turns a verse reference into a numeric key led by the book's position; an unknown book gives
 * nullopt.
 */
#include "study/topic_reference.h"

#include "reference/books.h"

namespace study {

std::optional<TopicKey> topic_reference(const reference::VerseRef& ref) {
  const std::optional<std::size_t> position = reference::position(ref.book);
  if (!position) return std::nullopt;
  return TopicKey{static_cast<std::uint16_t>(*position), ref.chapter, ref.verse};
}

}  // namespace study
