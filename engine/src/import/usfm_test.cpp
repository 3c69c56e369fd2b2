/*
 * Checks the USFM reader at two levels: usfm_inline, which turns the markers inside one stretch of
 * text into markup and notes, and usfm, which cuts a whole book into verses and headings and adds
 * them to a module. The tables pair source text with exact results or error texts. Verses and
 * notes are compared as the strings that describe() makes of them, where a line feed shows as "/"
 * and a paragraph start as "P". The last test feeds in random mixes of markers and checks that
 * whatever is accepted passes markup::validate.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "import/formats.h"
#include "import/testing_internal.h"
#include "markup/validate.h"
#include "module/module.h"

namespace import {
namespace {

using testing::describe;

TEST(UsfmInline, TurnsMarkersIntoStoredMarkup) {
  // In "\bd a \it b\bd* c" the open list holds b and i; \bd* finds b one place in from the end, so
  // keep is 2 - 1 - 1 = 0 and both are closed, i first. In the \f case with two spaces the marker
  // takes one of them; as there is no second word, the whole content, with the other space in
  // front, is the body.
  const struct {
    std::string text;
    std::string markup;
    std::vector<std::string> notes = {};
  } cases[] = {
      {"\\wj Truly\\wj*", "<red>Truly</red>"},
      {"\\bd \\it both\\it*\\bd*", "<b><i>both</i></b>"},
      {"\\bd open", "<b>open</b>"},
      {"\\add a \\+bd b\\+bd* c\\add*", "<i>a <b>b</b> c</i>"},
      // A closing marker closes what was opened inside its element too.
      {"\\bd a \\it b\\bd* c", "<b>a <i>b</i></b> c"},
      {"a\\nd* b", "a b"},
      {"\\sc Lord\\sc* \\nd God\\nd* \\qt q\\qt*", "<sc>Lord</sc> <sc>God</sc> <i>q</i>"},
      {"\\wg logos\\wg* \\wh dabar\\wh*",
       "<foreign lang=\"el\" dir=\"ltr\">logos</foreign> "
       "<foreign lang=\"he\" dir=\"rtl\">dabar</foreign>"},
      {"a\\q1 b\\p c\\b\\m d\\q2* e", "a<l/>b<p/>c<p/><p/>d<l/> e"},
      {"\\zz x\\zz* \\li y", "x y"},
      {"a < b & \"c\" 'd'", "a &lt; b &amp; &quot;c&quot; 'd'"},
      {"God\\f + \\fr 1:1 \\ft A note.\\f* created",
       "God<note marker=\"+\" kind=\"footnote\"/> created",
       {"+|footnote|1:1 A note."}},
      {"\\x - \\xo 1:1 \\xt Rom 8:1\\x*",
       "<note marker=\"-\" kind=\"cross-reference\"/>",
       {"-|cross-reference|1:1 Rom 8:1"}},
      {"\\fe a end note\\fe*",
       "<note marker=\"a\" kind=\"footnote\"/>",
       {"a|footnote|end note"}},
      // Without a caller the note is "+": a first word that is a marker is
      // no caller.
      {"\\f \\ft note\\f*",
       "<note marker=\"+\" kind=\"footnote\"/>",
       {"+|footnote|note"}},
      {"\\f note\\f*", "<note marker=\"+\" kind=\"footnote\"/>", {"+|footnote|note"}},
      {"\\f  note\\f*", "<note marker=\"+\" kind=\"footnote\"/>", {"+|footnote| note"}},
      {"\\f & x\\f*", "<note marker=\"&amp;\" kind=\"footnote\"/>", {"&|footnote|x"}},
      {"\\f + see \\w x|strong=\"G1\"\\w*\\f*",
       "<note marker=\"+\" kind=\"footnote\"/>",
       {"+|footnote|see <w strong=\"G1\">x</w>"}},
      {"\\w gracious|strong=\"H2603\" lemma=\"x\"\\w*",
       "<w strong=\"H2603\" lemma=\"x\">gracious</w>"},
      {"\\w word\\w*", "<w>word</w>"},
      {"\\w a|strong=\"strong:H1  H2\"\\w*", "<w strong=\"H1 H2\">a</w>"},
      {"\\w a|x-morph=\"He,Ncmpa\" other=\"1\"\\w*", "<w morph=\"He,Ncmpa\">a</w>"},
      {"\\w a|bare\\w*", "<w>a</w>"},
      // Only the first attribute of a name: a second would be ill-formed.
      {"\\w a|strong=\"H1\" x-strong=\"H2\"\\w*", "<w strong=\"H1\">a</w>"},
      {"\\w a|lemma=\"<&>\"\\w*", "<w lemma=\"&lt;&amp;&gt;\">a</w>"},
      // Numbers other than G or H and digits are left out; g and h are
      // written in capitals.
      {"\\w b|strong=\"b:H7225 h0430 H0871a g26\"\\w*", "<w strong=\"H0430 G26\">b</w>"},
      {"\\w b|strong=\"b:H7225\"\\w*", "<w>b</w>"},
      {"\\w \\bd bold\\bd*|strong=\"G2\"\\w*", "<w strong=\"G2\"><b>bold</b></w>"},
      {"\\fig A picture|src=\"a.jpg\" size=\"col\"\\fig* after", "A picture after"},
  };
  for (const auto& c : cases) {
    const auto converted = usfm_inline(c.text);
    ASSERT_TRUE(converted) << c.text << ": " << converted.error().text();
    EXPECT_EQ(converted->markup, c.markup) << c.text;
    std::vector<std::string> notes;
    for (const markup::Note& note : converted->notes) notes.push_back(describe(note));
    EXPECT_EQ(notes, c.notes) << c.text;
    EXPECT_TRUE(markup::validate(converted->markup)) << c.text;
    for (const markup::Note& note : converted->notes)
      EXPECT_TRUE(markup::validate(note.markup)) << c.text;
  }
}

TEST(UsfmInline, RefusesUnclosedAndNestedNotes) {
  // A \w ends at the first \w* after it; nested ones are not counted. So "\w a \w b\w* c\w*" gives
  // the outer word the content "a \w b", and the inner \w, read on its own, has no closing marker.
  // The nested note fails differently: the \x inside the \f does close, and the body then has a
  // note of its own.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"\\f + text", "Unclosed source marker"},
      {"\\w word", "Unclosed source marker"},
      {"\\fig picture", "Unclosed source marker"},
      {"\\w a \\w b\\w* c\\w*", "Unclosed source marker"},
      {"\\f + a \\x - b\\x*\\f*", "Nested source notes are unsupported"},
  };
  for (const auto& c : cases) {
    const auto converted = usfm_inline(c.text);
    ASSERT_FALSE(converted) << c.text;
    EXPECT_EQ(converted.error().text(), c.error) << c.text;
  }
}

TEST(UsfmInline, ReportsTheFirstStrongNumberLeftOut) {
  // Has to start empty: strong_value stores an item only while the string is empty, so b:H2 stays
  // and the later H3x does not replace it.
  std::string dropped;
  ASSERT_TRUE(
      usfm_inline("\\w a|strong=\"H1 b:H2\"\\w* \\w c|strong=\"H3x\"\\w*", &dropped));
  EXPECT_EQ(dropped, "b:H2");
}

TEST(Usfm, ReadsVersesHeadingsParagraphsAndNotes) {
  // usfm ends each kept line with a line feed, so a last line without one still reads "a/". A \p
  // between verses counts twice: it stays as a p element in verse 5 and marks verse 6 as a
  // paragraph. The \q1 before \v 1 belongs to no verse and is lost. A heading's notes are appended
  // after the verse's own, so m comes before n though the heading stands first.
  const struct {
    std::string name;
    std::string text;
    std::vector<std::string> verses;
  } cases[] = {
      {"plain",
       "\\id GEN\n\\c 1\n\\v 1 In the beginning\n\\v 2 The earth\n",
       {"GEN 1:1 In the beginning/", "GEN 1:2 The earth/"}},
      {"no line feed at the end", "\\id GEN\n\\c 1\n\\v 1 a", {"GEN 1:1 a/"}},
      {"ranges and parts",
       "\\id GEN\n\\c 1\n\\v 3-4 text\n\\v 5a more\n\\v 5b rest\n",
       {"GEN 1:3-4 text/", "GEN 1:5a more/", "GEN 1:5b rest/"}},
      {"paragraphs",
       "\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 5 b\n\\p\n\\v 6 c\n\\c 2\n\\p   \n\\v 1 d\n",
       {"GEN 1:1 P a/", "GEN 1:5 b/<p/>/", "GEN 1:6 P c/", "GEN 2:1 P d/"}},
      {"headings",
       "\\id GEN\n\\c 1\n\\s1 The Creation\n\\p\n\\v 1 a\n\\v 2 b\n\\s1 Light\n\\v 3 c\n",
       {"GEN 1:1 P [The Creation] a/", "GEN 1:2 b/", "GEN 1:3 [Light] c/"}},
      // Every heading line leaves the verse text, whatever its level.
      {"other heading levels",
       "\\id GEN\n\\c 1\n\\v 1 a\n\\s4 Sub\n\\ms2 Part\n\\v 2 b\n",
       {"GEN 1:1 a/", "GEN 1:2 [Sub] [Part] b/"}},
      {"parallel references and descriptions",
       "\\id PSA\n\\c 3\n\\d A Psalm of David.\n\\r (2 Sam 15)\n\\v 1 Lord\n",
       {"PSA 3:1 [A Psalm of David.] [(2 Sam 15)] Lord/"}},
      // A marker with no text on its line is no heading.
      {"bare heading marker",
       "\\id MRK\n\\s5\n\\c 1\n\\p\n\\v 1 x\n\\s5 \n\\v 2 y\n",
       {"MRK 1:1 P x/", "MRK 1:2 y/"}},
      {"heading after the last verse",
       "\\id GEN\n\\c 1\n\\v 1 a\n\\s1 End\n",
       {"GEN 1:1 a/"}},
      {"heading with a note",
       "\\id GEN\n\\c 1\n\\s1 Title\\f + n\\f*\n\\v 1 a\\f + m\\f*\n",
       {"GEN 1:1 [Title<note marker=\"+\" kind=\"footnote\"/>] a<note marker=\"+\" "
        "kind=\"footnote\"/>/ {+|footnote|m} {+|footnote|n}"}},
      {"text before the first verse",
       "\\id GEN\n\\c 1\nstray\n\\v 1 a\n",
       {"GEN 1:1 a/"}},
      {"crlf",
       "\\id GEN\r\n\\c 1\r\n\\s1 Light\r\n\\p\r\n\\v 1 a\r\nb\r\n\\v 2 c\r\n",
       {"GEN 1:1 P [Light] a/b/", "GEN 1:2 c/"}},
      {"poetry",
       "\\id PSA\n\\c 1\n\\q1\n\\v 1 Blessed\n\\q2 is the man\n",
       {"PSA 1:1 Blessed/<l/>is the man/"}},
      {"no chapters or verses", "\\id GEN\n\\h Genesis\n\\mt1 Genesis\n", {}},
  };
  for (const auto& c : cases) {
    module::Module module;
    const auto read = usfm(c.text, module);
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    EXPECT_EQ(describe(module.verses), c.verses) << c.name;
    // With no \c or \v in the text, usfm returns success before it reaches add_book, so the \h
    // line alone adds no book.
    EXPECT_EQ(module.books.size(), c.verses.empty() ? 0u : 1u) << c.name;
  }
}

TEST(Usfm, NamesTheBookByItsHeaderLineOrItsCode) {
  // The name is the trimmed rest of the first line that begins with "\h "; without one
  // reference::name supplies it, and for XYZ that is the code itself. \ide is not taken for \id
  // because the pattern wants white space right after \id; as that may be a line feed, LEV is
  // found on the next line.
  const struct {
    std::string text;
    std::string code;
    std::string name;
  } cases[] = {
      {"\\id GEN World English Bible\n\\h  Bereshit \n\\c 1\n\\v 1 a\n", "GEN",
       "Bereshit"},
      {"\\id GEN\r\n\\h Genesis\r\n\\c 1\n\\v 1 a\n", "GEN", "Genesis"},
      {"\\id EXO\n\\c 1\n\\v 1 a\n", "EXO", "Exodus"},
      {"\\id XYZ\n\\c 1\n\\v 1 a\n", "XYZ", "XYZ"},
      // The code may stand on the next line.
      {"\\ide UTF-8\n\\id\nLEV\n\\c 1\n\\v 1 a\n", "LEV", "Leviticus"},
  };
  for (const auto& c : cases) {
    module::Module module;
    ASSERT_TRUE(usfm(c.text, module)) << c.text;
    ASSERT_EQ(module.books.size(), 1u) << c.text;
    EXPECT_EQ(module.books[0].code, c.code) << c.text;
    EXPECT_EQ(module.books[0].name, c.name) << c.text;
    EXPECT_EQ(module.verses.at(0).reference.book, c.code) << c.text;
  }
}

TEST(Usfm, RefusesWhatCannotBeRead) {
  // Chapter 0 stands for "no chapter yet", so \c 0 fails like a missing \c. The marker pattern
  // lets a letter follow the number, so 2a reaches parse_u32 and is refused there. A verse's text
  // stops at the next \v, which leaves a note begun in verse 1 and closed in verse 2 open. In the
  // \s1 case the error comes from the heading loop, after the verse has gone into the module: a
  // failed read can leave the module partly filled.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"\\id gen\n\\c 1\n\\v 1 a\n", "Missing book identity"},
      {"\\c 1\n\\v 1 a\n", "Missing book identity"},
      {"\\id GEN\n\\v 1 a\n\\c 1\n", "Verse precedes chapter"},
      {"\\id GEN\n\\c 0\n\\v 1 a\n", "Verse precedes chapter"},
      {"\\id GEN\n\\c 2a\n\\v 1 a\n", "invalid digit found in string"},
      {"\\id GEN\n\\c 99999999999\n\\v 1 a\n", "number too large to fit in target type"},
      {"\\id GEN\n\\c 1\n\\v 99999999999 a\n", "number too large to fit in target type"},
      {"\\id GEN\n\\c 1\n\\v 1 a\\f + b\n\\v 2 c\\f*\n", "Unclosed source marker"},
      {"\\id GEN\n\\c 1\n\\s1 Bad \\w x\n\\v 1 a\n", "Unclosed source marker"},
  };
  for (const auto& c : cases) {
    module::Module module;
    const auto read = usfm(c.text, module);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
}

TEST(Usfm, WarnsOnceAboutStrongNumbersLeftOut) {
  // Both books go into one module. Each usfm call starts with an empty dropped string of its own,
  // so holding back the second warning falls to warn_dropped_strong, which is given the module.
  module::Module module;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(usfm("\\id GEN\n\\c 1\n\\v 1 \\w In|strong=\"b:H7225\"\\w*\n", module));
  ASSERT_TRUE(usfm("\\id EXO\n\\c 1\n\\v 1 \\w These|strong=\"H0871a\"\\w*\n", module));
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(module.warnings.size(), 1u);
  EXPECT_EQ(module.warnings[0],
            "Strong's numbers that are not G or H and digits were left out of the words, "
            "the first \"b:H7225\" at GEN 1:1");
  EXPECT_EQ(written, module.warnings[0] + "\n");
  EXPECT_EQ(module.verses[0].markup, "<w>In</w>\n");
}

// Every book file of a folder adds to the same module.
TEST(Usfm, AddsToTheModuleItIsGiven) {
  module::Module module;
  ASSERT_TRUE(usfm("\\id GEN\n\\c 1\n\\v 1 a\n", module));
  // usfm records its verses as indexes into module.verses, counted from the size it finds, so a
  // second book's headings reach their own verses behind those of the first.
  ASSERT_TRUE(usfm("\\id EXO\n\\h Shemot\n\\c 1\n\\v 1 b\n", module));
  ASSERT_EQ(module.books.size(), 2u);
  EXPECT_EQ(module.books[1].name, "Shemot");
  EXPECT_EQ(describe(module.verses),
            (std::vector<std::string>{"GEN 1:1 a/", "EXO 1:1 b/"}));
}

// Whatever markers a book mixes, what is read is stored markup: a module
// that the reader accepts must never be refused when it is written.
TEST(Usfm, WhatItReadsIsAlwaysStoredMarkup) {
  // Openers, closers and attributes are separate pieces, so a mix can leave a marker open, close
  // one that was never opened or cut a word off at a new verse. A lone backslash joins what
  // follows: before "a" it makes the marker \a.
  const std::vector<std::string> pieces = {
      "\\f ",    "\\f*",   "\\fe ",
      "\\fe*",   "\\x ",   "\\x*",
      "\\w ",    "\\w*",   "|strong=\"H1 g2 b:H3\" x-morph=\"<&>\"",
      "\\bd ",   "\\bd*",  "\\it*",
      "\\+wj ",  "\\+wj*", "\\wh ",
      "\\fig ",  "\\fig*", "|src=\"a\"",
      "\\q1 ",   "\\p",    "\\v 2 ",
      "\\c 2\n", "\\s1 ",  "\\ms2 ",
      "\n",      "\r\n",   " ",
      "a",       "<",      "&",
      "\"",      "\u00E9", "\\",
      "+ ",      "\\zz ",  "\\nd*",
      "\x01",    "\uFFFF"};
  // The fixed seed repeats the same texts on each run with the same standard library. The standard
  // does not fix how the distributions map the numbers, so another library may build other texts.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int read = 0;
  ::testing::internal::CaptureStderr();  // the warnings of the rounds
  for (int round = 0; round < 3000; ++round) {
    std::string text = "\\id GEN\n\\c 1\n\\v 1 ";
    for (int i = length(random); i > 0; --i) text += pieces[piece(random)];
    module::Module module;
    if (!usfm(text, module)) continue;
    ++read;
    for (const module::Verse& verse : module.verses) {
      EXPECT_TRUE(markup::validate(verse.markup)) << text;
      for (const std::string& heading : verse.headings)
        EXPECT_TRUE(markup::validate(heading)) << text;
      for (const markup::Note& note : verse.notes)
        EXPECT_TRUE(markup::validate(note.markup)) << text;
    }
  }
  ::testing::internal::GetCapturedStderr();
  // Refused rounds are skipped above, so without this floor the test would pass even if usfm
  // refused all 3000 and nothing was validated.
  EXPECT_GT(read, 500);
}

}  // namespace
}  // namespace import
