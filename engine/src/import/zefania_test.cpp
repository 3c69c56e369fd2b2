/*
 * Feeds small XML documents, built as strings, to the Zefania reader and compares the module, the
 * warnings or the error text that comes back. Two groups need no file: they call the sniffing and
 * declared-encoding functions on bytes directly. The others go through a fixture that writes the
 * bytes to a numbered file in a folder of its own, reads that file and boils the result down to
 * one string. Most tests loop over a table of cases, and each case prints its name or input when
 * it fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "import/formats.h"
#include "import/import.h"
#include "import/testing_internal.h"
#include "import/zefania_internal.h"
#include "markup/validate.h"
#include "module/module.h"

namespace import::zefania {
namespace {

namespace fs = std::filesystem;
using import::testing::describe;

// All three arguments are "bible", so a test can tell what the reader replaced: the title changes
// to the document's own, while the short name is still "bible" after a read.
module::Module fresh() {
  module::Module module;
  module.metadata = module::Metadata::make("bible", "bible", "bible");
  return module;
}

// A whole document: the declaration, then XMLBIBLE holding `body`.
std::string document(std::string_view body) {
  // Nothing separates the declaration from the root, and error cases that expect a byte position
  // count on that. The declaration takes 38 bytes and the XMLBIBLE tag 27, so `body` starts at
  // byte 65.
  return R"(<?xml version="1.0" encoding="UTF-8"?><XMLBIBLE biblename="Name">)" +
         std::string(body) + "</XMLBIBLE>";
}

// One book (bnumber 1 unless given) with one chapter holding `body`.
std::string chapter(std::string_view body, std::string_view bnumber = "1") {
  // `bnumber` goes into the attribute without escaping. With the default "1" the two start tags
  // take 23 and 21 bytes, which puts `body` at byte 109 of the document.
  return document(R"(<BIBLEBOOK bnumber=")" + std::string(bnumber) +
                  R"("><CHAPTER cnumber="1">)" + std::string(body) +
                  "</CHAPTER></BIBLEBOOK>");
}

// Gives every test its own folder and turns a read into a string. A test that needs the verses,
// metadata or warnings passes its own module to `outcome`; one that checks only the error uses the
// shorter overload.
class Zefania : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-zefania", file::testing::test_name());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(std::string_view bytes) {
    // The counter is raised before use, so the first file is bible-1.xml and later cases in the
    // same test never write over an earlier one.
    const fs::path path = root_ / ("bible-" + std::to_string(++files_) + ".xml");
    // Binary mode keeps line ends and encoding bytes exactly as given. The stream is a temporary,
    // so it is closed, and its bytes are in the file, before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Reads `bytes` as a file; "success" or the error's text after the path.
  std::string outcome(std::string_view bytes, module::Module& module) {
    const fs::path path = write(bytes);
    ::testing::internal::CaptureStderr();
    // Runs between the start and end of the stderr capture, which keeps the reader's messages out
    // of the test log. There must be no return between the two, because GoogleTest allows only one
    // stderr capture at a time.
    const auto read = zefania::read(path, module);
    ::testing::internal::GetCapturedStderr();
    if (read) return "success";
    const std::string text = read.error().text();
    const std::string context = "could not import: " + path.native() + ": ";
    // Every error has to start with the path of the file. An error without it comes back under a
    // different prefix, which no expected text matches, so the case fails and still shows the full
    // sentence.
    if (!text.starts_with(context)) return "without its context: " + text;
    return text.substr(context.size());
  }
  // For cases where only the result text matters; the module is thrown away.
  std::string outcome(std::string_view bytes) {
    module::Module module = fresh();
    return outcome(bytes, module);
  }

  fs::path root_;
  int files_ = 0;
};

// The sniffer sees the head of a file, so a root tag cut off after its name is still claimed, but
// a cut declaration, comment or doctype is not, since no element has been reached. Claiming is
// wider than reading: a doctype passes here and is refused by `read`. In the quoted-bracket case
// the quoted "]" closes the subset and the next ">" ends the doctype, leaving text in front of the
// root. Byte 0xA0, a no-break space in windows-1252, does not stop a claim, while letters there
// do.
TEST(ZefaniaSniff, ClaimsFilesWhoseFirstElementIsXmlbible) {
  // The length is given because the literal holds zero bytes, at which a plain conversion would
  // stop. Twenty bytes are the byte-order mark and nine two-byte units, `<XMLBIBLE` without its
  // ">".
  const std::string utf16 = std::string("\xFF\xFE<\0X\0M\0L\0B\0I\0B\0L\0E\0>\0", 20);
  const struct {
    std::string head;
    bool claimed;
  } cases[] = {
      {"\xEF\xBB\xBF\n\n<?xml version=\"1.0\"?>\n<!-- c -->\n<XMLBIBLE biblename=\"x\">",
       true},
      {"<xmlbible>", true},
      {"<XMLBIBLE", true},
      {"<?xml version=\"1.0\"?><zef:XMLBIBLE xmlns:zef=\"z\">", false},
      {"<!DOCTYPE XMLBIBLE [<!ENTITY a \"b>\">]><XMLBIBLE>", true},
      // Brackets count whether quoted or not.
      {"<!DOCTYPE XMLBIBLE [<!ENTITY a \"]>\">]><XMLBIBLE>", false},
      {"<!doctype x><XMLBIBLE/>", true},
      {"<?xml version=\"1.0\"", false},
      {"<!-- cut", false},
      {"<!DOCTYPE x [", false},
      {"<osis><XMLBIBLE>", false},
      {"text <XMLBIBLE>", false},
      {utf16, true},
      // Without a byte-order mark UTF-16 is not looked for.
      {utf16.substr(2), false},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xA0<XMLBIBLE>", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_zefania(c.head), c.claimed) << c.head;
}

// The declaration may follow a byte-order mark and blanks, but not a comment. `xml` and `encoding`
// count only in lower case, and an `encoding` on a later element is ignored. Quotes need not
// match, as the 'utf-8" case shows. The label UTF-16 gives UTF-16LE, as the standard's table has
// it.
TEST(ZefaniaSniff, ReadsTheDeclaredEncoding) {
  const struct {
    std::string bytes;
    std::string encoding;  // empty: none
  } cases[] = {
      {R"(<?xml version="1.0" encoding="ISO-8859-1"?>)", "windows-1252"},
      {"\xEF\xBB\xBF \n<?xml version='1.0' encoding = 'utf-8\"?>", "UTF-8"},
      {R"(<?xml version="1.0" encoding="latin2"?>)", "ISO-8859-2"},
      {R"(<?xml version="1.0" encoding="UTF-16"?>)", "UTF-16LE"},
      {R"(<?xml version="1.0" encoding="foo"?>)", ""},
      {R"(<?xml version="1.0"?><a encoding="latin1">)", ""},
      {R"(<?XML version="1.0" encoding="latin1"?>)", ""},
      {R"(<?xml version="1.0" ENCODING="latin1"?>)", ""},
      {R"(<!-- --><?xml version="1.0" encoding="latin1"?>)", ""},
  };
  for (const auto& c : cases) {
    const auto found = declared_encoding(c.bytes);
    // An absent result is turned into the empty string, so a missing declaration and an unlisted
    // label such as "foo" are checked in the same way.
    EXPECT_EQ(found ? std::string(found->name) : "", c.encoding) << c.bytes;
  }
}

// In "words", book 40 makes the bare 1234 into G1234, and the G1234 after it is dropped as a
// repeat. The prefix "strong:" and the "#" are stripped, "g" is raised to "G", leading zeros stay,
// and x12 is left out. A `gr` without attributes leaves plain text. In "styles", `fs` values are
// matched by case: "Bold" and "divineName" give no markup. An `fs` that is present also wins over
// `css`, so the underlined red text stays plain.
TEST_F(Zefania, ReadsVersesWithTheirMarkup) {
  // In "notes", markers count only notes that are kept: the blank one takes no number, and a note
  // inside a note is folded into the outer text. In "captions", one without `vref` goes to the
  // verse that follows it, one with `vref` to the verse it names, and "After", with no verse
  // behind it, shows up in none. In "repeated numbers", even the first 5 becomes 5a, so letters
  // depend on rows that come later.
  const struct {
    std::string name;
    std::string text;
    // In "references", `&#0;` comes out as a space, and CDATA text is escaped like other text. The
    // book number outranks the name: number 1 called Exodus is still GEN. Numbers 84 and 69 are
    // placed by `bname`, which may be a full name (Tobit) or a code (JDT). Elements the reader
    // does not know lose their text between books but keep it inside a verse, as `sup` does.
    std::vector<std::string> verses;
  } cases[] = {
      {"words",
       chapter(R"(<VERS vnumber="1"><gr str="1234 G1234 strong:H0430 x12 #g0430">)"
               R"(a</gr><gr rmac="N-NSM" str="5">b</gr><gr>c</gr></VERS>)",
               "40"),
       {R"(MAT 1:1 <w strong="G1234 H0430 G0430">a</w><w strong="G5" morph="N-NSM">b</w>c)"}},
      {"bare numbers in the Old Testament and after it",
       document(R"(<BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1">)"
                R"(<gr str="1234">a</gr></VERS></CHAPTER></BIBLEBOOK><BIBLEBOOK )"
                R"(bnumber="67"><CHAPTER cnumber="1"><VERS vnumber="1"><gr str="1234">)"
                R"(a</gr></VERS></CHAPTER></BIBLEBOOK>)"),
       {}},
      {"styles",
       chapter(
           R"(<VERS vnumber="1"><STYLE fs="bold">b</STYLE><STYLE css="color:#FF0000">)"
           R"(r</STYLE><STYLE fs="Bold">B</STYLE><STYLE fs="underline" css="color:red">)"
           R"(u</STYLE><STYLE fs="divineName">d</STYLE><STYLE fs="divinename">D</STYLE>)"
           R"(<st fs="italic">i</st></VERS>)"),
       {"GEN 1:1 <b>b</b><red>r</red>Bud<sc>D</sc><i>i</i>"}},
      {"notes",
       chapter(
           R"(<VERS vnumber="1">a<NOTE>one <br/>x</NOTE><NOTE type="crossReference">two)"
           R"(</NOTE><XREF>three</XREF><NOTE>outer <NOTE>inner</NOTE></NOTE><NOTE>  )"
           R"(</NOTE><BR/>z</VERS>)"),
       {R"(GEN 1:1 a<note marker="1" kind="footnote"/><note marker="2" kind="cross-reference"/>)"
        R"(<note marker="3" kind="cross-reference"/><note marker="4" kind="footnote"/><br/>z)"
        R"( {1|footnote|one <br/>x} {2|cross-reference|two} {3|cross-reference|three})"
        R"( {4|footnote|outer inner})"}},
      {"captions",
       chapter(
           R"(<CAPTION>First <NOTE>n</NOTE></CAPTION><CAPTION vref="3">Third</CAPTION>)"
           R"(<VERS vnumber="1">a</VERS><VERS vnumber="2">b</VERS><VERS vnumber="3">c</VERS>)"
           R"(<CAPTION>After</CAPTION>)"),
       {"GEN 1:1 [First n] a", "GEN 1:2 b", "GEN 1:3 [Third] c"}},
      {"repeated numbers are lettered",
       chapter(
           R"(<VERS vnumber="5">a</VERS><VERS vnumber="5">b</VERS><VERS vnumber="5">c</VERS>)"
           R"(<VERS vnumber="6-7">d</VERS>)"),
       {"GEN 1:5a a", "GEN 1:5b b", "GEN 1:5c c", "GEN 1:6-7 d"}},
      {"references",
       chapter(R"(<VERS vnumber="1">&#x41;&#65;&#+65;&lt;&amp;&quot;&apos;&gt;&#0;)"
               R"(<![CDATA[<c>]]></VERS>)"),
       {"GEN 1:1 AAA&lt;&amp;&quot;'&gt; &lt;c&gt;"}},
      {"one-letter elements, an unknown book named, an apocryphal name",
       document(
           R"(<b bnumber="1" bname="Exodus"><c cnumber="2"><v vnumber="1">a</v>)"
           R"(</c></b><b bnumber="84" bname="Tobit"><c cnumber="1"><v vnumber="1">t)"
           R"(</v></c></b><b bnumber="69" bname="JDT"><c cnumber="1"><v vnumber="1">j)"
           R"(</v></c></b>)"),
       {"GEN 2:1 a", "TOB 1:1 t", "JDT 1:1 j"}},
      {"appinfo and other elements",
       document(
           R"(<APPINFO><data><VERSE>x</VERSE></data></APPINFO><other>t</other><BIBLEBOOK )"
           R"(bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1"><sup>a</sup></VERS>)"
           R"(</CHAPTER></BIBLEBOOK>)"),
       {"GEN 1:1 a"}},
  };
  for (const auto& c : cases) {
    module::Module module = fresh();
    const std::string result = outcome(c.text, module);
    // An empty list marks the one case that checks the markup of its verses directly instead of
    // their description.
    if (c.verses.empty()) {
      // The bare-number case: book 1 gives H, book 67 drops.
      ASSERT_EQ(result, "success") << c.name;
      // An assertion rather than an expectation, because the next two lines index the verses.
      ASSERT_EQ(module.verses.size(), 2u) << c.name;
      EXPECT_EQ(module.verses[0].markup, R"(<w strong="H1234">a</w>)") << c.name;
      EXPECT_EQ(module.verses[1].markup, "a") << c.name;
      continue;
    }
    ASSERT_EQ(result, "success") << c.name;
    EXPECT_EQ(describe(module.verses), c.verses) << c.name;
    // The description is compared as text only; this also holds the markup to the validator's own
    // rules, so an expectation written wrongly cannot let bad markup through.
    for (const module::Verse& verse : module.verses)
      EXPECT_TRUE(markup::validate(verse.markup)) << c.name << ": " << verse.markup;
  }
}

// The blank title is passed over, the first one with text is taken, and "Later" does not replace
// it. A title in INFORMATION outranks `biblename`. "+1" is read as 1, and that book, having no
// `bname`, gets the library's name Genesis.
TEST_F(Zefania, NamesTheBooksAndTheBible) {
  module::Module module = fresh();
  ASSERT_EQ(
      outcome(document(R"(<INFORMATION><title> </title><title>The Title</title>)"
                       R"(<language>en-US</language><rights>Free</rights>)"
                       R"(<title>Later</title></INFORMATION>)"
                       R"(<BIBLEBOOK bnumber="+1"><CHAPTER cnumber="1"><VERS )"
                       R"(vnumber="1">a</VERS></CHAPTER></BIBLEBOOK>)"
                       R"(<BIBLEBOOK bnumber="2" bname="Book Two"><CHAPTER )"
                       R"(cnumber="1"><VERS vnumber="1">a</VERS></CHAPTER></BIBLEBOOK>)"),
              module),
      "success");
  EXPECT_EQ(module.metadata.title, "The Title");
  EXPECT_EQ(module.metadata.short_name, "bible");
  EXPECT_EQ(module.metadata.language, "en-US");
  EXPECT_EQ(module.metadata.licence, "Free");
  // The leading space is where a file name would stand: a direct call to `zefania::read` on a
  // fresh module puts none there. The import entry test below gets the name in front.
  EXPECT_EQ(module.metadata.source, " (Zefania XML)");
  ASSERT_EQ(module.books.size(), 2u);
  EXPECT_EQ(module.books[0].name, "Genesis");
  EXPECT_EQ(module.books[1].name, "Book Two");

  // Without a title the name comes from `biblename`. Only the form of the language is checked:
  // "English" passes, being letters alone, while the underscore in en_US and the empty part after
  // the hyphen in "en-" leave "und", the tag for an undetermined language.
  const struct {
    std::string information;
    std::string title, language;
  } cases[] = {
      {"", "Name", "und"},
      {"<language>English</language>", "Name", "English"},
      {"<language>en_US</language>", "Name", "und"},
      {"<language>en-</language>", "Name", "und"},
  };
  for (const auto& c : cases) {
    module::Module other = fresh();
    ASSERT_EQ(outcome(document("<INFORMATION>" + c.information + "</INFORMATION>" +
                               R"(<BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS )"
                               R"(vnumber="1">a</VERS></CHAPTER></BIBLEBOOK>)"),
                      other),
              "success")
        << c.information;
    EXPECT_EQ(other.metadata.title, c.title) << c.information;
    EXPECT_EQ(other.metadata.language, c.language) << c.information;
  }
}

// Leaving things out does not fail the read as long as one verse remains, here GEN 1:1. The same
// skipped book on its own is an error in the next test.
TEST_F(Zefania, WarnsOfWhatItLeavesOut) {
  module::Module module = fresh();
  ASSERT_EQ(
      outcome(document(R"(<BIBLEBOOK bnumber="84" bname="Nowhere"><CHAPTER )"
                       R"(cnumber="1"><VERS vnumber="1">x</VERS></CHAPTER></BIBLEBOOK>)"
                       R"(<BIBLEBOOK bnumber="1"><CHAPTER cnumber="0"><VERS vnumber="1">)"
                       R"(a</VERS><VERS vnumber="2">b</VERS></CHAPTER><CHAPTER )"
                       R"(cnumber="1"><CAPTION vref="9">lost</CAPTION><VERS vnumber="1">)"
                       R"(c</VERS></CHAPTER></BIBLEBOOK>)"
                       R"(<INFORMATION><language>en_US</language></INFORMATION>)"),
              module),
      "success");
  EXPECT_EQ(describe(module.verses), (std::vector<std::string>{"GEN 1:1 c"}));
  // Compared as a whole list, so order and repeats matter. Chapter 0 is reported twice because it
  // holds two verses. The caption pointing at verse 9 is named in a warning, and its text reaches
  // no verse.
  EXPECT_EQ(
      module.warnings,
      (std::vector<std::string>{
          "Source book number 84 (Nowhere) has no place in this library; book skipped",
          "Source chapter 0 in GEN is not scripture; chapter 0 skipped",
          "Source chapter 0 in GEN is not scripture; chapter 0 skipped",
          "Source caption in GEN 1 names no verse of that chapter (vref 9); caption "
          "kept out of the text",
          "Source language en_US is not a language tag; language unset"}));
}

// `<b>` in a verse is the short name of a book, not bold, hence "book outside XMLBIBLE". Structure
// is checked inside APPINFO too. "cut" removes 11 bytes, exactly the closing `</XMLBIBLE>`. For
// "5b" followed by "5", the plain number, as the second row of verse 5, is lettered b and collides
// with the first. Byte positions count from zero: 109 bytes before the verse, 18 for its tag and 1
// for "a" put `</vers>` at 128; "a " puts the ampersand at 129.
TEST_F(Zefania, RefusesWhatItCannotRead) {
  const std::string verse = R"(<VERS vnumber="1">a</VERS>)";
  // One row more than the 26 letters from a to z, so the last has no letter left.
  const std::string twenty_seven = [] {
    std::string out;
    for (int i = 0; i < 27; ++i) out += R"(<VERS vnumber="5">a</VERS>)";
    return out;
  }();
  const struct {
    std::string name;
    std::string text;
    // The whole sentence after the path, not a part of it, so a change of wording in the reader,
    // or in the number parsing it quotes, shows up here.
    std::string error;
  } cases[] = {
      {"doctype", "<!DOCTYPE XMLBIBLE>" + chapter(verse),
       "document type declarations are not accepted"},
      {"book inside a verse", chapter(R"(<VERS vnumber="1"><b>bold?</b></VERS>)"),
       "book outside XMLBIBLE"},
      {"chapter outside a book", document(R"(<CHAPTER cnumber="1"/>)"),
       "chapter outside book"},
      {"verse outside a chapter",
       document(R"(<BIBLEBOOK bnumber="1"><V vnumber="1"/>)"
                "</BIBLEBOOK>"),
       "verse outside chapter"},
      {"a chapter element inside APPINFO", document("<APPINFO><CHAPTER/></APPINFO>"),
       "chapter outside book"},
      {"two roots", chapter(verse) + "<XMLBIBLE/>", "expected one XMLBIBLE root"},
      {"another root", "<osis/>", "expected one XMLBIBLE root"},
      {"text outside", chapter(verse) + " text", "text outside XMLBIBLE"},
      {"cut", chapter(verse).substr(0, chapter(verse).size() - 11),
       "unfinished XMLBIBLE document"},
      {"empty", "", "unfinished XMLBIBLE document"},
      {"no verse", document(""), "no scripture verses in the Zefania XML document"},
      {"only a skipped book",
       document(R"(<BIBLEBOOK bnumber="84"><CHAPTER cnumber="1">)" + verse +
                "</CHAPTER></BIBLEBOOK>"),
       "no scripture verses in the Zefania XML document"},
      {"no book number", document("<BIBLEBOOK/>"), "a Bible book has no number"},
      {"bad book number", document(R"(<BIBLEBOOK bnumber="one"/>)"),
       "invalid Bible book number one: invalid digit found in string"},
      {"book number 0", document(R"(<BIBLEBOOK bnumber="0"/>)"),
       "invalid Bible book number 0"},
      {"no chapter number", document(R"(<BIBLEBOOK bnumber="1"><CHAPTER/></BIBLEBOOK>)"),
       "a chapter has no number"},
      {"bad chapter number",
       document(R"(<BIBLEBOOK bnumber="1"><CHAPTER cnumber=""/></BIBLEBOOK>)"),
       "invalid chapter number : cannot parse integer from empty string"},
      {"no verse number", chapter("<VERS>a</VERS>"), "a verse has no number"},
      {"bad verse number", chapter(R"(<VERS vnumber="1 2">a</VERS>)"),
       "invalid verse number 1 2: invalid digit found in string"},
      {"27 repeats", chapter(twenty_seven), "too many duplicate verse rows for GEN 1:5"},
      {"a lettered verse repeated",
       chapter(R"(<VERS vnumber="5b">a</VERS><VERS vnumber="5">b</VERS>)"),
       "verse GEN 1:5b appears more than once"},
      {"undefined entity", chapter(R"(<VERS vnumber="1">&nbsp;</VERS>)"),
       "undefined entity &nbsp;"},
      {"surrogate", chapter(R"(<VERS vnumber="1">&#xD800;</VERS>)"),
       "character reference &#xD800; is not a character"},
      {"bad character reference", chapter(R"(<VERS vnumber="1">&#1a;</VERS>)"),
       "invalid character reference &#1a;: invalid digit found in string"},
      {"malformed attribute", chapter(R"(<VERS vnumber>a</VERS>)"),
       "malformed attribute in <VERS>: attribute vnumber has no value"},
      {"duplicate attribute", chapter(R"(<VERS a="1" a="2" vnumber="1">a</VERS>)"),
       "malformed attribute in <VERS>: attribute a is given twice"},
      {"bad attribute value", chapter(R"(<VERS vnumber="&x;">a</VERS>)"),
       "malformed value of vnumber in <VERS>: undefined entity &x;"},
      {"mismatched end tag", chapter(R"(<VERS vnumber="1">a</vers>)"),
       "malformed XML at byte 128: end tag </vers> does not match <VERS>"},
      {"a stray ampersand", chapter(R"(<VERS vnumber="1">a & b</VERS>)"),
       "malformed XML at byte 129: \"&\" begins no reference"},
      {"misplaced declaration", chapter(verse) + R"(<?xml version="1.0"?>)",
       "misplaced XML declaration"},
      {"second declaration", R"(<?xml version="1.0"?>)" + chapter(verse),
       "misplaced XML declaration"},
      {"declaration without version", R"(<?xml encoding="UTF-8"?><XMLBIBLE/>)",
       "invalid XML declaration: the declaration has no version"},
      {"unknown encoding",
       R"(<?xml version="1.0" encoding="foo"?><XMLBIBLE biblename="x"></XMLBIBLE>)",
       "unsupported declared encoding"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.error) << c.name;
}

TEST_F(Zefania, DecodesTheDeclaredEncodingStrictly) {
  // Byte 0xE9 is é in windows-1252, and 0x81 becomes the control character U+0081. Read as UTF-8,
  // 0xE9 would begin a longer sequence that the space breaks off, so the error names byte 75: 10 +
  // 23 + 21 + 18 bytes of tags and 3 of "caf".
  const std::string body = R"(<XMLBIBLE><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1">)"
                           "<VERS vnumber=\"1\">caf\xE9 \x81</VERS></CHAPTER></BIBLEBOOK>"
                           "</XMLBIBLE>";
  // Works for ASCII only: each character becomes one unit whose high byte is zero. "<" is written
  // 00 3C in big-endian and 3C 00 in little-endian order, after the matching byte-order mark.
  const auto utf16 = [](std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
      if (big_endian) out += '\0';
      out += c;
      if (!big_endian) out += '\0';
    }
    return out;
  };
  // Used in both byte orders. The label alone stands for little-endian, so the big-endian case
  // passes only if the mark decides the order.
  const std::string utf16_document =
      R"(<?xml version="1.0" encoding="UTF-16"?><XMLBIBLE><BIBLEBOOK bnumber="1">)"
      R"(<CHAPTER cnumber="1"><VERS vnumber="1">a</VERS></CHAPTER></BIBLEBOOK></XMLBIBLE>)";
  // A UTF-8 mark does not override a latin1 declaration, but a UTF-16 mark with a label outside
  // UTF-16 is refused. In the last case 41 bytes are the mark, 19 whole units and half of another.
  // The error says byte 19, not 40, because positions count in the decoded text, where each of
  // those characters takes one byte.
  const struct {
    std::string name;
    std::string bytes;
    std::string outcome;
    // The default lets cases that expect an error leave the markup out.
    std::string markup = {};
  } cases[] = {
      {"ISO-8859-1 is windows-1252",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, "success",
       "caf\u00E9 \u0081"},
      {"UTF-8 that is not", body, "malformed XML at byte 75: bytes that are not UTF-8"},
      {"UTF-16 declared in UTF-16 big-endian", utf16(utf16_document, true), "success",
       "a"},
      {"UTF-16 declared in UTF-16 little-endian", utf16(utf16_document, false), "success",
       "a"},
      {"ISO-8859-1 declared in UTF-16",
       utf16(R"(<?xml version="1.0" encoding="ISO-8859-1"?><XMLBIBLE/>)", false),
       "declared encoding disagrees with source bytes"},
      {"a byte-order mark keeps the declared decoder",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?>" + body, "success",
       "caf\u00E9 \u0081"},
      {"UTF-16 cut in half", utf16(utf16_document, false).substr(0, 41),
       "malformed XML at byte 19: bytes that are not UTF-16LE"},
  };
  for (const auto& c : cases) {
    module::Module module = fresh();
    EXPECT_EQ(outcome(c.bytes, module), c.outcome) << c.name;
    // The size is checked before indexing, so a read that failed unexpectedly is reported by the
    // line above instead of reaching into an empty list.
    if (!c.markup.empty() && module.verses.size() == 1) {
      EXPECT_EQ(module.verses[0].markup, c.markup) << c.name;
    }
  }
}

// Covers the path from the general entry to this reader, with a byte-order mark and a blank line
// in front of the declaration.
TEST_F(Zefania, ReadsThroughTheImportEntry) {
  const fs::path path =
      write("\xEF\xBB\xBF\n" + chapter(R"(<VERS vnumber="1">a</VERS>)"));
  // The file gets a name with a space in it, so the test can see that name arrive unchanged in the
  // source text.
  const fs::path named = root_ / "Sample Bible.xml";
  fs::rename(path, named);
  const auto read = import::read(named, std::nullopt, false);
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->metadata.title, "Name");
  EXPECT_EQ(read->metadata.source, "Sample Bible.xml (Zefania XML)");
}

}  // namespace
}  // namespace import::zefania
