// A read-only XML 1.0 tree that keeps each node's byte range in the source,
// with namespaces resolved. Stored texts are read by a reader of our own,
// made for element content (every stored verse is read at least once, so
// its speed is the program's); whole documents by Expat.
//
// Nodes are kept in document order (a pre-order walk) in one array, each
// with the index one past its last descendant, so every walk is a loop over
// the array: no recursion, and no nesting limit beyond memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace markup {

class XmlTree {
 public:
  enum class Kind : std::uint8_t { Element, Text, Comment, Instruction };

  // One node. Its strings live in the tree: read them through name(),
  // space(), text() and attribute().
  struct Node {
    Kind kind = Kind::Element;
    std::uint32_t parent = no_parent;  // index of the parent element
    std::uint32_t end = 0;             // index one past the last node of its subtree
    std::uint32_t begin_byte = 0;      // the node's source text: [begin_byte,
    std::uint32_t end_byte = 0;        // end_byte), see the parse functions
    std::uint32_t name_at = 0, name_size = 0;    // local name; instruction target
    std::uint32_t space_at = 0, space_size = 0;  // namespace name, empty if none
    std::uint32_t text_at = 0, text_size = 0;    // decoded text; comment; data
    std::uint32_t first_attribute = 0, attribute_count = 0;
  };
  static constexpr std::uint32_t no_parent = UINT32_MAX;

  struct Attribute {
    std::string_view name;   // local name
    std::string_view space;  // namespace name, empty if none
    std::string_view value;  // after reference decoding and normalisation
  };

  // Every node in document order. Nodes without a parent are the top level:
  // the document element, and in a whole document the comments and
  // instructions around it.
  std::span<const Node> nodes() const { return nodes_; }

  // An element's local name, or an instruction's target; empty otherwise.
  std::string_view name(const Node& node) const {
    return view(node.name_at, node.name_size);
  }
  // An element's namespace name; empty when it is in no namespace.
  std::string_view space(const Node& node) const {
    return view(node.space_at, node.space_size);
  }
  // A text node's decoded character data (adjacent character data, CDATA
  // sections included, is one node), a comment's content, an instruction's
  // data; empty for an element.
  std::string_view text(const Node& node) const {
    return view(node.text_at, node.text_size);
  }

  // The element's attributes in document order; namespace declarations are
  // not attributes.
  Attribute attribute(const Node& node, std::size_t index) const;
  // The value of the element's attribute named `name` in no namespace.
  std::optional<std::string_view> attribute(const Node& node,
                                            std::string_view name) const;

 private:
  friend struct XmlTreeAccess;
  std::string_view view(std::uint32_t at, std::uint32_t size) const {
    return std::string_view(strings_).substr(at, size);
  }
  struct StoredAttribute {
    std::uint32_t name_at, name_size, space_at, space_size, value_at, value_size;
  };

  std::vector<Node> nodes_;
  std::vector<StoredAttribute> attributes_;
  std::string strings_;  // every name, namespace, text and value, back to back
};

// Parses "<root>" + content + "</root>", the form in which every stored text
// is read. Byte ranges are offsets in `content`: the wrapper element's range
// is the whole of `content`, every other node's range is its exact source
// text. A text that is not well-formed fails with the reader's message
// naming the problem and its line and column within `content`, for example
// "Malformed XML (mismatched tag) at line 1, column 9".
// Bytes that are not UTF-8 fail as malformed. Time is linear in the size of
// `content`; nesting is limited by memory only. Safe from any thread.
[[nodiscard]] Result<XmlTree> parse_wrapped(std::string_view content);

// Parses a whole XML document (encoding as its declaration says, UTF-8 by
// default). A document type declaration is refused with "Document type
// declarations are not allowed", so no entity but the predefined ones can
// be defined or expanded. Byte ranges are offsets in `document`. Safe from
// any thread.
[[nodiscard]] Result<XmlTree> parse_document(std::string_view document);

// The concatenated character data of `content` read as parse_wrapped()
// reads it, or nothing when it is not well-formed. Safe from any thread.
std::optional<std::string> character_data(std::string_view content);

}  // namespace markup
