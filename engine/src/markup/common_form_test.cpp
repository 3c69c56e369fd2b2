/*
 * Holds the fast reader read_common() to the full path of parse_wrapped() and validate(). Both
 * readings are written in one string notation, by Log from the sink calls and by tree_log() from
 * the node list, and agrees() compares the two. The demand is one-sided: the fast reader may turn
 * a text down, but what it takes the full path must accept and see alike. Two tables fix texts it
 * must take and texts it must leave, then seeded random and edited texts search for a
 * disagreement.
 */
#include "markup/common_form.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "markup/validate.h"
#include "markup/xml_tree.h"

namespace {

using markup::CommonAttribute;
using markup::StoredElement;

// Log indexes this by the numeric value of StoredElement, so the order here must be that of the
// enum; otherwise the logs would differ in their names although both readings agree.
constexpr std::array<std::string_view, 12> element_names{
    "b", "i", "h", "p", "l", "br", "sc", "red", "w", "note", "ref", "foreign"};
// Indexed by the numeric value of a CommonAttribute's name, under the same rule of order.
constexpr std::array<std::string_view, 8> attribute_names{
    "strong", "morph", "lemma", "marker", "kind", "target", "lang", "dir"};

// What a reader saw, written out: "T(text)" for the character data between
// two tags (pieces joined), "<name a=value>" for a start, "</name>" for an
// end.
class Log final : public markup::CommonSink {
 public:
  // Only collects, because the character data between two tags may come in several calls. "a", "&"
  // and "b" end up as one T(a&b), wherever the reader cuts.
  void text(std::string_view characters) override { text_ += characters; }
  void open(StoredElement element, std::span<const CommonAttribute> attributes) override {
    // The text collected so far stands before this tag, so it has to reach the log first.
    flush();
    out_ += '<';
    out_ += element_names[static_cast<std::size_t>(element)];
    for (const CommonAttribute& a : attributes) {
      out_ += ' ';
      out_ += attribute_names[static_cast<std::size_t>(a.name)];
      out_ += '=';
      out_ += a.value;
    }
    out_ += '>';
  }
  void close(StoredElement element) override {
    flush();
    out_ += "</";
    out_ += element_names[static_cast<std::size_t>(element)];
    out_ += '>';
  }
  // Writes out the text after the last tag, then moves the log away, so it is for one call once
  // the reading is over.
  std::string take() {
    flush();
    return std::move(out_);
  }

