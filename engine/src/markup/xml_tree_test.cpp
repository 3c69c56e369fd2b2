/*
 * Checks the parsers through the public tree interface: node order, source ranges, namespaces,
 * line ends, refusals and error positions. Trees from parse_wrapped() have the wrapper element as
 * node 0, so the content's own nodes start at 1; in a tree from parse_document() node 0 is the
 * first top-level node.
 */
#include "markup/xml_tree.h"

#include <gtest/gtest.h>

namespace {

using Kind = markup::XmlTree::Kind;

// `content` must be the very text that was parsed, since the node holds only offsets into it;
// end_byte is exclusive.
std::string_view source_of(std::string_view content, const markup::XmlTree::Node& node) {
  return content.substr(node.begin_byte, node.end_byte - node.begin_byte);
}

TEST(XmlTree, KeepsEachNodesSourceText) {
  const std::string_view content =
      "a&amp;b<br/>x<![CDATA[c<d]]>y<b k=\"v\">q</b><!-- c --><?p d?>\u00e9&#233;";
  const auto tree = markup::parse_wrapped(content);
  // The checks below dereference the tree, so a failed parse has to end the test here.
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  struct Row {
    Kind kind;
    std::string_view name;
    std::string_view text;
    std::string_view source;
  };
  // Rows stand in document order, so a row's place is its node's index: the "b" element is 4 and
  // its text 5. The wrapper's row has `content` as its source, without the wrapper tags.
  const std::vector<Row> expected = {
      {Kind::Element, "root", "", content},
      {Kind::Text, "", "a&b", "a&amp;b"},
      {Kind::Element, "br", "", "<br/>"},
      {Kind::Text, "", "xc<dy", "x<![CDATA[c<d]]>y"},  // CDATA joins the text around it
      {Kind::Element, "b", "", "<b k=\"v\">q</b>"},
      {Kind::Text, "", "q", "q"},
      {Kind::Comment, "", " c ", "<!-- c -->"},
      {Kind::Instruction, "p", "d", "<?p d?>"},
      {Kind::Text, "", "\u00e9\u00e9", "\u00e9&#233;"},
  };
  const auto nodes = tree->nodes();
  // Stops the test on a mismatch, as the loop uses one index for both lists.
  ASSERT_EQ(nodes.size(), expected.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].kind, expected[i].kind);
    EXPECT_EQ(tree->name(nodes[i]), expected[i].name);
    EXPECT_EQ(tree->text(nodes[i]), expected[i].text);
    EXPECT_EQ(source_of(content, nodes[i]), expected[i].source);
  }
  EXPECT_EQ(nodes[0].end, nodes.size());
  // The only descendant of node 4 is node 5, so its subtree ends at 6, where the comment stands.
  EXPECT_EQ(nodes[4].end, 6u);
  EXPECT_EQ(nodes[5].parent, 4u);
  EXPECT_EQ(tree->attribute(nodes[4], "k"), "v");
  EXPECT_EQ(tree->attribute(nodes[4], "x"), std::nullopt);
}

TEST(XmlTree, ResolvesNamespaces) {
  const auto tree = markup::parse_wrapped(
      "<x:b xmlns:x='urn:a' xml:lang='el' plain='1'><c xmlns='urn:d'/><e/></x:b>");
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  const auto nodes = tree->nodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(tree->name(nodes[1]), "b");
  EXPECT_EQ(tree->space(nodes[1]), "urn:a");
  ASSERT_EQ(nodes[1].attribute_count, 2u);  // the declaration is not an attribute
  EXPECT_EQ(tree->attribute(nodes[1], 0).name, "lang");
  EXPECT_EQ(tree->attribute(nodes[1], 0).space, "http://www.w3.org/XML/1998/namespace");
  EXPECT_EQ(tree->attribute(nodes[1], 1).name, "plain");
  EXPECT_EQ(tree->attribute(nodes[1], 1).space, "");
  // The default namespace declared on "c" ends with that element, so its sibling "e" is in none.
  EXPECT_EQ(tree->space(nodes[2]), "urn:d");
  EXPECT_EQ(tree->space(nodes[3]), "");
}

TEST(XmlTree, NormalisesLineEndsAsXmlDoes) {
  // Both "\r\n" and a lone "\r" are read as one "\n", and a tab in an attribute value becomes a
  // space.
  const auto tree = markup::parse_wrapped("a\r\nb\rc<w v='1\t2'/>");
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->text(tree->nodes()[1]), "a\nb\nc");
  EXPECT_EQ(tree->attribute(tree->nodes()[2], "v"), "1 2");
}

TEST(XmlTree, ReadsWholeDocumentsWithoutTypeDeclarations) {
  const auto tree = markup::parse_document("<?xml version='1.0'?><!-- top --><a>x</a>");
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  // The XML declaration makes no node, so the comment is 0, the element 1 and its text 2.
  const auto nodes = tree->nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].kind, Kind::Comment);
  EXPECT_EQ(nodes[0].parent, markup::XmlTree::no_parent);
  EXPECT_EQ(nodes[1].parent, markup::XmlTree::no_parent);
  EXPECT_EQ(nodes[2].parent, 1u);

  // The second document uses no entity at all, which shows that the declaration itself is refused.
  for (const std::string_view document : {
           "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
           "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>",
       }) {
    SCOPED_TRACE(document);
    const auto refused = markup::parse_document(document);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Document type declarations are not allowed");
  }
  // The input ends after three bytes with the element still open, so the error lies one past the
  // last character.
  EXPECT_EQ(markup::parse_document("<a>").error().text(),
            "Malformed XML (no element found) at line 1, column 4");
}

TEST(XmlTree, CharacterData) {
  EXPECT_EQ(markup::character_data("a &amp; &#233;"), "a & \u00e9");
  // XML predefines no "mdash", so the text is not well-formed and gives nothing; empty content is
  // well-formed and gives an empty string.
  EXPECT_EQ(markup::character_data("a &mdash;"), std::nullopt);
  EXPECT_EQ(markup::character_data(""), "");
}

}  // namespace
