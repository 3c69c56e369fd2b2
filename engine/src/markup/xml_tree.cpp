/*
 * Reads a whole XML document with Expat and lays it out as the flat arrays of an XmlTree.
 * parse_document() makes a parser, ties it to a DocumentBuilder and feeds it the entire text in
 * one call; the handlers then append nodes, attributes and characters in document order. The
 * builder's stack of open elements supplies each node's parent, and popping it at an end tag fixes
 * where that element's subtree stops. Strings share one buffer and are kept as offset and size,
 * which the attribute lookups turn back into views. Syntax errors get their line and column from
 * malformed().
 */
#include "markup/xml_tree.h"

#include <expat.h>
#include <fmt/format.h>

#include <climits>
#include <memory>
#include <random>

#include "markup/xml_internal.h"

namespace markup {

namespace {

// Namespace names and local names reach the handlers joined by this
// character. A local name can never hold it, so the text after the last one
// is always the local name, whatever a namespace name holds.
constexpr char namespace_separator = '\n';

// Expat takes lengths as int; the limit also keeps positions in 32 bits.
constexpr std::size_t max_document_bytes = INT_MAX / 2;

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A namespace-aware parser whose hash salt comes from the system's random
// source, so attribute-name hash flooding stays out of reach.
Parser new_parser() {
  Parser parser(XML_ParserCreateNS(nullptr, namespace_separator));
  if (parser) {
    std::random_device random;
    // A shift of 31 is defined even where unsigned long has 32 bits; where it has 64, the two
    // draws fill 63 of them. Expat takes a salt of 0 as none set, so 0 becomes 1.
    unsigned long salt = (static_cast<unsigned long>(random()) << 31) ^ random();
    XML_SetHashSalt(parser.get(), salt == 0 ? 1 : salt);
  }
  return parser;
}

// Builds an XmlTree from Expat's events for one document.
class DocumentBuilder {
 public:
  DocumentBuilder(XML_Parser parser, std::size_t size)
      : parser_(parser),
        nodes_(XmlTreeAccess::nodes(tree_)),
        attributes_(XmlTreeAccess::attributes(tree_)),
        strings_(XmlTreeAccess::strings(tree_)) {
    // Only a hint: a namespace name is stored again for each element in it, so the buffer may
    // still grow. Offsets stay right when it does.
    strings_.reserve(size);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &DocumentBuilder::on_start, &DocumentBuilder::on_end);
    XML_SetCharacterDataHandler(parser, &DocumentBuilder::on_text);
    XML_SetCdataSectionHandler(parser, &DocumentBuilder::on_cdata,
                               &DocumentBuilder::on_cdata);
    XML_SetCommentHandler(parser, &DocumentBuilder::on_comment);
    XML_SetProcessingInstructionHandler(parser, &DocumentBuilder::on_instruction);
    XML_SetStartDoctypeDeclHandler(parser, &DocumentBuilder::on_doctype);
  }
  // The parser holds this object's address and the reference members point into its own tree_, so
  // a copy would write into another builder's tree.
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  XmlTree take() && { return std::move(tree_); }
  bool saw_doctype() const { return saw_doctype_; }

 private:
  static DocumentBuilder& self(void* data) {
    return *static_cast<DocumentBuilder*>(data);
  }

  std::uint32_t event_begin() const {
    return static_cast<std::uint32_t>(XML_GetCurrentByteIndex(parser_));
  }
  std::uint32_t event_end() const {
    return event_begin() + static_cast<std::uint32_t>(XML_GetCurrentByteCount(parser_));
  }

  // Returns the offset and size of the copy. The caller's text may be Expat's own buffer, which
  // lasts only for the handler call.
  std::pair<std::uint32_t, std::uint32_t> store(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(strings_.size());
    strings_.append(s);
    return {at, static_cast<std::uint32_t>(s.size())};
  }

  // Splits an expanded name into (namespace name, local name).
  static std::pair<std::string_view, std::string_view> split(std::string_view name) {
    // For example "urn:a\nb" is cut at 5 into "urn:a" and "b"; a name in no namespace has no
    // separator and comes back whole.
    const auto cut = name.rfind(namespace_separator);
    if (cut == std::string_view::npos) return {{}, name};
    return {name.substr(0, cut), name.substr(cut + 1)};
  }

  // Appends a node placed under the innermost open element and closes any growing text node. The
  // reference returned holds only until the next node is appended.
  XmlTree::Node& add(XmlTree::Kind kind) {
    text_open_ = false;
    XmlTree::Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.parent = open_.empty() ? XmlTree::no_parent : open_.back();
    node.begin_byte = event_begin();
    node.end_byte = event_end();
    // One past the node itself, which is final for a leaf; on_end() moves it on for an element.
    node.end = static_cast<std::uint32_t>(nodes_.size());
    return node;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    DocumentBuilder& b = self(data);
    const auto [space, local] = split(name);
    XmlTree::Node& node = b.add(XmlTree::Kind::Element);
    std::tie(node.name_at, node.name_size) = b.store(local);
    if (!space.empty()) std::tie(node.space_at, node.space_size) = b.store(space);
    node.first_attribute = static_cast<std::uint32_t>(b.attributes_.size());
    // Expat passes names and values in turn, ended by a null pointer. All of an element's
    // attributes are stored within this one call, so a first index and a count are enough to find
    // them.
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const auto [attribute_space, attribute_local] = split(a[0]);
      XmlTreeAccess::Stored stored{};
      std::tie(stored.name_at, stored.name_size) = b.store(attribute_local);
      if (!attribute_space.empty()) {
        std::tie(stored.space_at, stored.space_size) = b.store(attribute_space);
      }
      std::tie(stored.value_at, stored.value_size) = b.store(a[1]);
      b.attributes_.push_back(stored);
    }
    node.attribute_count =
        static_cast<std::uint32_t>(b.attributes_.size()) - node.first_attribute;
    // Pushed only after add() has read the stack, or the element would become its own parent.
    b.open_.push_back(static_cast<std::uint32_t>(b.nodes_.size() - 1));
  }