 private:
  // An empty run leaves no T(), so adjacent tags stand side by side in the log. The lambda of the
  // same name in tree_log() must keep to this too.
  void flush() {
    if (text_.empty()) return;
    out_ += "T(" + text_ + ")";
    text_.clear();
  }
  std::string out_, text_;
};

// The same log made from the full reading's tree, leaving out the wrapper.
std::string tree_log(const markup::XmlTree& tree) {
  std::string out, text;
  auto flush = [&] {
    if (text.empty()) return;
    out += "T(" + text + ")";
    text.clear();
  };
  const auto nodes = tree.nodes();
  std::vector<std::uint32_t> open;  // indexes of the elements entered
  // A node's `end` is the index just past its subtree, so an element closes once the walk reaches
  // that index. One call can close several: in "<p><l>x</l></p>" p is node 1, l node 2 and the
  // text node 3, both elements end at 4, and close_until(4) writes "</l></p>".
  auto close_until = [&](std::uint32_t i) {
    while (!open.empty() && nodes[open.back()].end <= i) {
      // Text still pending here lies inside the element and belongs before its end tag.
      flush();
      out += "</" + std::string(tree.name(nodes[open.back()])) + ">";
      open.pop_back();
    }
  };
  // Node 0 is the wrapper. As it is never pushed on `open`, its end tag stays out of the log as
  // well.
  for (std::uint32_t i = 1; i < nodes.size(); ++i) {
    // Has to come before node i is looked at, since that node lies outside every element that ends
    // at i.
    close_until(i);
    const auto& node = nodes[i];
    if (node.kind == markup::XmlTree::Kind::Text) {
      text += tree.text(node);
    } else if (node.kind == markup::XmlTree::Kind::Element) {
      flush();
      out += "<" + std::string(tree.name(node));
      for (std::uint32_t a = 0; a < node.attribute_count; ++a) {
        const auto attribute = tree.attribute(node, a);
        out += " " + std::string(attribute.name) + "=" + std::string(attribute.value);
      }
      out += ">";
      open.push_back(i);
    }
  }
  // No subtree reaches past the end of the node list, so this closes whatever is still open.
  close_until(static_cast<std::uint32_t>(nodes.size()));
  // Catches text after the last tag, such as the "y" of "<b>x</b>y".
  flush();
  return out;
}

// Checks the fast reading of `text` against the full one: whatever it
// takes, the full reading accepts and sees alike. Answers whether it took
// the text.
bool agrees(std::string_view text) {
  Log log;
  // A text turned down gives nothing to compare; what the log may hold by then is dropped unread.
  if (!markup::read_common(text, log)) return false;
  const Result<markup::XmlTree> tree = markup::parse_wrapped(text);
  EXPECT_TRUE(tree.has_value()) << "taken but malformed: " << text;
  // The failure is already recorded above. The answer stays true because it tells only whether the
  // fast reading took the text, and without a tree nothing more can be compared.
  if (!tree) return true;
  const Result<void> valid = markup::validate(*tree);
  // The streamed message is evaluated only when the expectation fails, so error() is not asked of
  // a valid result.
  EXPECT_TRUE(valid.has_value())
      << "taken but refused: " << text << ": " << valid.error().text();
  EXPECT_EQ(log.take(), tree_log(*tree)) << text;
  return true;
}

// Being taken is required here, so a fast reader that turned everything down would fail. The
// expected reading is not spelled out but comes from the full one: under XML's attribute rules
// 'a\tb\nc\r\nd\re' must read as "a b c d e", with the pair \r\n giving one space.
TEST(CommonForm, TakesConvertedTextsAsTheFullReadingSeesThem) {
  for (const std::string_view text : {
           "",
           "plain text > with a bracket ] and quotes \" '",
           "And his <w strong=\"H251\" lemma=\"strong:H0251\">brother\u2019s</w> "
           "<i>was</i> <w strong=\"H3106\">Jubal</w>.<note marker=\"1\" "
           "kind=\"footnote\"/>",
           "<b>b</b><i>i</i><h>h</h><p>p</p><l>l</l><br/><sc>sc</sc><red>red</red>",
           "<w strong='G25' morph='V-PAI-3S' lemma='agapao'>loved</w>",
           "<w strong='  G0003588 H7225  '>x</w><w strong=''>y</w><w>z</w>",
           "<ref target='GEN 1:1'>x</ref><ref target=\"Gen 1:1-3\"/>",
           "<foreign lang='el' dir='rtl'>\u03bb\u03cc\u03b3\u03bf\u03c2</foreign>",
           "<foreign dir = \"ltr\" ></foreign >",
           "&amp;&lt;&gt;&quot;&apos;&#160;&#x1F600;&#65;",
           "<w lemma='a&amp;b&#x22;c' morph=\"x'y\">v</w>",
           "<w morph='a\tb\nc\r\nd\re'>tab, line feed and returns read as spaces</w>",
           "lines\r\nend\rhere\n",
           "<p><l>one</l><l>two</l></p><p/>",
           "Espa\u00f1a, coraz\u00f3n, \U0001F600 and \u05d0\u05b8",
       }) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(agrees(text));
  }
}

// Texts the fast reading leaves to the full one: some are stored markup,
// some are refused, and which the full reading decides.
TEST(CommonForm, LeavesEverythingElseToTheFullReading) {
  for (const std::string_view text : {
           "<root>the wrapper's name</root>",
           "<![CDATA[x]]>",
           "<!-- comment -->",
           "<?pi data?>",
           "<b xmlns=''>x</b>",
           "<x:b xmlns:x='urn:a'>x</x:b>",
           "<w strong='\u00a0G1'>white space beyond ASCII</w>",
           "<w strong='G1&#9;H2'>a tab written as a reference</w>",
           "<w strong='g1'>x</w>",
           "<w strong='G'>x</w>",
           "<w strong='G1a'>x</w>",
           "<w strong='G1' strong='G2'>x</w>",
           "<w strong='G1'strong='G2'>x</w>",
           "<foreign dir='up'>x</foreign>",
           "<ref target='nowhere at all'>x</ref>",
           "<p class='x'>x</p>",
           "<B>x</B>",
           "<div/>",
           "<b\u00e9>x</b\u00e9>",
           "<b>x</i>",
           "<b>x",
           "x</b>",
           "</root>",
           "a ]]> b",
           "&bogus;",
           "&#0;",
           "&#xFFFE;",
           "&#x110000;",
           "&#12345678901;",
           "&amp",
           "\x01",
           "\xff",
           "\xc3",
           "\xef\xbf\xbf",
           "\xed\xa0\x80",
           "<w strong=\"G1>x</w>",
           "<w strong=G1>x</w>",
           "<w strong='a<b'>x</w>",
           "< b>x</b>",
           "<b/ >",
           "<",
       }) {
    SCOPED_TRACE(text);
    // A fresh log for each text, as a reading that gives up midway may already have written to it.
    Log log;
    // Calls read_common() directly, because nothing is claimed about the full reading of these
    // texts: "<!-- comment -->" is well-formed XML, "<b>x" is not.
    EXPECT_FALSE(markup::read_common(text, log));
  }
}

