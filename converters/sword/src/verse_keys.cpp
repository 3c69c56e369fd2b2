/*
 * Spells out a testament's keys by walking the chosen numbering's book table, so a key's position
 * in the returned list is its slot number in the index.
 */
#include "verse_keys.h"

#include <fmt/format.h>

#include "text/ascii.h"

namespace orvane_sword::verse_keys {

Result<std::vector<std::string>> references(std::string_view numbering_name,
                                            std::string_view testament) {
  const std::string name = text::ascii_lower(numbering_name);
  Numbering numbering;
  if (name.empty() || name == "kjv") {
    numbering = Numbering::Kjv;
  } else if (name == "lxx") {
    numbering = Numbering::Lxx;
  } else if (name == "leningrad") {
    numbering = Numbering::Leningrad;
  } else {
    return fail(fmt::format("unsupported versification: {}", name));
  }
  if (testament != "ot" && testament != "nt") {
    return fail(fmt::format("unknown testament: {}", testament));
  }
  const bool new_testament = testament == "nt";

  std::vector<std::string> keys;
  // Both headings are added outside the book loop, so a testament without books still gives two
  // keys.
  keys.push_back(fmt::format("__heading__:{}:0", testament));
  keys.push_back(fmt::format("__heading__:{}:1", testament));
  for (const Book& book : books(numbering)) {
    if (book.new_testament != new_testament) continue;
    keys.push_back(fmt::format("{} 0:0", book.name));
    for (std::size_t c = 0; c < book.verses_per_chapter.size(); ++c) {
      const std::size_t chapter = c + 1;
      // Each chapter takes one slot more than its verses: a book with chapters of 2 and 3 verses
      // gives 1 + 3 + 4 = 8 keys, its own 0:0 included.
      keys.push_back(fmt::format("{} {}:0", book.name, chapter));
      for (std::size_t verse = 1; verse <= book.verses_per_chapter[c]; ++verse) {
        keys.push_back(fmt::format("{} {}:{}", book.name, chapter, verse));
      }
    }
  }
  return keys;
}

}  // namespace orvane_sword::verse_keys
