#include "notes/imported_document.h"

#include <string_view>
#include <utility>
#include <vector>

namespace notes::imported_document {
namespace {

Json mark(std::string_view type) {
  Json out = Json::object();
  out["type"] = type;
  return out;
}

Json hard_break() { return mark("hardBreak"); }

Json text_node(std::string_view text, const Json& marks) {
  Json out = Json::object();
  out["type"] = "text";
  out["text"] = text;
  out["marks"] = marks;
  return out;
}

}  // namespace

void walk(const markup::XmlTree& tree, std::size_t index, Json marks, Json& out) {
  using Kind = markup::XmlTree::Kind;
  const auto nodes = tree.nodes();
  if (index >= nodes.size()) return;

  // The open elements above the node being read: where each one's subtree
  // ends and the marks its content carries. Kept on the heap, so a deeply
  // nested text cannot exhaust the call stack.
  struct Open {
    std::size_t end;
    Json marks;
  };
  std::vector<Open> open;
  open.push_back({nodes[index].end, std::move(marks)});
  for (std::size_t at = index; at < open.front().end;) {
    while (open.size() > 1 && at >= open.back().end) open.pop_back();
    const markup::XmlTree::Node& node = nodes[at];
    // The first node's marks are those given; a child's are its parent's.
    const Json& current = open.back().marks;
    if (node.kind == Kind::Text) {
      if (!tree.text(node).empty()) out.push_back(text_node(tree.text(node), current));
      ++at;
      continue;
    }
    if (node.kind != Kind::Element) {
      ++at;
      continue;
    }
    const std::string_view name = tree.name(node);
    if (name == "br") {
      out.push_back(hard_break());
      at = node.end;
      continue;
    }
    if ((name == "h" || name == "l" || name == "p") && !out.empty()) {
      out.push_back(hard_break());
    }
    Json inner = current;
    if (name == "b") inner.push_back(mark("bold"));
    if (name == "i") inner.push_back(mark("italic"));
    if (at == index) {
      open.front().marks = std::move(inner);
    } else {
      open.push_back({node.end, std::move(inner)});
    }
    ++at;
  }
}

Json document(const markup::XmlTree& tree) {
  Json inline_nodes = Json::array();
  walk(tree, 0, Json::array(), inline_nodes);
  Json paragraph = Json::object();
  paragraph["type"] = "paragraph";
  paragraph["content"] = std::move(inline_nodes);
  Json out = Json::object();
  out["type"] = "doc";
  out["content"] = Json::array({std::move(paragraph)});
  return out;
}

}  // namespace notes::imported_document
