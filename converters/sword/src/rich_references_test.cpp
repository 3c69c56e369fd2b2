// Reference targets, book codes and bare scripRef references.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rich.h"

namespace orvane_sword::rich {
namespace {

// Each row goes through one of the three readings of `target`. Verse 0 is accepted while chapter 0
// is not, and Psalm 151 passes because the dotted form is not checked against the number of
// chapters in a book.
TEST(RichTarget, OsisAndTypedReferences) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
      {"Gen.1.1", "GEN 1:1"},
      {"Gen.1", "GEN 1"},
      {"Gen.1.1-Gen.1.3", "GEN 1:1-3"},
      {"Gen.1.3-Gen.1.1", std::nullopt},
      {"Gen.1.1-Gen.2.3", std::nullopt},
      {"Gen.1.1-Exod.1.3", std::nullopt},
      {"Gen.1.1-3", std::nullopt},
      {"Gen.1-Gen.2", std::nullopt},
      {"Gen 1:1-3", "GEN 1:1-3"},
      {"Jud 5:1", "JDG 5:1"},
      {"Jude 1:3", "JUD 1:3"},
      {"Ps.151.1", "PSA 151:1"},
      {"1Kgs.+2.3", "1KI 2:3"},
      {"Gen.1.0", "GEN 1:0"},
      {"Bogus", std::nullopt},
      {"", std::nullopt},
      {"Gen.x.1", std::nullopt},
      {"Gen.4294967296.1", std::nullopt},
      // Chapter 0 names no passage: the reference keeps its text.
      {"Gen.0.1", std::nullopt},
      {"Gen.0", std::nullopt},
      {"Gen.0.1-Gen.0.2", std::nullopt},
      {"Matt.5.3-Matt.5.3", "MAT 5:3-3"},
  };
  for (const auto& [text, expected] : rows) {
    // Names the failing row in the output, since the rows share one expectation.
    SCOPED_TRACE(text);
    EXPECT_EQ(target(text), expected);
  }
}

// Reads the parts directly, without the ranges and typed forms that `target` adds. Too few or too
// many parts, an unknown book and a number that is no unsigned decimal each give nothing.
TEST(RichTarget, Dotted) {
  EXPECT_EQ(dotted("Ps.23.1"), (Dotted{"PSA", 23, 1u}));
  EXPECT_EQ(dotted("Rev.22"), (Dotted{"REV", 22, std::nullopt}));
  EXPECT_EQ(dotted("Gen.1.1.1"), std::nullopt);
  EXPECT_EQ(dotted("Gen"), std::nullopt);
  EXPECT_EQ(dotted("Gen.x.1"), std::nullopt);
  // The sign rule has one side only: "+" is allowed before a number, "-" is not.
  EXPECT_EQ(dotted("Gen.1.-1"), std::nullopt);
  EXPECT_EQ(dotted("Nope.1.1"), std::nullopt);
}

// Shows where letter case matters. OSIS abbreviations match in any case, while "PrAzar" and
// "Wisdom" match only as written, so "prazar" and "wisdom" give nothing. Roman and Arabic numerals
// lead to the same code, as with "I Enoch" and "1 Enoch".
TEST(RichBookCode, OsisNamesAndSwordNames) {
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> rows{
      {"gen", "GEN"},
      {"GEN", "GEN"},
      {"Gen", "GEN"},
      {"Judg", "JDG"},
      {"Jude", "JUD"},
      {"PrAzar", "S3Y"},
      {"prazar", std::nullopt},
      {"Prayer of Azariah", "S3Y"},
      {"Epistle of Jeremiah", "LJE"},
      {"I Enoch", "ENO"},
      {"1 Enoch", "ENO"},
      {"Wisdom", "WIS"},
      {"wisdom", std::nullopt},  // not a special name, nor a name the reader knows
      {"Revelation of John", "REV"},
      {"Prayer of Manasses", "MAN"},
      {"I Samuel", "1SA"},
      {"II Kings", "2KI"},
      {"III John", "3JN"},
      {"IV Maccabees", "4MA"},
      {"Song of Solomon", "SNG"},
      {"Bel and the Dragon", "BEL"},
      {"Unknown Book", std::nullopt},
  };
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(book_code(name), expected);
  }
}

// The expected strings pin the exact placing of spaces and separators: a leading space stays
// inside the new element, a comma or semicolon goes after it. An element with attributes is not
// bare and is left alone, and an empty one disappears.
TEST(RichContextualReferences, CompletesBareReferences) {
  // The pieces without a book are completed from Genesis 1. The verse number given here has no
  // effect on the results.
  const auto gen1 = ::reference::VerseRef::make("GEN", 1, 1);
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
      {"see <scripRef>2:4, 6; Exodus 3:1-2</scripRef>.",
       "see <scripRef passage=\"GEN 2:4\">2:4</scripRef>,<scripRef passage=\"GEN 2:6\"> "
       "6</scripRef>;<scripRef passage=\"EXO 3:1-2\"> Exodus 3:1-2</scripRef>."},
      {"<scripRef>5</scripRef> and <ScRiPrEf>7-9</SCRIPREF>",
       "<scripRef passage=\"GEN 1:5\">5</scripRef> and <scripRef passage=\"GEN "
       "1:7-9\">7-9</scripRef>"},
      // The context starts again from the verse in every element.
      {"<scripRef>Exod 2:1</scripRef><scripRef>3</scripRef>",
       "<scripRef passage=\"EXO 2:1\">Exod 2:1</scripRef><scripRef passage=\"GEN "
       "1:3\">3</scripRef>"},
      {"<scripRef>see above; 3,</scripRef>",
       "see above;<scripRef passage=\"GEN 1:3\"> 3</scripRef>,"},
      {"<scripRef>Jud 5:1</scripRef>",
       "<scripRef passage=\"JDG 5:1\">Jud 5:1</scripRef>"},
      {"<scripRef></scripRef>x", "x"},
      {"<scripRef passage=\"Gen 1:1\">v. 1</scripRef>", std::nullopt},
      {"<scripRef>5", std::nullopt},
      {"plain text", std::nullopt},
      {"a<scripRef>1</scripRef>b<scripRef>2",
       "a<scripRef passage=\"GEN 1:1\">1</scripRef>b<scripRef>2"},
  };
  for (const auto& [markup, expected] : rows) {
    SCOPED_TRACE(markup);
    // An empty optional means that nothing was rewritten, which differs from an equal string: the
    // caller keeps its own text. The last row has one complete element and one unclosed, so it
    // does return a string.
    EXPECT_EQ(contextual_references(markup, gen1), expected);
  }
}

}  // namespace
}  // namespace orvane_sword::rich
