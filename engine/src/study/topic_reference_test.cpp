/*
 * Checks which key a verse reference gets, which book codes get none, and how the keys sort.
 */
#include "study/topic_reference.h"

#include <gtest/gtest.h>

namespace {

TEST(TopicReference, KeysByBookPosition) {
  using study::TopicKey;
  EXPECT_EQ(study::topic_reference(reference::VerseRef::make("GEN", 1, 1)),
            (TopicKey{0, 1, 1}));
  EXPECT_EQ(study::topic_reference(reference::VerseRef::make("JUB", 50, 1)),
            (TopicKey{91, 50, 1}));
  // The key has no place for the part, so 22:21b shares its key with the whole verse.
  EXPECT_EQ(study::topic_reference(reference::VerseRef{"REV", 22, 21, "b"}),
            (TopicKey{65, 22, 21}));
  // Codes match by exact case, so gen is as unknown as XYZ.
  EXPECT_EQ(study::topic_reference(reference::VerseRef::make("gen", 1, 1)), std::nullopt);
  EXPECT_EQ(study::topic_reference(reference::VerseRef::make("XYZ", 1, 1)), std::nullopt);
  // Canonical order, where the book codes as text would put 1CH first.
  EXPECT_LT(*study::topic_reference(reference::VerseRef::make("GEN", 50, 26)),
            *study::topic_reference(reference::VerseRef::make("1CH", 1, 1)));
}

}  // namespace
