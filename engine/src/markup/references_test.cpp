/*
 * Compares the verse list read from small markup texts with lists built by a helper, covering
 * ranges, repeats, unreadable targets and broken markup.
 */
#include "markup/references.h"

#include <gtest/gtest.h>

namespace {

using reference::VerseRef;

std::vector<VerseRef> verses(std::string_view book, std::uint32_t chapter,
                             std::uint32_t first, std::uint32_t last) {
  std::vector<VerseRef> out;
  // The counter is 64 bits wide so that the loop ends when `last` is 4294967295; a 32-bit one
  // would wrap to 0 and never pass it.
  for (std::uint64_t v = first; v <= last; ++v) {
    out.push_back(VerseRef::make(book, chapter, static_cast<std::uint32_t>(v)));
  }
  return out;
}

TEST(References, ListsTheVersesThatRefElementsName) {
  struct Row {
    std::string_view markup;
    std::vector<VerseRef> refs;
  };
  // A repeated verse keeps the place of its first mention: 2-3 followed by 1-2 gives 2, 3, 1. An
  // element with a namespace prefix still counts as `ref`.
  const std::vector<Row> rows = {
      {"<ref target='Gen 1:1-3'>x</ref>", verses("GEN", 1, 1, 3)},
      {"<ref target='Gen 1'>x</ref>", verses("GEN", 1, 1, 1)},
      {"<ref target='Gen 1:5-2'>x</ref>", {}},
      {"<ref target='Nowhere 1:1'/><ref>no target</ref>", {}},
      {"<ref target='Ps 119:1-176'/>", verses("PSA", 119, 1, 176)},
      {"<ref target='Ps 119:1-5000'/>", verses("PSA", 119, 1, 1001)},
      {"<ref target='Ps 1:4294967290-4294967295'/>",
       verses("PSA", 1, 4294967290u, 4294967295u)},
      {"<ref target='John 3:16'/>see<b><ref target='JHN 3:16'/></b>",
       verses("JHN", 3, 16, 16)},
      {"<ref target='Gen 1:2-3'/><ref target='Gen 1:1-2'/>",
       {VerseRef::make("GEN", 1, 2), VerseRef::make("GEN", 1, 3),
        VerseRef::make("GEN", 1, 1)}},
      {"<ref target='Gen 1:1'>x</b>", {}},
      {"<x:ref xmlns:x='urn:a' target='Gen 2:1'/>", verses("GEN", 2, 1, 1)},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.markup);
    EXPECT_EQ(markup::references(row.markup), row.refs);
  }
}

}  // namespace
