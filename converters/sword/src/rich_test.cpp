// The conversion of SWORD record markup into stored markup.
#include "rich.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/validate.h"

namespace orvane_sword::rich {
namespace {

using markup::Note;

// Rows are filled by position, so the field order matters. A field left out is still checked: such
// a row expects no notes, no headings and no paragraph start.
struct Row {
  std::string input;
  std::string markup;
  std::vector<Note> notes = {};
  std::vector<std::string> headings = {};
  bool paragraph = false;
};

// Covers the common kind only; rows with a cross-reference build their Note in place.
Note footnote(std::string marker, std::string body) {
  return Note{std::move(marker), "footnote", std::move(body)};
}

// Compares the conversion of each row field by field, so that a failure shows which part differs.
void check(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Converted converted = convert(row.input);
    EXPECT_EQ(converted.markup, row.markup);
    EXPECT_EQ(converted.notes, row.notes);
    EXPECT_EQ(converted.headings, row.headings);
    EXPECT_EQ(converted.paragraph, row.paragraph);
    // Guards against an expected string that is itself badly formed: the comparison above would
    // accept it, the validator would not.
    EXPECT_TRUE(markup::validate(converted.markup)) << converted.markup;
  }
}

// A "<" followed by a space is text, but one followed by a letter starts a tag, and if that tag
// never ends the record stops there: "a<b" gives "a". A ">" inside a quoted attribute does not end
// the tag. An unknown entity stays as text with its ampersand escaped, and the characters U+0001
// and U+FFFE each become a space.
TEST(RichConvert, TextEntitiesCommentsAndCdata) {
  check({
      {"a < b", "a &lt; b"},
      {"a&amp;b&quot;", "a&amp;b&quot;"},
      {"x &nbsp;&#x3B1;&mdash;&bogus; & y", "x  \u03B1\u2014&amp;bogus; &amp; y"},
      {"a<!-- c -->b<![CDATA[<&>]]>", "ab&lt;&amp;&gt;"},
      {"a<!-->b", "ab"},
      {"a<b", "a"},
      {"a<!-- b", "a"},
      {"a<![CDATA[b", "a"},
      {"<w lemma='a>b'>x</w>y", "<w lemma=\"a&gt;b\">x</w>y"},
      {"a<w lemma='unclosed>b", "a"},
      {"<>< >x<!doctype y><?pi z?>", "&lt; &gt;x"},
      {"\x01x\t\xEF\xBF\xBE", " x\t "},
  });
}

// A closing tag also closes whatever was opened inside its element. In the second row the end of b
// closes i as well, so "y" is plain and the later end of i is stray; the i is not opened again.
TEST(RichConvert, NestingIsRepaired) {
  check({
      {"<b>bold", "<b>bold</b>"},
      {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
      {"x</i>y", "xy"},
      {"<B>x</B><EM>y</EM><Strong>z</Strong>", "<b>x</b><i>y</i><b>z</b>"},
      {"<b/>", "<b></b>"},
      {"<unknown a=\"1\">kept</unknown>", "kept"},
      {"</>x<//b>y", "xy"},
  });
}

// Attribute values are matched by case in places: hi with "Bold" and foreign with "RTL" lose their
// effect, while the text stays. A quotation by another speaker writes no element but still has to
// be matched with its own end tag, or that tag would close the b around it. Strong's numbers lose
// leading zeros, H0430 becoming H430, while the lemma attribute keeps its source form. A reference
// whose target cannot be read leaves only its text.
TEST(RichConvert, ElementTable) {
  check({
      {"<hi type=\"bold\">B</hi><hi rend=\"italic\">I</hi><hi type=\"Bold\">N</hi>",
       "<b>B</b><i>I</i>N"},
      {"<hi rend=\"small-caps\">a</hi><hi "
       "type=\"smallcaps\">b</hi><divineName>Lord</divineName>"
       "<small>c</small>",
       "<sc>a</sc><sc>b</sc><sc>Lord</sc><sc>c</sc>"},
      {"<transChange type=\"added\">was</transChange> <transChange "
       "type=\"tenseChange\">is</transChange>",
       "<i>was</i> is"},
      {"<q who=\"#jesus\">w</q>", "<red>w</red>"},
      {"<q who=\"Jesus\" marker=\"\">w</q>", "<red>w</red>"},
      {"<b><q who=\"Peter\">w</b>x</q>y", "<b>w</b>xy"},
      {"<b><q who=\"Peter\">w</q>x</b>", "<b>wx</b>"},
      {"<q sID=\"q1\" who=\"Jesus\"/>said<q eID=\"q1\"/> on", "<red>said</red> on"},
      {"<lb/>", "<br/>"},
      {"<br>a<BR/>", "<br/>a<br/>"},
      {"<w lemma=\"strong:G3588 strong:G2316\" morph=\"T-NSM\">x</w>",
       "<w strong=\"G3588 G2316\" morph=\"T-NSM\" lemma=\"strong:G3588 "
       "strong:G2316\">x</w>"},
      {"<w lemma=\"lemma.TR:x\">x</w><w>y</w>", "<w lemma=\"lemma.TR:x\">x</w><w>y</w>"},
      {"<w lemma=\"strong:H0430\"/>God",
       "<w strong=\"H430\" lemma=\"strong:H0430\"></w>God"},
      {"<foreign xml:lang=\"he\" dir=\"rtl\">x</foreign>",
       "<foreign lang=\"he\" dir=\"rtl\">x</foreign>"},
      {"<foreign xml:lang=\"he\" dir=\"RTL\">x</foreign>",
       "<foreign lang=\"he\">x</foreign>"},
      {"<reference osisRef=\"Gen.1.1-Gen.1.3\">see</reference>",
       "<ref target=\"GEN 1:1-3\">see</ref>"},
      {"<reference osisRef=\"Gen.1.3-Gen.1.1\">see</reference>", "see"},
      {"<scripRef passage=\"Ps 23:1\">Psalm</scripRef>",
       "<ref target=\"PSA 23:1\">Psalm</ref>"},
      {"<ref osisRef=\"Gen.0.1\">odd</ref>", "odd"},
      {"<FI>added<Fi>", "<i>added</i>"},
      {"<FB>b<Fb>", "<b>b</b>"},
      {"<FR>words<Fr>", "<red>words</red>"},
  });
}

// Block elements put a space on either side, so words of neighbouring blocks do not run together.
// The paragraph flag is separate from the markup: a milestone sets it and writes nothing, CL
// writes a break without setting it, and a paragraph inside a note leaves it false. In the row
// with nested div elements the first closing tag ends the paragraph, so "c" lands outside it.
TEST(RichConvert, ParagraphsLinesAndBlocks) {
  check({
      {"<p>x</p>", " <p>x</p> ", {}, {}, true},
      {"<milestone type=\"x-p\"/>x", "x", {}, {}, true},
      {"<CM>", " <br/>", {}, {}, true},
      {"a<CL>b", "a <br/>b"},
      {"<l sID=\"a\"/>x<l eID=\"a\"/>", " <l>x</l> "},
      {"<div type=\"paragraph\">a<div>b</div>c</div>", " <p>a b</p> c ", {}, {}, true},
      {"<div type=\"x-p\" sID=\"g1\"/>x", " x"},
      {"<lg><l>a</l><l>b</l></lg>", "  <l>a</l>  <l>b</l>  "},
      {"<note><p>x</p></note>",
       "<note marker=\"1\" kind=\"footnote\"/>",
       {footnote("1", " <p>x</p> ")}},
  });
}

// Notes and headings do not nest in themselves: an inner note joins the outer one, giving "yz",
// and an inner title does the same, giving "abc". They do nest in each other: a note in a title
// leaves its anchor in the heading, while a title in a note is lifted out, leaving "nm". The text
// of a cross-reference note becomes a ref only when it reads as a reference and has none yet.
// Whatever is open at the end is closed and kept.
TEST(RichConvert, NotesAndHeadings) {
  check({
      {"a<note>x</note>b<note>y<note>z</note></note>c",
       "a<note marker=\"1\" kind=\"footnote\"/>b<note marker=\"2\" kind=\"footnote\"/>c",
       {footnote("1", "x"), footnote("2", "yz")}},
      {"<note type=\"crossReference\">Gen.1.1</note>",
       "<note marker=\"1\" kind=\"cross-reference\"/>",
       {Note{"1", "cross-reference", "<ref target=\"GEN 1:1\">Gen.1.1</ref>"}}},
      {"<note type=\"crossReference\"><reference osisRef=\"Gen.1.2\">v. "
       "2</reference></note>",
       "<note marker=\"1\" kind=\"cross-reference\"/>",
       {Note{"1", "cross-reference", "<ref target=\"GEN 1:2\">v. 2</ref>"}}},
      {"<note type=\"crossReference\">see above</note>",
       "<note marker=\"1\" kind=\"cross-reference\"/>",
       {Note{"1", "cross-reference", "see above"}}},
      {"<b>x<note>y<i>z</note>w</b>",
       "<b>x<note marker=\"1\" kind=\"footnote\"/>w</b>",
       {footnote("1", "y<i>z</i>")}},
      {"a<note>b", "a<note marker=\"1\" kind=\"footnote\"/>", {footnote("1", "b")}},
      {"<note/>", "<note marker=\"1\" kind=\"footnote\"/>", {footnote("1", "")}},
      {"<RF>a note<Rf>",
       "<note marker=\"1\" kind=\"footnote\"/>",
       {footnote("1", "a note")}},
      {"x</note>y<Rf>", "xy"},
      {"<title>Psalm 1</title>Blessed", "Blessed", {}, {"Psalm 1"}},
      {"<TS>Psalm 1<Ts>Blessed", "Blessed", {}, {"Psalm 1"}},
      {"<h1>A</h1><head>B</head><title/>", "", {}, {"A", "B", ""}},
      {"<title>a<title>b</title>c</title>d", "d", {}, {"abc"}},
      {"<title>T<note>n</note></title>x",
       "x",
       {footnote("1", "n")},
       {"T<note marker=\"1\" kind=\"footnote\"/>"}},
      {"<note>n<title>T</title>m</note>x",
       "<note marker=\"1\" kind=\"footnote\"/>x",
       {footnote("1", "nm")},
       {"T"}},
      {"<note><p>x</p></note><title><p>y</p></title>",
       "<note marker=\"1\" kind=\"footnote\"/>",
       {footnote("1", " <p>x</p> ")},
       {" <p>y</p> "}},
      {"<RF><title>t</title>",
       "<note marker=\"1\" kind=\"footnote\"/>",
       {footnote("1", "")},
       {"t"}},
  });
}

// An annotation goes to the last word before it, past spaces, closing tags, notes and headings. A
// no-break space or a line break ends the word, so only "b" or "cd" is wrapped. Further numbers
// join the same element, as in "H1 H2", but an existing morph is not replaced. With no word before
// it, the annotation becomes an empty w element. A w that is empty in the source is passed over,
// so the number reaches the "x" before it.
TEST(RichConvert, WordAnnotations) {
  check({
      {"In the beginning<WH7225> God<WH0430><WTN-NSM>",
       "In the <w strong=\"H7225\">beginning</w> <w strong=\"H430\" "
       "morph=\"N-NSM\">God</w>"},
      {"<WH0430>", "<w strong=\"H430\"/>"},
      {"<b><WH0430></b>", "<b><w strong=\"H430\"/></b>"},
      {"<w lemma=\"strong:H1\">word</w><WH2><WTx>",
       "<w strong=\"H1 H2\" lemma=\"strong:H1\" morph=\"x\">word</w>"},
      {"one two  <WG26>", "one <w strong=\"G26\">two</w>  "},
      {"a\u00A0b<WG1>", "a\u00A0<w strong=\"G1\">b</w>"},
      {"<b>bold</b> <WG1>", "<b><w strong=\"G1\">bold</w></b> "},
      {"x<note>n</note><WG1>",
       "<w strong=\"G1\">x</w><note marker=\"1\" kind=\"footnote\"/>",
       {footnote("1", "n")}},
      {"a&amp;b<WG1>", "<w strong=\"G1\">a&amp;b</w>"},
      {"ab<title>T</title>cd<WG1>", "<w strong=\"G1\">abcd</w>", {}, {"T"}},
      {"ab<br/>cd<WG1>", "ab<br/><w strong=\"G1\">cd</w>"},
      {"word<WHx><WT><WG>", "word"},
      {"word<sync type=\"Strongs\" value=\"G26 bad H3\"/><sync type=\"morph\" "
       "value=\"N\"/>",
       "<w strong=\"G26 H3\" morph=\"N\">word</w>"},
      {"word<sync type=\"lemma\" value=\"x\"/>", "word"},
      {"word</WG26>", "<w strong=\"G26\">word</w>"},
      {"<w morph=\"a\tb\">x</w><WTc>", "<w morph=\"a\tb\">x</w>"},
      {"<w lemma=\"strong:G1\">x</w> y<WG2>",
       "<w strong=\"G1\" lemma=\"strong:G1\">x</w> <w strong=\"G2\">y</w>"},
      {"<w lemma=\"strong:G1\"><b>x</b></w><WG2>",
       "<w strong=\"G1 G2\" lemma=\"strong:G1\"><b>x</b></w>"},
      {"<w lemma=\"strong:G1\">x<w lemma=\"strong:G2\"></w></w><WG3>",
       "<w strong=\"G1 G3\" lemma=\"strong:G1\">x<w strong=\"G2\" "
       "lemma=\"strong:G2\"></w></w>"},
      {"x<w lemma=\"strong:G1\"/><WG2>",
       "<w strong=\"G2\">x</w><w strong=\"G1\" lemma=\"strong:G1\"></w>"},
  });
}

// Here the content goes too, unlike with unknown tags, whose text is kept. Elements of the same
// name are counted while skipping: with a seg inside a seg, the first end tag must not end the
// skipping, or "c" would appear. A self-closing element has no content, so nothing after it is
// lost. Of the variants, only the one marked "x-1" keeps its text.
TEST(RichConvert, VariantsAndDroppedElements) {
  check({
      {"<seg type=\"x-variant\" subtype=\"x-2\">alt</seg>kept", "kept"},
      {"<seg type=\"x-variant\" subtype=\"x-1\">alt</seg>kept", "altkept"},
      {"<seg type=\"x-variant\">a<seg>b</seg>c</seg>d", "d"},
      {"<seg type=\"x-variant\" subtype=\"x-2\"/>kept", "kept"},
      {"<script>x</script>y", "y"},
      {"<svg/>y", "y"},
      {"</svg>y", "y"},
      {"<svg><g><svg>x</svg>y</svg>z", "z"},
      {"<style>p{}</style><b>x", "<b>x</b>"},
  });
}

// Thousands of Strong's annotations, each attached to its own word (the
// benchmark times such a record).
TEST(RichConvert, ManyAnnotations) {
  std::string input;
  std::string expected;
  // Counting from 1 gives numbers without leading zeros, so each must come back exactly as
  // written. The first step adds an element with strong "H1" and morph "N" around "word".
  for (int i = 0; i < 10'000; ++i) {
    input += "word<WH" + std::to_string(i + 1) + "><WTN> ";
    expected += "<w strong=\"H" + std::to_string(i + 1) + "\" morph=\"N\">word</w> ";
  }
  // Every word is the same and only the numbers differ, so an annotation attached to the wrong
  // word shows up in this one comparison.
  EXPECT_EQ(convert(input).markup, expected);
}

}  // namespace
}  // namespace orvane_sword::rich
