/*
 * Checks the licence test against a table of accepted and refused spellings, and the removal of
 * repeated ids against one small list. Both tests call the catalogue helpers directly and share no
 * state.
 */
#include "book_downloads/catalog/books.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using book_downloads::Book;

TEST(FreeLicence, AcceptsOnlyTheListedNames) {
  // The row "cc-by-sa-4.0 " passes because trimming drops its last space, while "cc-by-sa-4.0."
  // fails because a full stop is not white space.
  const std::pair<std::string, bool> cases[] = {
      {"  CC-BY-SA \t", true},
      {"Public Domain", true},
      {"Copyrighted; Free distribution", true},
      {"Copyrighted; Permission to distribute granted to CrossWire", true},
      {"cc0-1.0", true},
      {"Creative Commons: BY-SA 4.0", true},
      {"\u00a0publicdomain\u3000", true},  // Unicode white space trimmed
      {"", false},
      {"   ", false},
      {"cc by sa", false},
      {"public-domain", false},
      {"cc-by-nc-4.0", false},
      {"cc-by-sa-2.0", false},
      {"cc-by-sa-4.0 ", true},
      {"cc-by-sa-4.0.", false},
      {"\u0130cc0", false},  // not an ASCII letter: left unchanged
  };
  for (const auto& [licence, accepted] : cases) {
    SCOPED_TRACE(licence);
    EXPECT_EQ(book_downloads::catalog::free_licence(licence), accepted);
  }
}

TEST(UniqueBooks, KeepsTheFirstBookOfEachId) {
  // The name numbers each book's place in the input, so the result shows which of two equal ids
  // survived: "a1" rather than "a3".
  const auto book = [](std::string id, std::string name) {
    Book b;
    b.id = std::move(id);
    b.name = std::move(name);
    return b;
  };
  const auto kept = book_downloads::catalog::unique(
      {book("a", "1"), book("b", "2"), book("a", "3"), book("c", "4"), book("b", "5")});
  std::vector<std::string> names;
  for (const Book& b : kept) names.push_back(b.id + b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "b2", "c4"}));
  EXPECT_TRUE(book_downloads::catalog::unique({}).empty());
}

}  // namespace
