/*
 * Pins path_hash_hex to fixed values, since a changed hash would give existing cache files other
 * names.
 */
#include "search/path_hash.h"

#include <gtest/gtest.h>

namespace {

TEST(PathHash, KnownValues) {
  struct Row {
    std::string_view path;
    std::string_view hex;
  };
  // The first four spellings must agree, as must "" and "/"; ".hidden" is hashed with its dot,
  // because only a whole "." component is skipped.
  for (const Row& row : std::initializer_list<Row>{
           {"/m/kjv.bible", "fc6cd9092cafb49d"},
           {"/m//kjv.bible", "fc6cd9092cafb49d"},
           {"/m/./kjv.bible", "fc6cd9092cafb49d"},
           {"/m/kjv.bible/", "fc6cd9092cafb49d"},
           {"", "bd60acb658c79e45"},
           {"/", "bd60acb658c79e45"},
           {"a/.hidden/b", "56645095c5b79202"},
           {"/data/modules/bibles/kjv.bible", "4a20108c9531277"},  // no leading zero
           {"relative/x.y", "aa938d7de8a9ce91"},
       }) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(search::path_hash_hex(row.path), row.hex);
  }
}

}  // namespace
