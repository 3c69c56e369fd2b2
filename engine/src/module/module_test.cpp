/*
 * Builds modules and records in memory and compares them with exact results: a repeated book code
 * leaves the list as it was, and verses and commentary rows give fixed JSON text.
 */
#include "module/module.h"

#include <gtest/gtest.h>

#include "json/writing.h"

namespace {

TEST(Module, AddBookKeepsTheFirstNameOfACode) {
  module::Module m;
  m.add_book("GEN", "Genesis");
  m.add_book("EXO", "Exodus");
  // GEN is listed already, so this call neither adds a third book nor renames the first.
  m.add_book("GEN", "Bereshit");
  ASSERT_EQ(m.books.size(), 2u);
  EXPECT_EQ(m.books[0], (module::Book{"GEN", "Genesis"}));
  EXPECT_EQ(m.books[1], (module::Book{"EXO", "Exodus"}));
}

TEST(Module, JsonFormsOfVersesAndCommentary) {
  module::Verse verse;
  verse.reference = reference::VerseRef{"ACT", 8, 37, "a"};
  verse.end_verse = 38;
  verse.markup = "x<note marker=\"1\" kind=\"f\"/>";
  verse.paragraph = true;
  verse.notes = {markup::Note{"1", "f", "n"}};
  verse.headings = {"<h>H</h>"};
  // The whole text is compared, so member order counts, as does the escaping of the quotes inside
  // the markup.
  EXPECT_EQ(
      json::write_compact(module::to_json(std::vector{verse})),
      R"([{"reference":{"book":"ACT","chapter":8,"verse":37,"part":"a"},)"
      R"("end_verse":38,"markup":"x<note marker=\"1\" kind=\"f\"/>","paragraph":true,)"
      R"("notes":[{"marker":"1","kind":"f","markup":"n"}],"headings":["<h>H</h>"]}])");

  // A row on its own gives an object, not an array.
  const module::Commentary row{reference::VerseRef::make("GEN", 1, 1),
                               reference::VerseRef::make("GEN", 2, 3), "c"};
  EXPECT_EQ(json::write_compact(module::to_json(row)),
            R"({"start":{"book":"GEN","chapter":1,"verse":1,"part":""},)"
            R"("end":{"book":"GEN","chapter":2,"verse":3,"part":""},"markup":"c"})");
}

}  // namespace
