/*
 * Runs markup::validate over tables of short texts that are accepted, break a rule of stored
 * markup, or are malformed XML, and then over very deep nesting. Refusals compare the whole error
 * sentence, so the tables also fix the order in which rules are checked and the position given for
 * XML errors. The tests share one constant and no changing state.
 */
#include "markup/validate.h"

#include <gtest/gtest.h>

namespace {

// Must equal the validator's sentence character for character, as the rows using it compare whole
// strings.
constexpr std::string_view comments_refused =
    "Processing instructions and comments are not permitted in stored markup";

// An xmlns declaration does not count as an attribute, and xmlns='' leaves the element in no
// namespace, so both rows pass. The tab in the strong value reaches the validator as a space,
// because the reader turns it into one.
TEST(Validate, AcceptsStoredMarkup) {
  for (const std::string_view text : {
           "",
           "plain text",
           "<root>nested wrapper</root>",
           "<b>b</b><i>i</i><h>h</h><p>p</p><l>l</l><br/><sc>sc</sc><red>red</red>",
           "<w strong='G25' morph='V-PAI-3S' lemma='agapao'>loved</w>",
           "<w strong='H7225 G1'>x</w>",
           "<w strong='  G3588 '>x</w>",
           "<w strong=''>x</w>",
           "<w strong='\u00a0G1\u3000H2\t'>x</w>",  // white space by the Unicode property
           "<note marker='a' kind='footnote'/>",
           "<ref target='GEN 1:1'>x</ref>",
           "<ref target='Gen 1:1-3'>x</ref>",
           "<foreign lang='el' dir='rtl'>x</foreign>",
           "<foreign dir='ltr'/>",
           "&amp;&lt;&gt;&quot;&apos;&#160;&#x1F600;",
           "<![CDATA[<b>not an element</b>]]>",
           "<b xmlns:x='urn:a'>declares a prefix it does not use</b>",
           "<b xmlns=''>no default namespace</b>",
       }) {
    SCOPED_TRACE(text);
    const Result<void> result = markup::validate(text);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(result.has_value()) << result.error().text();
  }
}

// Some rows break two rules to pin which is reported: a comment after a bad div still wins, and
// x:div fails on its name although its namespace is also forbidden.
TEST(Validate, RefusesWithTheRuleBroken) {
  struct Row {
    std::string_view text;
    std::string_view error;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"<B>x</B>", "Unsafe markup element: B"},
           {"<div/>", "Unsafe markup element: div"},
           {"<b><sup>1</sup></b>", "Unsafe markup element: sup"},
           {"<!-- c --><div/>", comments_refused},
           {"<div/><!-- c -->", comments_refused},
           {"<?pi data?>", comments_refused},
           {"<p class='x'>a</p>", "Unsafe markup attribute: class"},
           {"<root a='1'/>", "Unsafe markup attribute: a"},
           {"<br clear='all'/>", "Unsafe markup attribute: clear"},
           {"<w type='x'>a</w>", "Unsafe markup attribute: type"},
           {"<w strong='G1' type='x'>a</w>", "Unsafe markup attribute: type"},
           {"<note target='Gen 1:1'/>", "Unsafe markup attribute: target"},
           {"<foreign xml:lang='el'>a</foreign>", "Unsafe markup attribute: lang"},
           {"<w xmlns:s='urn:s' s:strong='G1'>a</w>", "Unsafe markup attribute: strong"},
           {"<x:b xmlns:x='urn:a'>a</x:b>",
            "Namespaces are not allowed in stored markup"},
           {"<b xmlns='urn:a'>a</b>", "Namespaces are not allowed in stored markup"},
           {"<x:div xmlns:x='urn:a'/>", "Unsafe markup element: div"},
           {"<w strong='g25'>a</w>", "Invalid Strong's number"},
           {"<w strong='G'>a</w>", "Invalid Strong's number"},
           {"<w strong='G25a'>a</w>", "Invalid Strong's number"},
           {"<w strong='X12'>a</w>", "Invalid Strong's number"},
           {"<w strong='G\uff12\uff15'>a</w>", "Invalid Strong's number"},
           {"<w strong='G1,G2'>a</w>", "Invalid Strong's number"},
           {"<w strong='G1 H'>a</w>", "Invalid Strong's number"},
           {"<foreign dir='LTR'>a</foreign>", "Invalid text direction"},
           {"<foreign dir=' rtl'>a</foreign>", "Invalid text direction"},
           {"<foreign dir=''>a</foreign>", "Invalid text direction"},
           {"<ref target='Nowhere 1:1'>a</ref>", "Unknown book: Nowhere"},
           {"<ref target='Gen 1:5-2'>a</ref>", "Invalid reference range"},
           {"<ref target=''>a</ref>", "Invalid scripture reference: "},
           // The first failure in document order is the one reported.
           {"<div/><w strong='x'/>", "Unsafe markup element: div"},
           {"<w strong='x' morph='m'/><div/>", "Invalid Strong's number"},
       }) {
    SCOPED_TRACE(row.text);
    const Result<void> result = markup::validate(row.text);
    // Ends the test at the first row wrongly accepted, because the next line reads an error that a
    // success does not hold.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), row.error);
  }
}

TEST(Validate, RefusesTextThatIsNotWellFormed) {
  struct Row {
    std::string_view text;
    std::string_view error;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"&nbsp;", "Malformed XML (undefined entity) at line 1, column 1"},
           {"a & b",
            "Malformed XML (not well-formed (invalid token)) at line 1, column 4"},
           {"<b>x", "Malformed XML (mismatched tag) at line 1, column 5"},
           {"<b>x</i>", "Malformed XML (mismatched tag) at line 1, column 7"},
           {"x\n\u00e9</b>", "Malformed XML (mismatched tag) at line 2, column 4"},
           {"</root>tail",
            "Malformed XML (junk after document element) at line 1, column 8"},
           {"&#1;",
            "Malformed XML (reference to invalid character number) at line 1, column 1"},
           {"a]]>b",
            "Malformed XML (not well-formed (invalid token)) at line 1, column 2"},
           {"<b a='1' a='2'/>",
            "Malformed XML (duplicate attribute) at line 1, column 1"},
           {"<x:b>a</x:b>", "Malformed XML (unbound prefix) at line 1, column 1"},
           {"<!DOCTYPE x>",
            "Malformed XML (not well-formed (invalid token)) at line 1, column 3"},
           {"a\xff",
            "Malformed XML (not well-formed (invalid token)) at line 1, column 2"},
       }) {
    SCOPED_TRACE(row.text);
    const Result<void> result = markup::validate(row.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), row.error);
  }
}

// The reader keeps open elements in a vector and the validator loops over a flat node list, so
// depth costs heap memory and not call stack.
TEST(Validate, DeepNestingNeedsNoStack) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<b>";
  deep += "x";
  for (int i = 0; i < 200000; ++i) deep += "</b>";
  EXPECT_TRUE(markup::validate(deep).has_value());
  // Each "<b>" is 3 bytes, so offset 450000 falls just after the 150000th opening tag. The text
  // stays well-formed, and the bad element is found deep inside it.
  deep.insert(3 * 150000, "<div/>");
  EXPECT_EQ(markup::validate(deep).error().text(), "Unsafe markup element: div");
}

}  // namespace
