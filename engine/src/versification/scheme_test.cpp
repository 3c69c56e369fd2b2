/*
 * Pins down numbering schemes from the outside: small numbering texts and the built-in names go
 * in, and the resulting limits, mappings, exclusions or exact failure sentences are compared.
 * Helpers turn a scheme or its failure into a plain value, so most tests are tables of rows walked
 * by one loop, with a trace naming the row that failed. Mapping tests follow a verse from one
 * scheme through the base numbering "org" into another. Later tests sit on both sides of the size
 * limits, then cover outside names and the repair of legacy metadata.
 */
#include "versification/scheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using reference::VerseRef;
using versification::Scheme;

VerseRef v(std::string_view book, std::uint32_t chapter, std::uint32_t verse,
           std::string part = {}) {
  return VerseRef{std::string(book), chapter, verse, std::move(part)};
}

// The error text is evaluated only when the expectation fails, so error() is not called on a
// scheme that was built.
std::shared_ptr<const Scheme> standard(std::string_view name) {
  auto scheme = Scheme::standard(name);
  EXPECT_TRUE(scheme.has_value()) << scheme.error().text();
  return *scheme;
}

std::shared_ptr<const Scheme> custom(std::string_view text) {
  auto scheme = Scheme::from_data("test", text);
  EXPECT_TRUE(scheme.has_value()) << scheme.error().text();
  return *scheme;
}

// Success becomes the text "(built)", so a table or a limit test can expect either outcome with
// the same comparison.
std::string failure(std::string_view text) {
  auto scheme = Scheme::from_data("test", text);
  return scheme ? "(built)" : scheme.error().text();
}

