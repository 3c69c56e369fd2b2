/*
 * Checks that a verse reference becomes a key of book position, chapter and verse, that its part
 * is dropped, and that a lower-case or unknown code gives no key.
 */
#include "reference/topic_reference.h"

#include <gtest/gtest.h>

namespace {

using reference::topic_reference;
using reference::TopicKey;
using reference::VerseRef;

TEST(TopicReference, KeysByBookPosition) {
  // The parentheses around the braced key keep its commas from splitting the macro's arguments.
  EXPECT_EQ(topic_reference(VerseRef::make("GEN", 1, 1)), (TopicKey{0, 1, 1}));
  EXPECT_EQ(topic_reference(VerseRef::make("JUB", 50, 1)), (TopicKey{91, 50, 1}));
  EXPECT_EQ(topic_reference(VerseRef{"REV", 22, 21, "b"}), (TopicKey{65, 22, 21}));
  EXPECT_EQ(topic_reference(VerseRef::make("gen", 1, 1)), std::nullopt);
  EXPECT_EQ(topic_reference(VerseRef::make("XYZ", 1, 1)), std::nullopt);
  // Canonical order, where the book codes as text would put 1CH first.
  EXPECT_LT(*topic_reference(VerseRef::make("GEN", 50, 26)),
            *topic_reference(VerseRef::make("1CH", 1, 1)));
}

}  // namespace
