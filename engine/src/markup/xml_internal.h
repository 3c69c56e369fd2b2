// Write access to an XmlTree for the readers that build one.
#pragma once

#include <string>
#include <vector>

#include "markup/xml_tree.h"

namespace markup {

struct XmlTreeAccess {
  using Stored = XmlTree::StoredAttribute;
  static std::vector<XmlTree::Node>& nodes(XmlTree& tree) { return tree.nodes_; }
  static std::vector<Stored>& attributes(XmlTree& tree) { return tree.attributes_; }
  static std::string& strings(XmlTree& tree) { return tree.strings_; }
};

// The namespace names that XML reserves.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// "Malformed XML ({problem}) at line {line}, column {column}" for byte `at`
// of `source`, the column counted in characters.
Error malformed(std::string_view problem, std::string_view source, std::size_t at);

}  // namespace markup
