/*
 * Checks which lexicon entries make up the article for a Strong's number, and how they are joined.
 * Tests write small modules with add, then call scanned, which builds a fresh library over the
 * folder; modules added later need another call. The expected strings depend on the order of
 * module keys, on sort keys within a module and on whether a lexicon is designated, so ids, kinds
 * and sort values in the data matter.
 */
#include "library/strong.h"

#include <gtest/gtest.h>

#include "library/library.h"
#include "library/testing_internal.h"

namespace {

using library::Library;
using library::testing::alter;

// Entries are given as key, sort key, Strong's list and markup. The kind matters: only dictionary
// and lexicon modules are consulted.
module::Module lexicon(std::string_view id, std::string_view title,
                       std::vector<module::Entry> entries,
                       std::string_view kind = "lexicon") {
  module::Module m;
  m.metadata = module::Metadata::make(id, kind, title);
  m.entries = std::move(entries);
  return m;
}

class Strong : public library::testing::Folder {
 protected:
  std::string add(const module::Module& m) { return write(base_ / "modules", m); }
  Library& scanned() {
    library_ = Library({base_ / "modules"});
    static_cast<void>(library_.scan());
    return library_;
  }
  Library library_{{}};
};

TEST_F(Strong, RefusesWhatIsNoNumber) {
  // A request is held to a stricter form than a stored key: g26 is refused here, yet an entry
  // keyed g26 is matched below. The last text has full-width digits.
  for (const std::string_view text :
       {"", "H", "G", "h430", "g26", "G26a", "G 26", " G26", "X12", "G-12", "G２６"}) {
    SCOPED_TRACE(text);
    const auto article = scanned().strong(text);
    ASSERT_FALSE(article);
    EXPECT_EQ(article.error().text(), "Invalid Strong’s number");
  }
}

TEST_F(Strong, SaysSoWhenNoLexiconHasTheNumber) {
  add(lexicon("other", "Other", {{"G1", "G1", "G1", "<p>Alpha</p>"}}));
  // Entries of a Bible are never looked at.
  module::Module bible =
      lexicon("kjv", "KJV", {{"H430", "H430", "H430", "God"}}, "bible");
  add(bible);
  Library& library = scanned();
  const auto hebrew = library.strong("H430");
  ASSERT_TRUE(hebrew) << hebrew.error().text();
  EXPECT_EQ(*hebrew,
            "Strong’s Hebrew lexicon supplies word meanings. Show it again in Library → "
            "Built-in books if hidden. No entry H430 is available.");
  // The leading zeros stay in the message because it prints the request as given, not the normal
  // form G26.
  const auto greek = library.strong("G0026");
  ASSERT_TRUE(greek);
  EXPECT_EQ(*greek,
            "Strong’s Greek lexicon supplies word meanings. Show it again in Library → "
            "Built-in books if hidden. No entry G0026 is available.");
}

// A Hebrew and a Greek lexicon, their numbers stored in different forms:
// the article finds them whatever the leading zeros on either side.
TEST_F(Strong, ArticlesFromTwoLexicons) {
  add(lexicon("strongs-hebrew", "Strong's Hebrew",
              {{"H0430", "0430", "H0430", "<p>elohim</p>"},
               {"H0433", "0433", "H0433", "<p>eloah</p>"}}));
  add(lexicon("strongs-greek", "Strong's Greek",
              {{"G26", "0026", "", "<p>agape</p>"},
               {"G25", "0025", "G25 G0026", "<p>agapao</p>"},
               {"G260", "0260", "G260", "<p>hama</p>"}}));
  Library& library = scanned();
  struct Row {
    std::string number;
    std::string article;
  };
  // The agape entry matches by its key although its list is empty, but only the first match in
  // sort order is shown, 0025 before 0026. G260 stays apart from G26 because whole normal forms
  // are compared, not prefixes.
  const Row rows[] = {
      {"H430", "<p>elohim</p>"},
      {"H0430", "<p>elohim</p>"},
      {"H000430", "<p>elohim</p>"},
      // G25 lists G0026 among its numbers and sorts first.
      {"G26", "<p>agapao</p>"},
      {"G026", "<p>agapao</p>"},
      {"G260", "<p>hama</p>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const auto article = library.strong(row.number);
    ASSERT_TRUE(article) << article.error().text();
    EXPECT_EQ(*article, row.article);
  }
}

TEST_F(Strong, EntriesAreMatchedInNormalForm) {
  // The key g26 and the lists of b and c match G26, and they come out by sort key 1, 2, 3 rather
  // than in the order given.
  const auto key = add(lexicon("lex", "Lex",
                               {{"b", "2", "G0026\tG1", "<p>tab-separated list</p>"},
                                {"g26", "1", "", "<p>lower-case key</p>"},
                                {"c", "3", "G26 ", "<p>trailing space</p>"},
                                {"d", "4", "G2 G6 G0260", "<p>neighbours only</p>"},
                                {"e", "4", "G26a", "<p>not a number</p>"}}));
  Library& library = scanned();
  const auto reader = library.reader(key);
  ASSERT_TRUE(reader);
  const auto markups = library::entries_about(**reader, "G26");
  ASSERT_TRUE(markups) << markups.error().text();
  EXPECT_EQ(*markups, (std::vector<std::string>{"<p>lower-case key</p>",
                                                "<p>tab-separated list</p>",
                                                "<p>trailing space</p>"}));
}

TEST_F(Strong, OnlyTheFirstOrdinaryLexiconSpeaks) {
  add(lexicon("b-lexicon", "Second", {{"G26", "1", "G26", "<p>second</p>"}}));
  add(lexicon(
      "a-lexicon", "First",
      {{"G26", "1", "G26", "<p>first</p>"}, {"x", "2", "G26", "<p>first, again</p>"}}));
  // a-lexicon comes first by key though it was added second, and an ordinary lexicon gives only
  // its first entry, so its entry x is left out.
  auto article = scanned().strong("G26");
  ASSERT_TRUE(article);
  EXPECT_EQ(*article, "<p>first</p>");
  // A dictionary counts too; its key (in the "dictionaries" folder) sorts
  // before every lexicon's.
  add(lexicon("z-dictionary", "Dictionary", {{"G26", "1", "G26", "<p>dictionary</p>"}},
              "dictionary"));
  article = scanned().strong("G26");
  ASSERT_TRUE(article);
  EXPECT_EQ(*article, "<p>dictionary</p>");
}

TEST_F(Strong, DesignatedLexiconGivesAllEntriesUnderItsTitle) {
  // Designated by its id alone, as the title lacks the name. A single designated section still
  // gets its heading, unlike a single ordinary one.
  add(lexicon("bdb", "Hebrew & Aramaic", {{"H430", "1", "H430", "<p>one</p>"}}));
  Library& library = scanned();
  auto article = library.strong("H430");
  ASSERT_TRUE(article);
  EXPECT_EQ(*article, "<h>Hebrew &amp; Aramaic</h><p>one</p>");

  // Known by its title as well, with several entries; designated lexicons
  // follow the ordinary lexicon's section, which now has a heading too, in
  // key order (the "dictionaries" folder before "lexicons").
  add(lexicon(
      "other-hebrew", "The Brown-Driver-Briggs Lexicon",
      {{"H430", "1", "H430", "<p>first</p>"}, {"H0430b", "2", "H0430", "<p>second</p>"}},
      "dictionary"));
  add(lexicon("zz-plain", "Plain", {{"H430", "1", "H430", "<p>plain</p>"}}));
  // Sections are gathered as other-hebrew, bdb, zz-plain; the stable sort then moves Plain to the
  // front and leaves the other two in place.
  article = scanned().strong("H430");
  ASSERT_TRUE(article);
  EXPECT_EQ(*article,
            "<h>Plain</h><p>plain</p>"
            "<h>The Brown-Driver-Briggs Lexicon</h><p>first</p><p>second</p>"
            "<h>Hebrew &amp; Aramaic</h><p>one</p>");
}

TEST_F(Strong, AReaderFailureFailsTheArticle) {
  add(lexicon("a-good", "Good", {{"G26", "1", "G26", "<p>fine</p>"}}));
  const auto bad = add(lexicon("b-bad", "Bad", {{"G26", "1", "G26", "<p>fine</p>"}}));
  alter(bad, "UPDATE entries SET markup='<p>broken'");
  // a-good already supplies the article, but b-bad is still read and its matching markup validated
  // before it would be passed over, so the whole call fails.
  const auto article = scanned().strong("G26");
  ASSERT_FALSE(article);
  EXPECT_FALSE(article.error().text().empty());
  // Entries that do not match are never checked.
  EXPECT_TRUE(library_.strong("G27"));
}

}  // namespace
