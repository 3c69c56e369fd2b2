/*
 * Reduces stored markup to its running text. The tree form joins the text nodes in document order
 * and hands the result to normalize(), which settles all white space at the end; the string form
 * only parses first.
 */
#include "markup/plain.h"

#include "markup/utf8_internal.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace markup {

std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The space is written only when another character follows, so white space at either end
  // vanishes: "  a  b " gives "a b".
  bool gap = false;  // white space seen since the last piece
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (text::is_white_space(lead)) {
        gap = true;
      } else {
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += static_cast<char>(lead);
      }
      ++i;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = utf8::decode_at(text, i, length);
    if (text::is_white_space(c)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

Result<std::string> plain(std::string_view markup) {
  const XmlTree tree = TRY(parse_wrapped(markup));
  return plain(tree);
}

std::string plain(const XmlTree& tree) {
  const auto nodes = tree.nodes();
  std::string collected;
  if (!nodes.empty())
    collected.reserve(nodes.front().end_byte - nodes.front().begin_byte);
  for (std::size_t i = 0; i < nodes.size();) {
    const XmlTree::Node& node = nodes[i];
    if (node.kind == XmlTree::Kind::Text) {
      collected.append(tree.text(node));
    } else if (node.kind == XmlTree::Kind::Element) {
      const std::string_view name = tree.name(node);
      if (name == "note") {
        // Jumps past the whole subtree, which `end` closes off.
        i = node.end;  // a note anchor's content is not running text
        continue;
      }
      // Keeps words apart where only a tag divides them: "one<br/>two" gives "one two". Surplus
      // spaces disappear in normalize().
      if (name == "br" || name == "p" || name == "l" || name == "h") collected += ' ';
    }
    ++i;
  }
  return normalize(collected);
}

}  // namespace markup