TEST(Scheme, StandardNames) {
  // Compares addresses, not contents: a second request must hand back the same shared object.
  EXPECT_EQ(standard("org").get(), standard("org").get());
  for (const char* name : {"org", "eng", "lxx", "vul", "rsc", "rso"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(standard(name)->name(), name);
  }
  // Near misses must fail: names are matched whole, without case folding, trimming or prefix
  // matching.
  for (std::string_view name : {"ORG", "or", "kjv", " org", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Scheme::standard(name).error().text(),
              "Unknown versification scheme: " + std::string(name));
  }
  // The "vrs:" prefix alone already selects the parser, so the failure is the parser's sentence
  // and not the unknown-name one.
  EXPECT_EQ(Scheme::standard("vrs:").error().text(),
            "Verse numbering file contains no numbering information");
}

TEST(Scheme, CustomSchemesAreKeptByName) {
  const auto first = Scheme::standard("vrs:GEN 1:31 2:25");
  ASSERT_TRUE(first.has_value());
  const auto second = Scheme::standard("vrs:GEN 1:31 2:25");
  // Both pointers are still held here, so equal addresses prove one cached scheme rather than
  // reused memory.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ((*first)->name(), "vrs:GEN 1:31 2:25");
  EXPECT_TRUE((*first)->contains(v("GEN", 2, 25)));
}

// The range 52-53 pairs in order with S3Y 1:30-31, so 52 ends in 30 and 53 in 31. Verse 52 also
// keeps 29, which shows that 30 was added to its list and did not replace it.
TEST(Scheme, CorrectedVulgateLine) {
  const auto vul = standard("vul");
  const auto& lists = vul->mappings();
  const auto& v52 = lists.at(v("DAG", 3, 52));
  const auto& v53 = lists.at(v("DAG", 3, 53));
  EXPECT_EQ(v52.back(), v("S3Y", 1, 30));
  EXPECT_NE(std::find(v52.begin(), v52.end(), v("S3Y", 1, 29)), v52.end());
  EXPECT_EQ(v53.back(), v("S3Y", 1, 31));
}

TEST(Scheme, PublishedVulgateFailsOnItsReversedLine) {
  std::ifstream file(std::string(ORVANE_VRS_DIR) + "/vul.vrs", std::ios::binary);
  std::stringstream published;
  published << file.rdbuf();
  // Stops the test unless the file was read and still holds the reversed line; otherwise an
  // unopened file would fail below with an unrelated sentence.
  ASSERT_NE(published.str().find("DAG 3:52-23 = S3Y 1:30-31"), std::string::npos);
  EXPECT_EQ(failure(published.str()), "DAG 3:52-23 = S3Y 1:30-31: Reversed mapping");
}

TEST(Scheme, MapsBetweenBuiltInSchemes) {
  struct Row {
    std::string_view from;
    VerseRef ref;
    std::string_view to;
    std::vector<VerseRef> expected;
  };
  // Listed in ascending verse order because map_to returns VerseRef order and the comparison is
  // exact.
  std::vector<VerseRef> esther;
  for (std::uint32_t i = 1; i <= 18; ++i) esther.push_back(v("ESG", 1, i));
  // ESG 1:1 asked without a part gathers all 18 eng verses, while 1:1a narrows to one. A mapping
  // alone does not ensure a result: DAG 3:52 has one in vul, yet org yields nothing. Mapping a
  // scheme to itself still checks that the verse exists, so JHN 3:99 gives an empty list.
  const std::vector<Row> rows{
      {"eng", v("PSA", 3, 0), "org", {v("PSA", 3, 1)}},
      {"org", v("PSA", 3, 1), "eng", {v("PSA", 3, 0)}},
      {"org", v("GEN", 32, 1), "eng", {v("GEN", 31, 55)}},
      {"eng", v("GEN", 31, 55), "org", {v("GEN", 32, 1)}},
      {"org", v("ESG", 1, 1, "a"), "eng", {v("ESG", 1, 1)}},
      {"org", v("ESG", 1, 1), "eng", esther},
      {"org", v("1CH", 1, 11), "lxx", {}},
      {"vul", v("DAG", 3, 52), "org", {}},
      {"org", v("JHN", 3, 16), "eng", {v("JHN", 3, 16)}},
      {"org", v("JHN", 3, 16), "lxx", {v("JHN", 3, 16)}},
      {"eng", v("JHN", 3, 16), "lxx", {v("JHN", 3, 16)}},
      {"org", v("JHN", 3, 99), "eng", {}},
      {"org", v("JHN", 3, 16), "org", {v("JHN", 3, 16)}},
      {"org", v("JHN", 3, 99), "org", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " " + row.ref.book + " " +
                 std::to_string(row.ref.chapter) + ":" + std::to_string(row.ref.verse) +
                 row.ref.part + " -> " + std::string(row.to));
    EXPECT_EQ(standard(row.from)->map_to(row.ref, *standard(row.to)), row.expected);
  }
}

TEST(Scheme, ChapterLimits) {
  const auto scheme = custom("GEN 1:31 2:25");
  for (const VerseRef& in : {v("GEN", 1, 1), v("GEN", 1, 31), v("GEN", 2, 1),
                             v("GEN", 2, 25), v("GEN", 1, 5, "a")}) {
    EXPECT_TRUE(scheme->contains(in)) << in.chapter << ":" << in.verse;
  }
  // Verse 0 lies outside a limit, which starts at 1; only a mapping key can bring it in, as with
  // PSA 3:0 in eng. Chapter 3 has no limit here, and that means absent, not unlimited.
  for (const VerseRef& out : {v("GEN", 1, 0), v("GEN", 1, 32), v("GEN", 3, 1)}) {
    EXPECT_FALSE(scheme->contains(out)) << out.chapter << ":" << out.verse;
  }
  EXPECT_EQ(scheme->chapter_limit("GEN", 2), 25u);
  EXPECT_EQ(scheme->chapter_limit("GEN", 3), std::nullopt);
  // A later word for the same chapter replaces the earlier one.
  EXPECT_EQ(custom("GEN 1:31 1:30")->chapter_limit("GEN", 1), 30u);
}

TEST(Scheme, MappingLines) {
  const auto org = standard("org");
  struct Row {
    std::string_view text;
    VerseRef from;
    std::vector<VerseRef> base;
  };
  // Ranges of equal length pair one to one: 1-2 = 3-4 gives 1 to 3 and 2 to 4. A single verse on
  // either side pairs with every verse opposite, so 1-2 = 3 sends both to 3, and 1 = 0-1 gives
  // verse 1 a list of two.
  const std::vector<Row> rows{
      {"PSA 51:1-2 = PSA 51:3-4", v("PSA", 51, 1), {v("PSA", 51, 3)}},
      {"PSA 51:1-2 = PSA 51:3-4", v("PSA", 51, 2), {v("PSA", 51, 4)}},
      {"PSA 51:1-2 = PSA 51:3", v("PSA", 51, 1), {v("PSA", 51, 3)}},
      {"PSA 51:1-2 = PSA 51:3", v("PSA", 51, 2), {v("PSA", 51, 3)}},
      {"PSA 3:1 = PSA 3:0-1", v("PSA", 3, 1), {v("PSA", 3, 0), v("PSA", 3, 1)}},
      // Lists grow across lines and hold no entry twice.
      {"PSA 3:1 = PSA 3:2\nPSA 3:1 = PSA 3:2\nPSA 3:1 = PSA 3:3",
       v("PSA", 3, 1),
       {v("PSA", 3, 2), v("PSA", 3, 3)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // at() throws for a missing key, so the row also proves that the key exists. The temporary
    // scheme lives until the comparison ends, which keeps the returned reference valid.
    EXPECT_EQ(custom(row.text)->mappings().at(row.from), row.base);
  }
  // Through "org": PSA 51:1 of the custom scheme is PSA 51:3 there.
  EXPECT_EQ(custom("PSA 51:1-2 = PSA 51:3-4")->map_to(v("PSA", 51, 1), *org),
            std::vector<VerseRef>{v("PSA", 51, 3)});
}

TEST(Scheme, Ranges) {
  struct Row {
    std::string_view text;
    std::vector<VerseRef> verses;
  };
  // Parts apply only to the ends: 20b-22a gives 20b, plain 21 and 22a. Letters running backwards
  // within one verse, as in 21b-21a, give an empty list, whereas backwards verse numbers are an
  // error. With no part at the start, 5-5a is just verse 5.
  const std::vector<Row> rows{
      {"ESG 1:1a-1c", {v("ESG", 1, 1, "a"), v("ESG", 1, 1, "b"), v("ESG", 1, 1, "c")}},
      {"PSA 9:20b-22a", {v("PSA", 9, 20, "b"), v("PSA", 9, 21), v("PSA", 9, 22, "a")}},
      {"PSA 9:21b-21a", {}},
      {"PSA 9:5-5a", {v("PSA", 9, 5)}},
      {"PSA 9:5a", {v("PSA", 9, 5, "a")}},
      {"  PSA 9:5  ", {v("PSA", 9, 5)}},
      {"PSA +9:5", {v("PSA", 9, 5)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto verses = versification::range(row.text);
    ASSERT_TRUE(verses.has_value()) << verses.error().text();
    EXPECT_EQ(*verses, row.verses);
  }
  // The largest range accepted; one verse more is refused in the next test.
  EXPECT_EQ(versification::range("PSA 1:1-2001")->size(), 2001u);
}

TEST(Scheme, RangeRefusals) {
  struct Row {
    std::string_view text;
    std::string_view message;
  };
  // Only the text as a whole is trimmed: in "1: 5" the verse text starts with a space, so it has
  // no leading digits and fails as an empty number. The space is what separates the book and the
  // colon what separates the chapter, hence the different sentences for "PSA1:5" and "PSA 15".
  const std::initializer_list<Row> rows{
      {"PSA 1:1-2002", "Verse numbering range is too large"},
      {"PSA 1:5-3", "Reversed mapping"},
      {"PSA 1: 5", "cannot parse integer from empty string"},
      {"PSA1:5", "Missing book in mapping"},
      {"PSA 15", "Missing chapter in mapping"},
      {"P-A 1:5", "Invalid book code in verse numbering"},
      {"ABCDEFGHI 1:5", "Invalid book code in verse numbering"},
      {"PSA x:5", "invalid digit found in string"},
      {"PSA :5", "cannot parse integer from empty string"},
      {"PSA 1:5-", "cannot parse integer from empty string"},
      {"PSA 1:99999999999", "number too large to fit in target type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(versification::range(row.text).error().text(), row.message);
  }
}

TEST(Scheme, NumberingTextRefusals) {
  struct Row {
    std::string text;
    std::string message;
  };
  // Failures in a mapping line are prefixed with that line, its comment removed; those in
  // exclusion and chapter lines are not. A line starting with "&" is ignored unless it holds a
  // mapping, where the "&" spoils the book code. Exclusions alone do not count as numbering
  // information. The size check comes before the check for information, so a million and one
  // spaces are "too large".
  const std::vector<Row> rows{
      {"PSA 1:5-3 = PSA 1:3-5", "PSA 1:5-3 = PSA 1:3-5: Reversed mapping"},
      {"PSA 1:3-5 = PSA 1:5-3 # note", "PSA 1:3-5 = PSA 1:5-3: Reversed mapping"},
      {"&PSA 1:1 = PSA 1:2", "&PSA 1:1 = PSA 1:2: Invalid book code in verse numbering"},
      {"-PSA 1:5-3", "Reversed mapping"},
      {"GEN 1:31 2", "Invalid chapter limit"},
      {"GEN 1:x", "invalid digit found in string"},
      {"GEN 1:", "cannot parse integer from empty string"},
      {"G_N 1:31", "Invalid book code in verse numbering"},
      {"", "Verse numbering file contains no numbering information"},
      {"# only a comment\n\n   \n",
       "Verse numbering file contains no numbering information"},
      {"-PSA 151:1", "Verse numbering file contains no numbering information"},
      {"&anything", "Verse numbering file contains no numbering information"},
      {std::string(1'000'001, ' '), "Verse numbering file is too large"},
  };
  for (const Row& row : rows) {
    // Cuts the trace short because one row is over a million characters long.
    SCOPED_TRACE(row.text.substr(0, 40));
    EXPECT_EQ(failure(row.text), row.message);
  }
}

TEST(Scheme, LineForms) {
  EXPECT_TRUE(custom("GEN 1:31 # note")->contains(v("GEN", 1, 31)));
  // Every leading byte order mark must be dropped, not just the first, or the rest would end up in
  // the book code.
  EXPECT_TRUE(custom("\ufeff\ufeffGEN 1:31")->contains(v("GEN", 1, 31)));
  EXPECT_TRUE(custom("GEN 1:31\r\nEXO 1:22\r\n")->contains(v("EXO", 1, 22)));
  // A no-break space separates words just as an ordinary space does.
  EXPECT_TRUE(custom("GEN 1:31\u00a02:25")->contains(v("GEN", 2, 25)));
  // An exclusion wins over the limit: 151:1 lies within 1 to 7 and is still absent, while 151:2
  // stays.
  const auto excluding = custom("PSA 151:7\n-PSA 151:1");
  EXPECT_FALSE(excluding->contains(v("PSA", 151, 1)));
  EXPECT_TRUE(excluding->contains(v("PSA", 151, 2)));

  // Pads the 8-byte line to exactly 1,000,000 bytes, the largest size accepted.
  std::string exact = "GEN 1:31";
  exact += std::string(1'000'000 - exact.size(), ' ');
  EXPECT_TRUE(Scheme::from_data("test", exact).has_value());
}

TEST(Scheme, Limits) {
  // 50 lines of 2001 × 1 correspondences stay within 100,000; a line past it
  // fails before it is stored.
  std::string text;
  // 49 lines of 2001 pairs make 98,049; the line for chapter 50 would bring the total to 100,050.
  for (int i = 1; i <= 49; ++i) {
    text += "PSA " + std::to_string(i) + ":1-2001 = PSA 1:1\n";
  }
  EXPECT_EQ(failure(text), "(built)");
  EXPECT_EQ(failure(text + "PSA 50:1-2001 = PSA 1:1\n"),
            "Verse numbering has too many correspondences");

  // The GEN line is needed because exclusions alone are refused. Its one chapter does not use up
  // the exclusions' allowance: 50 × 2000 is exactly 100,000 and still builds, and one more fails.
  std::string exclusions = "GEN 1:1\n";
  for (int i = 1; i <= 50; ++i) {
    exclusions += "-PSA " + std::to_string(i) + ":1-2000\n";
  }
  EXPECT_EQ(failure(exclusions), "(built)");
  EXPECT_EQ(failure(exclusions + "-PSA 51:1-1\n"),
            "Verse numbering has too many exclusions or chapters");

  // Each chapter number is new, since a repeat would only replace the earlier limit. The text
  // stays below 1,000,000 bytes, so it is the chapter count that fails.
  std::string chapters = "GEN";
  for (int i = 1; i <= 100'001; ++i) chapters += " " + std::to_string(i) + ":1";
  EXPECT_EQ(failure(chapters), "Verse numbering has too many exclusions or chapters");
}

TEST(Scheme, FarApartPartLettersAreRefusedBeforeBuilding) {
  // "a" to U+10FFFF would be over a million lettered parts from one line.
  EXPECT_EQ(failure("GEN 1:1\n-PSA 1:1a-1\U0010FFFF"),
            "Verse numbering has too many exclusions or chapters");
  // The total is refused with no line in front, unlike a malformed mapping line.
  EXPECT_EQ(failure("PSA 1:1a-1\U0010FFFF = PSA 1:1"),
            "Verse numbering has too many correspondences");
  EXPECT_EQ(failure("PSA 1:1a-1\U0010FFFF = PSA 2:1a-2\U0010FFFF"),
            "Verse numbering has too many correspondences");
  // A line that pairs no verse at all stores nothing.
  EXPECT_EQ(failure("GEN 1:1\nPSA 1:1a-1\U0010FFFF = PSA 9:21b-21a"), "(built)");
}

TEST(Scheme, SourceScheme) {
  struct Row {
    std::string_view input;
    std::optional<std::string_view> scheme;
  };
  // Surrounding spaces and a leading "Bible." are dropped before the lookup, and the prefix is
  // optional, as "Vulg" shows. The prefix with nothing after it names no scheme.
  for (const Row& row : std::initializer_list<Row>{{" Bible.KJV ", "eng"},
                                                   {"Vulg", "vul"},
                                                   {"Leningrad", "org"},
                                                   {"LXX", "lxx"},
                                                   {"Bible.", std::nullopt},
                                                   {"NRSV", std::nullopt},
                                                   {"", std::nullopt}}) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(versification::source_scheme(row.input), row.scheme);
  }
}

TEST(Scheme, ResolveLegacy) {
  struct Row {
    std::string_view versification;
    std::string_view kind;
    std::string_view source;
    std::string_view expected;
  };
  // All conditions must hold together: a lower-case "source:" prefix, kind "bible", and a source
  // with a file name before the extension and a space before "(e-Sword)". Only the extension
  // ignores case. A numbering already settled, such as "org", is left alone even when the source
  // matches.
  for (const Row& row : std::initializer_list<Row>{
           {"source:x", "bible", "kjv.BBLX (e-Sword)", "eng"},
           {"source:x", "bible", "/home/a/kjv.bbli (e-Sword)", "eng"},
           {"source:x", "bible", "old.bbl (e-Sword)", "eng"},
           {"source:x", "commentary", "kjv.BBLX (e-Sword)", "source:x"},
           {"source:x", "bible", "kjv.BBLX(e-Sword)", "source:x"},
           {"source:x", "bible", "kjv.topx (e-Sword)", "source:x"},
           {"source:x", "bible", ".bblx (e-Sword)", "source:x"},
           {"Source:x", "bible", "kjv.bblx (e-Sword)", "Source:x"},
           {"eng", "bible", "kjv.bblx (e-Sword)", "eng"},
           {"org", "bible", "kjv.bblx (e-Sword)", "org"},
       }) {
    SCOPED_TRACE(std::string(row.versification) + " " + std::string(row.source));
    // A fresh string is needed because the repair writes in place. It shares the namespace's name,
    // but the call below still resolves, since lookup before "::" ignores variables.
    std::string versification(row.versification);
    versification::resolve_legacy(versification, row.kind, row.source);
    EXPECT_EQ(versification, row.expected);
  }
}

}  // namespace
