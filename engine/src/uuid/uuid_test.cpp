/*
 * Compares name-based UUIDs with known values, and checks the form of random ones, whose value
 * cannot be foreseen, over a hundred draws.
 */
#include "uuid/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Uuid, NameBasedIdsFollowTheUrlNamespace) {
  struct Row {
    std::string name;
    std::string uuid;
  };
  // Values of Python's uuid.uuid5(uuid.NAMESPACE_URL, name).
  for (const Row& row :
       {Row{"http://python.org/", "4c565f0d-3f5a-5890-b41b-20cf47701c5e"},
        Row{"esword-topic:/tmp/a b.topx:7", "4ef08e23-4e30-54f1-9336-6a4e5a346c91"}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(uuid::url_name_uuid(row.name).value(), row.uuid);
  }
}

TEST(Uuid, RandomIdsAreVersionFourAndDiffer) {
  std::set<std::string> seen;
  for (int n = 0; n < 100; ++n) {
    const std::string id = uuid::random_uuid();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      ASSERT_EQ(id[i] == '-', hyphen) << id;
      if (!hyphen) {
        ASSERT_NE(std::string("0123456789abcdef").find(id[i]), std::string::npos) << id;
      }
    }
    // Index 14 follows 12 digits and two hyphens, so it is the high digit of byte 6, the version.
    // Index 19 is likewise the high digit of byte 8, where the variant bits leave only 8, 9, a or
    // b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