// Random texts built from pieces of stored markup and of everything near
// it, and real verses with bytes changed: whatever the fast reading takes
// must be what the full reading takes and sees. Seeded, so a failure
// repeats.
TEST(CommonForm, AgreesWithTheFullReadingOnGeneratedTexts) {
  // Whole tags stand beside fragments that make a tag only when drawn in the right order: "<w", "
  // strong='G1'" and "/>" join into a complete empty element, and other orders give near misses.
  const std::vector<std::string_view> pieces{
      "<w",
      "<w strong=\"G1\">",
      "<w strong='H0430 G26' lemma='strong:H0430'>",
      "</w>",
      "<p>",
      "</p>",
      "<l>",
      "</l>",
      "<h>",
      "</h>",
      "<br/>",
      "<br>",
      "</br>",
      "<b>",
      "</b>",
      "<note marker=\"a\" kind='x'/>",
      "<ref target=\"John 3:16\">",
      "<ref target='x'>",
      "</ref>",
      "<foreign dir='rtl' lang='he'>",
      "</foreign>",
      "<root>",
      "</root>",
      "<x:w>",
      " xmlns='u'",
      " strong=",
      " strong='G1'",
      " morph='a'",
      "'",
      "\"",
      "=",
      "<",
      ">",
      "/",
      "/>",
      "&",
      ";",
      "&amp;",
      "&#x41;",
      "&#65;",
      "&#0;",
      "&#xD800;",
      "&lt;",
      "&bogus;",
      "]",
      "]]>",
      "<![CDATA[c]]>",
      "<!--c-->",
      "<?pi x?>",
      "\r\n",
      "\r",
      "\n",
      "\t",
      " ",
      "G",
      "H",
      "1",
      "0",
      "a",
      "word",
      "\u2019",
      "\u00e9",
      "\xff",
      "\xc3",
      "\xef\xbf\xbe",
      "\x01",
      "\u00a0"};
  // The standard fixes the output of mt19937, and plain remainders are used instead of library
  // distributions, so the same texts come up on every platform.
  std::mt19937 random(20261227);
  int taken = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    if (agrees(text)) ++taken;
    // Stops at the first disagreement; otherwise each of the remaining rounds could add its own
    // report.
    if (::testing::Test::HasFailure()) return;
  }
  // The generator must reach the texts the fast reading takes, or the test
  // would prove nothing.
  EXPECT_GT(taken, 1000);

  const std::vector<std::string> verses{
      "And <w strong=\"H6741\" lemma=\"strong:H6741\">Zillah</w>, she also <w "
      "strong=\"H3205\" lemma=\"strong:H3205\">bare</w> <i>was</i> <w "
      "strong=\"H5279\">Naamah</w>.<note marker=\"1\" kind=\"footnote\"/>",
      "<p>Y dijo Dios: Sea la luz: y fu\u00e9 la luz.</p><ref target=\"Gen "
      "1:3\">1:3</ref>",
      "<foreign lang=\"grc\" dir=\"ltr\">\u1f00\u03b3\u03ac\u03c0\u03b7</foreign> &amp; "
      "<b>love</b><br/><l>line</l>"};
  // Besides markup characters and white space this holds single bytes of multi-byte UTF-8
  // sequences, so edits also produce broken encodings.
  constexpr std::string_view bytes = "<>/&;'\"= \r\t]x\x80\xc3\xa9";
  for (const std::string& verse : verses) {
    SCOPED_TRACE(verse);
    // The unedited verse must be taken first. If it were turned down, its edited copies would
    // mostly be turned down too and compare nothing.
    EXPECT_TRUE(agrees(verse));
    for (int round = 0; round < 20000; ++round) {
      std::string text = verse;
      for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
        // The + 1 lets `at` be the end of the text, where an insertion appends. Erasing and
        // replacing have no byte there and leave the text as it is.
        const std::size_t at = random() % (text.size() + 1);
        const char c = bytes[random() % bytes.size()];
        switch (random() % 3) {
          case 0:
            text.insert(at, 1, c);
            break;
          case 1:
            if (at < text.size()) text.erase(at, 1);
            break;
          default:
            if (at < text.size()) text[at] = c;
        }
      }
      // The answer is ignored, since an edited verse may rightly be left to the full reading;
      // agrees() records any mismatch itself.
      agrees(text);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
