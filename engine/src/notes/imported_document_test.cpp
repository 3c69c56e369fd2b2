/*
 * Builds trees from small markup strings and compares what walk and document make of them as
 * compact JSON text, so member order and mark order count as well as content. Most cases go
 * through one helper that checks the outer document and returns only its inline nodes; the last
 * calls walk directly, with a start node and marks of its own.
 */
#include "notes/imported_document.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writing.h"

namespace {

// EXPECT_TRUE records a failure but lets the function run on, so the early return is what keeps a
// failed parse from being dereferenced. The error text is only evaluated when the check fails.
std::string inline_nodes(const std::string& content) {
  const auto tree = markup::parse_wrapped(content);
  EXPECT_TRUE(tree.has_value()) << tree.error().text();
  if (!tree) return {};
  const Json document = notes::imported_document::document(*tree);
  EXPECT_EQ(document["type"], "doc");
  EXPECT_EQ(document["content"].size(), 1u);
  EXPECT_EQ(document["content"][0]["type"], "paragraph");
  return json::write_compact(document["content"][0]["content"]);
}

TEST(ImportedDocument, TextRunsMarksAndBreaks) {
  struct Row {
    std::string content;
    std::string nodes;
  };
  const std::string a = R"({"type":"text","text":"A","marks":[]})";
  const std::string b = R"({"type":"text","text":"B","marks":[]})";
  const std::string hard = R"({"type":"hardBreak"})";
  const std::string bold = R"({"type":"bold"})";
  const std::string italic = R"({"type":"italic"})";
  for (const Row& row : {
           Row{"", "[]"},
           Row{"<p>A</p><p>B</p>", "[" + a + "," + hard + "," + b + "]"},
           Row{"<h>A</h><l>B</l>", "[" + a + "," + hard + "," + b + "]"},
           Row{"<p></p><p>A</p>", "[" + a + "]"},  // nothing before, so no break
           Row{"A<br/>B", "[" + a + "," + hard + "," + b + "]"},
           Row{"<br>ignored</br>", "[" + hard + "]"},
           Row{"<b>A<i>B</i></b>", R"([{"type":"text","text":"A","marks":[)" + bold +
                                       R"(]},{"type":"text","text":"B","marks":[)" +
                                       bold + "," + italic + "]}]"},
           Row{"<b><b>A</b></b>",
               R"([{"type":"text","text":"A","marks":[)" + bold + "," + bold + "]}]"},
           Row{"<sc><w strong=\"H1\"><red>A</red></w></sc>", "[" + a + "]"},
           Row{"<!-- c --><?pi x?>A", "[" + a + "]"},
           Row{" &amp; ", R"([{"type":"text","text":" & ","marks":[]}])"},
           Row{"<i>A</i>B",
               R"([{"type":"text","text":"A","marks":[)" + italic + "]}," + b + "]"},
       }) {
    SCOPED_TRACE(row.content);
    EXPECT_EQ(inline_nodes(row.content), row.nodes);
  }
}

// A walk that called itself for each level would need 200,000 nested calls here; the one text run
// at the bottom shows that the innermost node is still reached.
TEST(ImportedDocument, DeepNestingNeedsNoStack) {
  std::string content;
  constexpr int depth = 200'000;
  for (int n = 0; n < depth; ++n) content += "<w>";
  content += "A";
  for (int n = 0; n < depth; ++n) content += "</w>";
  EXPECT_EQ(inline_nodes(content), R"([{"type":"text","text":"A","marks":[]}])");
}

TEST(ImportedDocument, WalkStartsFromAnyNodeWithTheMarksGiven) {
  const auto tree = markup::parse_wrapped("<p>x</p><i>A</i>").value();
  Json out = Json::array();
  Json marks = Json::array({Json{{"type", "bold"}}});
  // Nodes count in document order: 0 is the wrapper, 1 the p, 2 its text x, 3 the i.
  notes::imported_document::walk(tree, 3, marks, out);  // the i element
  EXPECT_EQ(
      json::write_compact(out),
      R"([{"type":"text","text":"A","marks":[{"type":"bold"},{"type":"italic"}]}])");
}

}  // namespace
