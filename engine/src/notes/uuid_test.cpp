/*
 * Compares name-based ids with fixed values, and checks random ids for their form and for repeats
 * among 100 draws.
 */
#include "notes/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "notes/item.h"

namespace {

TEST(NotesUuid, NameBasedIdsFollowTheUrlNamespace) {
  struct Row {
    std::string name;
    std::string uuid;
  };
  // Values of Python's uuid.uuid5(uuid.NAMESPACE_URL, name).
  for (const Row& row :
       {Row{"http://python.org/", "4c565f0d-3f5a-5890-b41b-20cf47701c5e"},
        Row{"esword-topic:/tmp/a b.topx:7", "4ef08e23-4e30-54f1-9336-6a4e5a346c91"}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(notes::url_name_uuid(row.name).value(), row.uuid);
  }
}

TEST(NotesUuid, RandomIdsAreVersionFourAndDiffer) {
  std::set<std::string> seen;
  for (int n = 0; n < 100; ++n) {
    const std::string id = notes::random_uuid();
    ASSERT_TRUE(notes::is_uuid(id)) << id;
    // In the 8-4-4-4-12 layout index 14 (8 + 1 + 4 + 1) is the version digit, and index 19 holds
    // the variant, whose top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
