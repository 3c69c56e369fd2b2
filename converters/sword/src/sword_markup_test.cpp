/*
 * Checks the scanner and its helpers through the public functions, mostly with tables of inputs
 * and expected results. Entities, Strong's numbers and attributes are tested first on their own,
 * and the parse_inner tests then use the same rules inside whole texts. SCOPED_TRACE puts the
 * row's input into a failure message, since all rows of a loop share the same expectations. The
 * tests share no state and can run in any order.
 */
#include "sword_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane_sword::sword_markup {
namespace {

using Texts = std::vector<std::string>;

// 4294967296 is one more than 32 bits hold and fails in parse_digits, while 0x110000 parses and
// fails the Unicode range check; both stay as written. Names are case-sensitive, so AMP is
// unknown. With one zero fewer the ";" lies 16 bytes after the "&", the last place searched, and
// the reference decodes to "A".
TEST(Entities, DecodesKnownReferencesAndKeepsTheRest) {
  struct Row {
    std::string_view input;
    std::string_view output;
  };
  const std::vector<Row> rows{
      {"&#65;&#x42;&#X43;&#+68;", "ABCD"},
      {"a&#0;b&#127;c", "abc"},
      {"a&#9;b", "a\tb"},
      {"&#x85;&#10;&#11;&#12;&#13;", "\u0085\n\v\f\r"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#4294967296;", "&#4294967296;"},
      {"&#;", "&#;"},
      {"&unknown;", "&unknown;"},
      {"&AMP;", "&AMP;"},
      {"fish & chips", "fish & chips"},
      {"&lt;&gt;&amp;&quot;&apos;&nbsp;", "<>&\"' "},
      {"&ndash;&mdash;&lsquo;&rsquo;&ldquo;&rdquo;",
       "\u2013\u2014\u2018\u2019\u201C\u201D"},
      {"&#x1F600;", "\U0001F600"},
      // The ";" 17 bytes after the "&" is too far: the "&" stays.
      {"&#000000000000065;", "&#000000000000065;"},
      {"&#00000000000065;", "A"},
      {"&a&amp;", "&a&amp;"},
      {"& &amp;", "& &amp;"},
      {"trailing &", "trailing &"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(entities(row.input), row.output);
  }
}

// G99999999999 is refused because the number does not fit 32 bits. G0 keeps its zero, since the
// number is written back from its value.
TEST(Strong, ReadsOneReference) {
  struct Row {
    std::string_view input;
    std::optional<std::string> number;
  };
  const std::vector<Row> rows{
      {"strong:G0026", "G26"},
      {"g12", "G12"},
      {"H", std::nullopt},
      {"X12", std::nullopt},
      {"G99999999999", std::nullopt},
      {"x-a:b:strong:H07225", "H7225"},
      {"G3588a", "G3588"},
      {"strong: H430 ", "H430"},
      {"", std::nullopt},
      {"strong:", std::nullopt},
      {"G0", "G0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(strong(row.input), row.number);
  }
  // The middle word is cut after its colon to "x", which begins with neither G nor H, so it is
  // skipped.
  EXPECT_EQ(strong_list(" strong:G3588  lemma.TR:x strong:G2316 "),
            (Texts{"G3588", "G2316"}));
}

TEST(Attributes, ReadsQuotedUnquotedAndBareAttributes) {
  // Both lemma attributes stay in the list and attribute() gives the first. The bare n is dropped,
  // so looking it up gives "".
  const Attributes list = attributes(R"( lemma=strong:G1 LEMMA="x" morph='a b' n)");
  const Attributes expected{{"lemma", "strong:G1"}, {"lemma", "x"}, {"morph", "a b"}};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(attribute(list, "lemma"), "strong:G1");
  EXPECT_EQ(attribute(list, "n"), "");

  // Spaces may surround "=", and the slash after 3 is left out of the value.
  EXPECT_EQ(attributes(R"(a = "1&amp;2" b=3/ /)"),
            (Attributes{{"a", "1&2"}, {"b", "3"}}));
  EXPECT_EQ(attributes(R"(a="unclosed)"), (Attributes{{"a", "unclosed"}}));
  EXPECT_EQ(attributes("=x a=1"), Attributes{});
  EXPECT_EQ(attributes("a="), Attributes{});
  EXPECT_EQ(attributes("bare next=1"), (Attributes{{"next", "1"}}));
}

TEST(ParseInner, PlainTextAndSanitizedText) {
  // The loose "<" is escaped before the scan and decoded back, so plain_text shows it and
  // sanitized escapes it afresh.
  const Markup m = parse_inner("a < b &amp; c", true);
  EXPECT_EQ(m.plain_text, "a < b & c");
  EXPECT_EQ(m.sanitized, "a &lt; b &amp; c");
  EXPECT_EQ(parse_inner(R"(say "it's")", true).sanitized, "say &quot;it&#39;s&quot;");
  EXPECT_EQ(parse_inner("  spaced \t\n out\u00A0 ", true).plain_text, "spaced out");
}

TEST(ParseInner, TaggedWordsGiveNumbersAndCodes) {
  const Markup m = parse_inner(
      R"(<w lemma="strong:G3588 strong:G2316" morph="T-NSM N-NSM">ho theos</w> and <w lemma="strong:H1"/>)",
      true);
  // ASSERT ends the test on a wrong count, so the indexing below cannot run past the end of words.
  ASSERT_EQ(m.words.size(), 2u);
  EXPECT_EQ(m.words[0].text, "ho theos");
  EXPECT_EQ(m.words[0].strongs, (Texts{"G3588", "G2316"}));
  EXPECT_EQ(m.words[0].morphology, (Texts{"T-NSM", "N-NSM"}));
  EXPECT_EQ(m.words[1].text, "");
  EXPECT_EQ(m.words[1].strongs, (Texts{"H1"}));
  EXPECT_EQ(m.strongs, (Texts{"G3588", "G2316", "H1"}));
  EXPECT_EQ(m.morphology, (Texts{"T-NSM", "N-NSM"}));
  EXPECT_EQ(m.plain_text, "ho theos and");

  // A second w closes the open word; sync elements add numbers and codes.
  const Markup sync = parse_inner(
      R"(<w lemma="G1">one <w lemma="G2">two</w><sync type="Strongs" value="G3 G4"/><sync type="MORPH" value="a b"/>)",
      true);
  ASSERT_EQ(sync.words.size(), 2u);
  EXPECT_EQ(sync.words[0].text, "one");
  EXPECT_EQ(sync.words[1].text, "two");
  EXPECT_EQ(sync.strongs, (Texts{"G1", "G2", "G3", "G4"}));
  EXPECT_EQ(sync.morphology, (Texts{"a b"}));
}

TEST(ParseInner, WordsOfJesus) {
  struct Row {
    std::string_view input;
    Texts red;
    std::string_view plain;
  };
  // The nested row gives one run, because only the outer closing tag brings the depth to 0. In the
  // last row the note's text goes to the footnote, so the run joins "a" and " b".
  const std::vector<Row> rows{
      {R"(He said, <q who="Jesus">I am</q>.)", {"I am"}, "He said, I am."},
      {R"(<q who="#JESUS">I am</q>)", {"I am"}, "I am"},
      {R"(<q who="Peter">Lord</q>)", {}, "Lord"},
      {R"(<q who="Jesus">outer <q who="Peter">inner</q> end</q>)",
       {"outer inner end"},
       "outer inner end"},
      {"<FR>Jesus wept.<Fr> Then", {"Jesus wept."}, "Jesus wept. Then"},
      {R"(<q who="Jesus">never closed)", {"never closed"}, "never closed"},
      {R"(<q who="Jesus">a<note>not red</note> b</q>)", {"a b"}, "a b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Markup m = parse_inner(row.input, true);
    EXPECT_EQ(m.red_letter, row.red);
    EXPECT_EQ(m.plain_text, row.plain);
  }
}

TEST(ParseInner, Footnotes) {
  struct Row {
    std::string_view input;
    Texts footnotes;
    std::string_view plain;
  };
  // The inner note adds its text to the outer one, giving one footnote. A self-closing note gives
  // an empty one, and a closing tag with no note open gives none.
  const std::vector<Row> rows{
      {"text<note>see <note>inner</note> here</note> after",
       {"see inner here"},
       "text after"},
      {"a<note/>b", {""}, "ab"},
      {"a<RF>gbf note<Rf>b", {"gbf note"}, "ab"},
      {"a<note>unclosed", {"unclosed"}, "a"},
      {"a</note>b", {}, "ab"},
      {R"(<note><w lemma="G1">word</w></note>)", {"word"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Markup m = parse_inner(row.input, true);
    EXPECT_EQ(m.footnotes, row.footnotes);
    EXPECT_EQ(m.plain_text, row.plain);
  }
  // Numbers inside notes are not the text's.
  const Markup inside = parse_inner(R"(<note><w lemma="G1">word</w></note>)", true);
  EXPECT_TRUE(inside.strongs.empty());
  EXPECT_TRUE(inside.words.empty());
}

TEST(ParseInner, HeadingsAndSkippedRegions) {
  struct Row {
    std::string_view input;
    Texts headings;
    std::string_view plain;
  };
  // "drawn" stands two regions deep and is left out of the heading, as is the text in CDATA. An
  // empty h2 still gives a heading, but a stray closing title or a self-closing one does not.
  const std::vector<Row> rows{
      {"<title>Psalm <hi>1</hi></title>Blessed", {"Psalm 1"}, "Blessed"},
      {"<script>alert(1)</script>kept", {}, "kept"},
      {"<title>Outer<svg>drawn</svg> end</title>", {"Outer end"}, ""},
      {"<TS>GBF title<Ts>text", {"GBF title"}, "text"},
      {"<h2></h2>x", {""}, "x"},
      {"<title>never closed", {"never closed"}, ""},
      {"</title>a<title/>b", {}, "ab"},
      {"<title>A<![CDATA[dropped]]></title>", {"A"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Markup m = parse_inner(row.input, true);
    EXPECT_EQ(m.headings, row.headings);
    EXPECT_EQ(m.plain_text, row.plain);
  }
}

TEST(ParseInner, Variants) {
  // The attribute is written subType here; it is found because names are lower-cased before the
  // lookup.
  const std::string_view text =
      R"(<seg type="x-variant" subType="x-1">A</seg><seg type="x-variant" subType="x-2">B</seg>)";
  const Markup top = parse_inner(text, true);
  EXPECT_EQ(top.plain_text, "A");
  ASSERT_EQ(top.variants.size(), 2u);
  EXPECT_EQ(top.variants[0].subtype, "x-1");
  EXPECT_EQ(top.variants[0].raw_markup, "A");
  EXPECT_EQ(top.variants[0].reading.plain_text, "A");
  EXPECT_EQ(top.variants[1].subtype, "x-2");
  EXPECT_EQ(top.variants[1].reading.plain_text, "B");

  // With top_level clear both seg elements are ordinary, so both texts are read.
  const Markup nested = parse_inner(text, false);
  EXPECT_EQ(nested.plain_text, "AB");
  EXPECT_TRUE(nested.variants.empty());

  // Inner seg elements count towards the variant's end; numbers in an
  // excluded variant stay in its reading only; an open variant runs to the end.
  const Markup deep = parse_inner(
      R"(x<seg type="x-variant" subtype="x-2"><seg>in <w lemma="G5">w</w></seg></seg>y<seg type="x-variant">open)",
      true);
  // The second variant has no subtype, so it is excluded like x-2 and "open" stays out of the
  // reading text.
  EXPECT_EQ(deep.plain_text, "xy");
  EXPECT_TRUE(deep.strongs.empty());
  ASSERT_EQ(deep.variants.size(), 2u);
  EXPECT_EQ(deep.variants[0].raw_markup, R"(<seg>in <w lemma="G5">w</w></seg>)");
  EXPECT_EQ(deep.variants[0].reading.strongs, (Texts{"G5"}));
  EXPECT_EQ(deep.variants[0].reading.plain_text, "in w");
  EXPECT_EQ(deep.variants[1].subtype, "");
  EXPECT_EQ(deep.variants[1].raw_markup, "open");
}

TEST(ParseInner, GbfCodesSeparatorsAndBrokenMarkup) {
  // The bare WT at the end adds no code, which leaves one entry in morphology.
  const Markup gbf =
      parse_inner("In the beginning<WH7225><WTN-FS> God<WG2316><WT>", true);
  EXPECT_EQ(gbf.strongs, (Texts{"H7225", "G2316"}));
  EXPECT_EQ(gbf.morphology, (Texts{"N-FS"}));
  EXPECT_EQ(gbf.plain_text, "In the beginning God");

  struct Row {
    std::string_view input;
    std::string_view plain;
  };
  // A tag, comment or CDATA section that never ends drops the rest of the text. Unmatched closing
  // w, q and seg tags change nothing, while a closing p still adds its space.
  const std::vector<Row> rows{
      {"line<br/>next", "line next"},
      {"line</p>next", "line next"},
      {"line<CM>next<CL>last", "line next last"},
      {"kept<w lemma='G1' unterminated", "kept"},
      {"a<!-- comment -->b<!-->c", "abc"},
      {"a<!-- never closed", "a"},
      {"a<![CDATA[<b>&amp;</b>]]>b", "a<b>&amp;</b>b"},
      {"a<![CDATA[never", "a"},
      {"a<?pi x?>b<!DOCTYPE x>c<>d", "abcd"},
      {R"(a<hi rend="x>y">b</hi>c)", "abc"},
      {"unmatched</w></q></seg>end", "unmatchedend"},
      {"<w>word<br/>break</w>", "word break"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(parse_inner(row.input, true).plain_text, row.plain);
  }
  // A separator is not part of the open word.
  const Markup word = parse_inner("<w>word<br/>break</w>", true);
  ASSERT_EQ(word.words.size(), 1u);
  EXPECT_EQ(word.words[0].text, "wordbreak");
}

}  // namespace
}  // namespace orvane_sword::sword_markup