  static void on_end(void* data, const XML_Char*) {
    DocumentBuilder& b = self(data);
    // Without this, the "r" of "<b>q</b>r" would be added to the "q" inside the element.
    b.text_open_ = false;
    XmlTree::Node& node = b.nodes_[b.open_.back()];
    b.open_.pop_back();
    node.end = static_cast<std::uint32_t>(b.nodes_.size());
    // An empty-element tag reports its end with no bytes of its own, just
    // after the tag, which is then the element's end too.
    node.end_byte = b.event_end();
  }

  // Character data and CDATA sections grow one text node; nothing else is
  // stored while it is open, so its characters stay contiguous.
  XmlTree::Node& text_node() {
    // add() clears text_open_, so the flag is set after it.
    if (!text_open_) {
      XmlTree::Node& node = add(XmlTree::Kind::Text);
      node.text_at = static_cast<std::uint32_t>(strings_.size());
      text_open_ = true;
    }
    return nodes_.back();
  }

  // One run of text may arrive in several calls. In "<a>x&amp;y</a>" the pieces "x", "&" and "y"
  // give text_size 3, while the byte range grows from 3 to 10 to cover the reference as written.
  static void on_text(void* data, const XML_Char* text, int length) {
    DocumentBuilder& b = self(data);
    XmlTree::Node& node = b.text_node();
    b.strings_.append(text, static_cast<std::size_t>(length));
    node.text_size += static_cast<std::uint32_t>(length);
    node.end_byte = b.event_end();
  }

  // Serves both ends of a section, so the range takes in the "<![CDATA[" and "]]>" marks, and an
  // empty section still makes a text node.
  static void on_cdata(void* data) {
    DocumentBuilder& b = self(data);
    b.text_node().end_byte = b.event_end();
  }

  static void on_comment(void* data, const XML_Char* text) {
    DocumentBuilder& b = self(data);
    XmlTree::Node& node = b.add(XmlTree::Kind::Comment);
    std::tie(node.text_at, node.text_size) = b.store(text);
  }

  static void on_instruction(void* data, const XML_Char* target, const XML_Char* text) {
    DocumentBuilder& b = self(data);
    XmlTree::Node& node = b.add(XmlTree::Kind::Instruction);
    std::tie(node.name_at, node.name_size) = b.store(target);
    std::tie(node.text_at, node.text_size) = b.store(text);
  }

  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                         int) {
    DocumentBuilder& b = self(data);
    b.saw_doctype_ = true;
    // Stops for good, which makes XML_Parse() return an error; saw_doctype_ lets parse_document()
    // tell this from a syntax error.
    XML_StopParser(b.parser_, XML_FALSE);
  }

  XML_Parser parser_;
  // Must stay declared before the three references, which are bound to its members during
  // construction.
  XmlTree tree_;
  std::vector<XmlTree::Node>& nodes_;
  std::vector<XmlTreeAccess::Stored>& attributes_;
  std::string& strings_;
  std::vector<std::uint32_t> open_;  // indexes of the open elements, innermost last
  bool text_open_ = false;           // the last node is a text node still growing
  bool saw_doctype_ = false;
};

}  // namespace

Error malformed(std::string_view problem, std::string_view source, std::size_t at) {
  at = std::min(at, source.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (source[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < at; ++i) {
    if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) ++column;
  }
  return Error(
      fmt::format("Malformed XML ({}) at line {}, column {}", problem, line, column));
}

// `index` must be below node.attribute_count; it is not checked here. The views last as long as
// the tree's string buffer is unchanged.
XmlTree::Attribute XmlTree::attribute(const Node& node, std::size_t index) const {
  const StoredAttribute& a = attributes_[node.first_attribute + index];
  return {view(a.name_at, a.name_size), view(a.space_at, a.space_size),
          view(a.value_at, a.value_size)};
}

std::optional<std::string_view> XmlTree::attribute(const Node& node,
                                                   std::string_view name) const {
  for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
    const Attribute a = attribute(node, i);
    // An attribute in a namespace is passed over, so "lang" does not find xml:lang. An empty value
    // is returned as an empty view, unlike a missing attribute.
    if (a.space.empty() && a.name == name) return a.value;
  }
  return std::nullopt;
}

Result<XmlTree> parse_document(std::string_view document) {
  if (document.size() > max_document_bytes) return fail("Text too large to read as XML");
  const Parser parser = new_parser();
  if (!parser) return fail("Out of memory while reading XML");
  DocumentBuilder builder(parser.get(), document.size());
  // The size check above keeps this cast to int in range. Passing everything as one final buffer
  // makes Expat's byte positions offsets in `document`.
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()),
                XML_TRUE) != XML_STATUS_OK) {
    if (builder.saw_doctype()) return fail("Document type declarations are not allowed");
    // Expat gives -1 when it has no position; that is reported as the start of the document.
    const XML_Index at = XML_GetCurrentByteIndex(parser.get());
    return fail(malformed(XML_ErrorString(XML_GetErrorCode(parser.get())), document,
                          at < 0 ? 0 : static_cast<std::size_t>(at)));
  }
  return std::move(builder).take();
}

}  // namespace markup
