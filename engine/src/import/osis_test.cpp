/*
 * Feeds small XML documents held in strings to osis() and compares the verses, metadata, warnings
 * or error text that come back. Most of the work is in tables of cases: a row's text goes in, one
 * loop runs the import on it, and the row's name is added to each failure message. Every import
 * gets its own module, because osis() appends to the verses, the warnings and the source text it
 * finds there. The last test builds its input in a loop, to reach a nesting depth no written case
 * could show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/formats.h"
#include "import/testing_internal.h"
#include "markup/validate.h"
#include "module/module.h"

namespace import {
namespace {

using testing::describe;

// Only the start tag, whose default namespace covers the elements put after it. The malformed case
// counts on its length: 67 characters here and 24 in the verse tag put the mismatched closing name
// at column 94.
constexpr std::string_view osis_start =
    R"(<osis xmlns="http://www.bibletechnologies.net/2003/OSIS/namespace">)";

// The title and numbering set here stay unless the document gives a title that is not blank or a
// numbering that is known. A case that expects them back therefore shows that osis() left them
// alone.
module::Module fresh() {
  module::Module module;
  module.metadata = module::Metadata::make("kjv", "bible", "kjv");
  module.metadata.versification = "source:kjv";
  return module;
}

// The body inside <osis><osisText>…</osisText></osis>.
std::string document(std::string_view body, std::string_view text_attributes = "") {
  // The attributes follow the element name directly, so a text that is not empty must begin with a
  // space. Nothing is escaped: the body has to be well-formed XML for a case that should read.
  return std::string(osis_start) + "<osisText" + std::string(text_attributes) + ">" +
         std::string(body) + "</osisText></osis>";
}

// In the case across paragraphs, the verse starts inside a p, which gives the P. The second p is
// entered while that verse is open, because it holds the end marker, and so adds the line break
// before "two". The end marker stores the verse, and " gap " then finds no open verse and is
// dropped.
TEST(Osis, WalksVersesWithTheirHeadingsAndNotes) {
  const struct {
    std::string name;
    std::string body;
    // One string for each verse in the form describe() gives: reference, P when in a paragraph,
    // headings in square brackets, markup, then the notes in braces as marker, kind and body. A
    // verse without text still has the space after its reference.
    std::vector<std::string> verses;
  } cases[] = {
      {"empty container", R"(<verse osisID="Gen.1.1"/>)", {"GEN 1:1 "}},
      {"milestone",
       R"(<verse sID="Gen.1.1" osisID="Gen.1.1"/>In the beginning<verse eID="Gen.1.1"/>)",
       {"GEN 1:1 In the beginning"}},
      {"milestone across paragraphs, text between verses dropped",
       R"(<p><verse sID="a" osisID="Gen.1.1"/>one</p><p>two<verse eID="a"/> gap </p>)"
       R"(<verse osisID="Gen.1.2" sID="b"/>three<verse eID="b"/>)",
       {"GEN 1:1 P one<br/>two", "GEN 1:2 three"}},
      {"joined verses",
       R"(<verse osisID="Gen.1.1 Gen.1.2 Gen.1.3">a</verse>)",
       {"GEN 1:1-3 a"}},
      {"books and parts",
       R"(<verse osisID="1Thess.4.1">a</verse><verse osisID="Song.1.1a">b</verse>)"
       R"(<verse osisID="Prov.1.1">c</verse><verse osisID="Nah.1.1">d</verse>)",
       {"1TH 4:1 a", "SNG 1:1a b", "PRO 1:1 c", "NAM 1:1 d"}},
      {"paragraphs",
       R"(<p><verse osisID="Gen.1.1">a</verse></p><verse osisID="Gen.1.2">b</verse>)",
       {"GEN 1:1 P a", "GEN 1:2 b"}},
      {"titles before and inside verses",
       R"(<div><title>Genesis</title><chapter><title>Chapter <hi>1</hi></title>)"
       R"(<verse osisID="Gen.1.1"><title>Inside</title>a</verse></chapter></div>)",
       {"GEN 1:1 [Genesis] [Chapter <i>1</i>] [Inside] a"}},
      {"notes",
       R"(<verse osisID="Gen.1.1">a<note type="crossReference" n="a">see</note>)"
       R"(<note>plain <note n="x">inner</note></note></verse>)"
       R"(<note>outside any verse</note>)",
       {R"(GEN 1:1 a<note marker="a" kind="cross-reference"/><note marker="+" kind="footnote"/> {a|cross-reference|see} {+|footnote|plain <note marker="x" kind="footnote"/>})"}},
      {"inline elements",
       R"(<verse osisID="Gen.1.1"><hi type="bold">b</hi><hi type="small-caps">s</hi>)"
       R"(<hi type="italic">i</hi><hi type="super">u</hi><l>l</l><lb/>x<q>plain</q>)"
       R"(<q who="Jesus">red</q><transChange>t</transChange></verse>)",
       {"GEN 1:1 <b>b</b><sc>s</sc><i>i</i><i>u</i><l>l</l><br/>x"
        "plain<red>red</red>t"}},
      {"words",
       R"(<verse osisID="Gen.1.1"><w lemma="strong:G3588 strong:G2316" morph="m">a</w>)"
       R"(<w>b</w><w lemma="strong:H07225 lemma.TR:x">c</w></verse>)",
       {R"(GEN 1:1 <w strong="G3588 G2316" lemma="strong:G3588 strong:G2316" morph="m">a</w>)"
        R"(<w strong="" lemma="" morph="">b</w>)"
        R"(<w strong="H07225" lemma="strong:H07225 lemma.TR:x" morph="">c</w>)"}},
      {"foreign",
       R"(<verse osisID="Gen.1.1"><foreign xml:lang="he">a</foreign>)"
       R"(<foreign xml:lang="grc">b</foreign><foreign>c</foreign></verse>)",
       {R"(GEN 1:1 <foreign lang="he" dir="rtl">a</foreign>)"
        R"(<foreign lang="grc" dir="ltr">b</foreign><foreign lang="und" dir="ltr">c</foreign>)"}},
      {"references",
       R"(<verse osisID="Gen.1.1"><reference osisRef="Rom.8.28">r</reference>)"
       R"(<reference osisRef="Gen.1.1-Gen.1.3">range</reference>)"
       R"(<reference osisRef="Ps.0.1">zero</reference><reference>none</reference></verse>)",
       {R"(GEN 1:1 <ref target="ROM 8:28">r</ref>rangezeronone)"}},
      {"red letters across milestones, once for nested quotations",
       R"(<q who="Jesus"><verse sID="a" osisID="Mat.5.3"/>Blessed <w>are</w>)"
       R"(<q who="Jesus">poor</q><verse eID="a"/><verse sID="b" osisID="Mat.5.4"/>mourn)"
       R"(</q> after<verse eID="b"/>)",
       {R"(MAT 5:3 <red>Blessed </red><red><w strong="" lemma="" morph="">are</w></red>)"
        R"(<red><red>poor</red></red>)",
        "MAT 5:4 <red>mourn</red> after"}},
      {"an element of another namespace keeps its content",
       R"(<verse osisID="Gen.1.1"><x:hi xmlns:x="urn:other" type="bold">a</x:hi></verse>)",
       {"GEN 1:1 a"}},
      {"the header heads no verse",
       R"(<header><work osisWork="w"><title>Work</title></work></header>)"
       R"(<verse osisID="Gen.1.1">a</verse>)",
       {"GEN 1:1 a"}},
  };
  for (const auto& c : cases) {
    module::Module module = fresh();
    const auto read = osis(document(c.body), module);
    // An assertion here ends the whole test, so the cases after a failed one do not run.
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    EXPECT_EQ(describe(module.verses), c.verses) << c.name;
    for (const module::Verse& verse : module.verses) {
      // Equality with the expected string does not show that this string is markup the validator
      // accepts, so that is checked apart.
      EXPECT_TRUE(markup::validate(verse.markup)) << c.name << ": " << verse.markup;
      // A note's body is cut out of the verse's markup, where only an anchor stays, so checking
      // the verse does not reach it.
      for (const auto& note : verse.notes)
        EXPECT_TRUE(markup::validate(note.markup)) << c.name << ": " << note.markup;
    }
  }
}

// Two rows fix the order in which a reference is read: the verse comes before the chapter.
// "Gen.x.y" thus reports the verse's error, and only "Gen.x.1", whose verse can be read, gets as
// far as the chapter's.
TEST(Osis, RefusesWhatItCannotRead) {
  const struct {
    std::string name;
    // The full document rather than a body, since some rows need a root element of their own or a
    // document type ahead of it.
    std::string text;
    std::string error;
  } cases[] = {
      {"foreign osis",
       R"(<x:osis xmlns:x="urn:other"><verse osisID="Gen.1.1"/></x:osis>)",
       "Source is not an Open Scripture Information Standard document"},
      {"no verse", document("<p>text</p>"), "No source verses"},
      {"no identity", document("<verse>a</verse>"), "Verse has no identity"},
      {"blank identity", document(R"(<verse osisID=" ">a</verse>)"),
       "Verse has no identity"},
      {"cross-chapter", document(R"(<verse osisID="Gen.1.31 Gen.2.1">a</verse>)"),
       "Cross-chapter joined source verse unsupported"},
      {"unknown book", document(R"(<verse osisID="Xyz.1.1">a</verse>)"),
       "Unknown source book Xyz"},
      {"short identity", document(R"(<verse osisID="Gen.1">a</verse>)"),
       "Invalid source verse identity: Gen.1"},
      {"bad verse before bad chapter", document(R"(<verse osisID="Gen.x.y">a</verse>)"),
       "cannot parse integer from empty string"},
      {"bad chapter", document(R"(<verse osisID="Gen.x.1">a</verse>)"),
       "invalid digit found in string"},
      {"repeated identity",
       document(R"(<verse osisID="Gen.1.1">a</verse><verse osisID="Gen.1.1">b</verse>)"),
       "verse GEN 1:1 appears more than once"},
      {"document type",
       "<!DOCTYPE osis [<!ENTITY e \"x\">]>" + document(R"(<verse osisID="Gen.1.1"/>)"),
       "Document type declarations are not allowed"},
      {"malformed", std::string(osis_start) + "<verse osisID='Gen.1.1'></osis>",
       "Malformed XML (mismatched tag) at line 1, column 94"},
  };
  for (const auto& c : cases) {
    // A refused import can leave verses behind: with the repeated identity, the first GEN 1:1 is
    // already stored when the second one fails. Such a module must not be used for another case.
    module::Module module = fresh();
    const auto read = osis(c.text, module);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().text(), c.error) << c.name;
  }
}

// The rows follow the search for the numbering: the refSystem attribute, then the refSystem of the
// work named, then the name in osisRefWork itself. A work's refSystem ends the search even when it
// is unknown: "Dict.Strongs" leaves "source:kjv" in place, although the osisRefWork beside it,
// "Bible.KJV", would have given "eng".
TEST(Osis, TakesTheWorksMetadata) {
  const struct {
    std::string name;
    std::string text;
    std::string versification, title, licence, language, direction;
    // A row that leaves this out expects no warnings at all.
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"refSystem attribute",
       document(R"(<verse osisID="Gen.1.1"/>)", R"( refSystem="Bible.KJV")"), "eng",
       "kjv", std::string(module::default_licence), "und", "ltr"},
      {"unknown refSystem",
       document(R"(<verse osisID="Gen.1.1"/>)", R"( refSystem="Bible.NRSV")"),
       "source:kjv", "kjv", std::string(module::default_licence), "und", "ltr"},
      {"the work's refSystem, header title and rights, language",
       document(
           R"(<header><work osisWork="w"><title>The <hi>Work</hi></title>)"
           R"(<rights>Free</rights><refSystem>Bible.Vulg</refSystem></work></header>)"
           R"(<verse osisID="Gen.1.1"/>)",
           R"( osisRefWork="w" xml:lang="la")"),
       "vul", "The Work", "Free", "la", "ltr"},
      {"osisRefWork itself, a Hebrew text",
       document(R"(<verse osisID="Gen.1.1"/>)",
                R"( osisRefWork="Bible.Leningrad" xml:lang="he")"),
       "org", "kjv", std::string(module::default_licence), "he", "rtl"},
      {"a work's unknown refSystem stops the search; a blank title; a language subtag",
       document(
           R"(<header><work osisWork="Bible.KJV"><title> </title>)"
           R"(<refSystem>Dict.Strongs</refSystem></work></header><verse osisID="Gen.1.1"/>)",
           R"( osisRefWork="Bible.KJV" xml:lang="ar-EG")"),
       "source:kjv", "kjv", std::string(module::default_licence), "ar-EG", "rtl"},
      {"a language that is no tag",
       document(R"(<verse osisID="Gen.1.1"/>)", R"( xml:lang="en_US")"),
       "source:kjv",
       "kjv",
       std::string(module::default_licence),
       "und",
       "ltr",
       {"Source language en_US is not a language tag; language unset"}},
  };
  for (const auto& c : cases) {
    module::Module module = fresh();
    ::testing::internal::CaptureStderr();
    // Warnings are written to the error stream too, so it is captured during the import. The
    // capture ends before the first assertion, which could otherwise leave the test with the
    // capture still open.
    const auto read = osis(c.text, module);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read) << c.name << ": " << read.error().text();
    const module::Metadata& metadata = module.metadata;
    EXPECT_EQ(metadata.versification, c.versification) << c.name;
    EXPECT_EQ(metadata.title, c.title) << c.name;
    EXPECT_EQ(metadata.licence, c.licence) << c.name;
    EXPECT_EQ(metadata.language, c.language) << c.name;
    // The direction depends on the part of the language before the first hyphen, so "ar-EG" counts
    // as "ar" and gives "rtl".
    EXPECT_EQ(metadata.direction, c.direction) << c.name;
    // The leading space is there because osis() appends its text to a source that is still empty.
    EXPECT_EQ(metadata.source, " (Open Scripture Information Standard)") << c.name;
    EXPECT_EQ(module.warnings, c.warnings) << c.name;
  }
}

// The heading stands before its verse, so the bad number "x1" is held until PSA 3:1 takes the
// heading, and is reported there. After that "y2" is left out without a warning, as only the first
// such number is named. Chapter 0 has no such limit: both of its verses warn.
TEST(Osis, WarnsOfChapterZeroAndStrongsNumbersLeftOut) {
  module::Module module = fresh();
  ::testing::internal::CaptureStderr();
  const auto read = osis(
      document(R"(<verse osisID="Ps.0.1">title</verse>)"
               R"(<title><w lemma="strong:x1">h</w></title>)"
               R"(<verse osisID="Ps.3.1"><w lemma="strong:G1 strong:y2">a</w></verse>)"
               R"(<verse osisID="Ps.0.2">more</verse>)"),
      module);
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(read) << read.error().text();
  // The refused numbers are missing from the strong attribute only; lemma keeps the source's text
  // whole.
  EXPECT_EQ(describe(module.verses),
            (std::vector<std::string>{
                R"(PSA 3:1 [<w strong="" lemma="strong:x1" morph="">h</w>] )"
                R"(<w strong="G1" lemma="strong:G1 strong:y2" morph="">a</w>)"}));
  const std::vector<std::string> warnings = {
      "Source chapter 0 in PSA is not scripture; chapter 0 skipped",
      "Strong's numbers that are not G or H and digits were left out of the words, the "
      "first \"x1\" at PSA 3:1",
      "Source chapter 0 in PSA is not scripture; chapter 0 skipped",
  };
  EXPECT_EQ(module.warnings, warnings);
  // Each warning is one line on the error stream, in the order of the module's list.
  EXPECT_EQ(written, warnings[0] + "\n" + warnings[1] + "\n" + warnings[2] + "\n");
}

// The div elements load the outer walk and the climb that marks a verse's ancestors, while the hi
// elements load the markup writer's own stack of open elements. Recursion in one of these could
// exhaust the call stack and end the whole test program, not just fail a check.
TEST(Osis, ReadsADeepDocumentWithoutRecursion) {
  constexpr int depth = 200000;
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<div>";
  body += R"(<verse osisID="Gen.1.1">)";
  for (int i = 0; i < depth; ++i) body += "<hi>";
  body += "deep";
  for (int i = 0; i < depth; ++i) body += "</hi>";
  body += "<note>n</note></verse>";
  for (int i = 0; i < depth; ++i) body += "</div>";
  module::Module module = fresh();
  const auto read = osis(document(body), module);
  ASSERT_TRUE(read) << read.error().text();
  // Must stop the test on failure, because the lines below read the first verse.
  ASSERT_EQ(module.verses.size(), 1u);
  const std::string& markup = module.verses[0].markup;
  // A hi without a type becomes an i element. With 200000 pairs of 7 characters the markup is
  // about 1.4 million long, so only its start and the inner text are looked at.
  EXPECT_TRUE(markup.starts_with("<i><i>"));
  EXPECT_NE(markup.find("deep"), std::string::npos);
  // The note follows the deep hi elements, so finding it shows that the walk went on after their
  // subtree.
  EXPECT_EQ(module.verses[0].notes.size(), 1u);
}

}  // namespace
}  // namespace import
