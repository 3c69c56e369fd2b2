#include "markup/xml_tree.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace markup {

namespace {

// Namespace names and local names reach the handlers joined by this
// character. A local name can never hold it, so the text after the last one
// is always the local name, whatever a namespace name holds.
constexpr char namespace_separator = '\n';

constexpr std::string_view wrapper_open = "<root>";
constexpr std::string_view wrapper_close = "</root>";

// Expat takes chunk lengths as int; one limit for every input keeps all byte
// positions in 32 bits.
constexpr std::size_t max_source_bytes = INT_MAX / 2;

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserFree>;

// One parser per thread, reset for every text: creating a parser costs more
// than reading a verse. The hash salt is drawn once per thread from the
// system's random source, so attribute-name hash flooding stays out of
// reach without a system call for every text.
XML_Parser thread_parser(const char* encoding) {
  thread_local ParserHandle cached;
  thread_local unsigned long salt = 0;
  if (!cached) {
    cached.reset(XML_ParserCreateNS(encoding, namespace_separator));
    if (!cached) return nullptr;
    std::random_device random;
    salt = (static_cast<unsigned long>(random()) << 31) ^ random();
    if (salt == 0) salt = 1;
  } else if (!XML_ParserReset(cached.get(), encoding)) {
    cached.reset(XML_ParserCreateNS(encoding, namespace_separator));
    if (!cached) return nullptr;
  }
  XML_SetHashSalt(cached.get(), salt);
  return cached.get();
}

// Line and column (both from 1, the column in characters) of byte `at` of
// `source`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view source,
                                                    std::size_t at) {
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
  return {line, column};
}

}  // namespace

// Builds an XmlTree from one parser's events. `offset` is the number of
// bytes fed before the source (the wrapper's start tag), so that positions
// count from the source's first byte.
class XmlTreeBuilder {
 public:
  XmlTreeBuilder(XML_Parser parser, std::size_t offset, std::size_t source_size)
      : parser_(parser), offset_(offset) {
    tree_.strings_.reserve(source_size);
    tree_.nodes_.reserve(source_size / 24 + 4);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XmlTreeBuilder::on_start, &XmlTreeBuilder::on_end);
    XML_SetCharacterDataHandler(parser, &XmlTreeBuilder::on_text);
    XML_SetCdataSectionHandler(parser, &XmlTreeBuilder::on_cdata_start,
                               &XmlTreeBuilder::on_cdata_end);
    XML_SetCommentHandler(parser, &XmlTreeBuilder::on_comment);
    XML_SetProcessingInstructionHandler(parser, &XmlTreeBuilder::on_instruction);
    XML_SetStartDoctypeDeclHandler(parser, &XmlTreeBuilder::on_doctype);
  }

  XmlTree take() && { return std::move(tree_); }

  // The wrapper element's range: the whole source between its tags.
  void cover_source(std::size_t source_size) {
    tree_.nodes_.front().begin_byte = 0;
    tree_.nodes_.front().end_byte = static_cast<std::uint32_t>(source_size);
  }
  bool saw_doctype() const { return saw_doctype_; }

 private:
  static XmlTreeBuilder& self(void* data) { return *static_cast<XmlTreeBuilder*>(data); }

  // Start and end of the current event, as offsets in the source.
  std::uint32_t event_begin() const {
    const auto at = XML_GetCurrentByteIndex(parser_);
    return at < static_cast<XML_Index>(offset_) ? 0
                                                 : static_cast<std::uint32_t>(at - offset_);
  }
  std::uint32_t event_end() const {
    return event_begin() + static_cast<std::uint32_t>(XML_GetCurrentByteCount(parser_));
  }

  std::uint32_t store(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(tree_.strings_.size());
    tree_.strings_.append(s);
    return at;
  }

  // Stores a namespace name; consecutive elements usually share one, so a
  // repeat of the last stored name reuses it.
  std::pair<std::uint32_t, std::uint32_t> store_space(std::string_view space) {
    if (space.empty()) return {0, 0};
    if (space != tree_.view(last_space_at_, last_space_size_)) {
      last_space_at_ = store(space);
      last_space_size_ = static_cast<std::uint32_t>(space.size());
    }
    return {last_space_at_, last_space_size_};
  }

  // Splits an expanded name into (namespace name, local name).
  static std::pair<std::string_view, std::string_view> split(std::string_view name) {
    const auto cut = name.rfind(namespace_separator);
    if (cut == std::string_view::npos) return {{}, name};
    return {name.substr(0, cut), name.substr(cut + 1)};
  }

  XmlTree::Node& add(XmlTree::Kind kind, std::uint32_t begin, std::uint32_t end) {
    text_open_ = false;
    XmlTree::Node& node = tree_.nodes_.emplace_back();
    node.kind = kind;
    node.parent = open_.empty() ? XmlTree::no_parent : open_.back();
    node.begin_byte = begin;
    node.end_byte = end;
    node.end = static_cast<std::uint32_t>(tree_.nodes_.size());
    return node;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    XmlTreeBuilder& b = self(data);
    const auto [space, local] = split(name);
    XmlTree::Node& node = b.add(XmlTree::Kind::Element, b.event_begin(), b.event_end());
    node.name_size = static_cast<std::uint32_t>(local.size());
    node.name_at = b.store(local);
    std::tie(node.space_at, node.space_size) = b.store_space(space);
    node.first_attribute = static_cast<std::uint32_t>(b.tree_.attributes_.size());
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const auto [attribute_space, attribute_local] = split(a[0]);
      const std::string_view value = a[1];
      XmlTree::StoredAttribute stored{};
      stored.name_size = static_cast<std::uint32_t>(attribute_local.size());
      stored.name_at = b.store(attribute_local);
      std::tie(stored.space_at, stored.space_size) = b.store_space(attribute_space);
      stored.value_size = static_cast<std::uint32_t>(value.size());
      stored.value_at = b.store(value);
      b.tree_.attributes_.push_back(stored);
    }
    node.attribute_count =
        static_cast<std::uint32_t>(b.tree_.attributes_.size()) - node.first_attribute;
    b.open_.push_back(static_cast<std::uint32_t>(b.tree_.nodes_.size() - 1));
  }

  static void on_end(void* data, const XML_Char*) {
    XmlTreeBuilder& b = self(data);
    b.text_open_ = false;
    XmlTree::Node& node = b.tree_.nodes_[b.open_.back()];
    b.open_.pop_back();
    node.end = static_cast<std::uint32_t>(b.tree_.nodes_.size());
    // An empty-element tag reports its end with no bytes of its own, just
    // after the tag, which is then the element's end too.
    node.end_byte = b.event_end();
  }

  static void on_text(void* data, const XML_Char* text, int length) {
    XmlTreeBuilder& b = self(data);
    const std::string_view piece(text, static_cast<std::size_t>(length));
    if (!b.text_open_) b.open_text(b.event_begin());
    // Nothing else is stored while a text node is open, so its characters
    // stay contiguous.
    XmlTree::Node& node = b.tree_.nodes_.back();
    b.tree_.strings_.append(piece);
    node.text_size += static_cast<std::uint32_t>(piece.size());
    node.end_byte = b.event_end();
  }

  void open_text(std::uint32_t begin) {
    XmlTree::Node& node = add(XmlTree::Kind::Text, begin, begin);
    node.text_at = static_cast<std::uint32_t>(tree_.strings_.size());
    text_open_ = true;
  }

  // A CDATA section is character data: it opens or continues a text node
  // whose source range includes the section's delimiters.
  static void on_cdata_start(void* data) {
    XmlTreeBuilder& b = self(data);
    if (!b.text_open_) b.open_text(b.event_begin());
    b.tree_.nodes_.back().end_byte = b.event_end();
  }
  static void on_cdata_end(void* data) {
    XmlTreeBuilder& b = self(data);
    b.tree_.nodes_.back().end_byte = b.event_end();
  }

  static void on_comment(void* data, const XML_Char* text) {
    XmlTreeBuilder& b = self(data);
    const std::string_view content = text;
    XmlTree::Node& node = b.add(XmlTree::Kind::Comment, b.event_begin(), b.event_end());
    node.text_size = static_cast<std::uint32_t>(content.size());
    node.text_at = b.store(content);
  }

  static void on_instruction(void* data, const XML_Char* target, const XML_Char* text) {
    XmlTreeBuilder& b = self(data);
    const std::string_view name = target;
    const std::string_view content = text;
    XmlTree::Node& node = b.add(XmlTree::Kind::Instruction, b.event_begin(), b.event_end());
    node.name_size = static_cast<std::uint32_t>(name.size());
    node.name_at = b.store(name);
    node.text_size = static_cast<std::uint32_t>(content.size());
    node.text_at = b.store(content);
  }

  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                         int) {
    XmlTreeBuilder& b = self(data);
    b.saw_doctype_ = true;
    XML_StopParser(b.parser_, XML_FALSE);
  }

  XML_Parser parser_;
  std::size_t offset_;
  XmlTree tree_;
  std::vector<std::uint32_t> open_;  // indexes of the open elements, innermost last
  bool text_open_ = false;           // the last node is a text node still growing
  bool saw_doctype_ = false;
  std::uint32_t last_space_at_ = 0, last_space_size_ = 0;
};

namespace {

Error too_large() { return Error("Text too large to read as XML"); }
Error out_of_memory() { return Error("Out of memory while reading XML"); }

// The reader's message for the failure of `parser`, placed in `source`
// (whose first byte the parser saw after `offset` bytes).
Error parse_error(XML_Parser parser, std::string_view source, std::size_t offset) {
  const XML_Index at = XML_GetCurrentByteIndex(parser);
  const std::size_t in_source =
      at < static_cast<XML_Index>(offset) ? 0 : static_cast<std::size_t>(at) - offset;
  const auto [line, column] = line_and_column(source, in_source);
  return Error(fmt::format("Malformed XML ({}) at line {}, column {}",
                           XML_ErrorString(XML_GetErrorCode(parser)), line, column));
}

bool feed(XML_Parser parser, std::string_view bytes, bool final) {
  return XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()),
                   final ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
}

}  // namespace

XmlTree::Attribute XmlTree::attribute(const Node& node, std::size_t index) const {
  const StoredAttribute& a = attributes_[node.first_attribute + index];
  return {view(a.name_at, a.name_size), view(a.space_at, a.space_size),
          view(a.value_at, a.value_size)};
}

std::optional<std::string_view> XmlTree::attribute(const Node& node,
                                                   std::string_view name) const {
  for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
    const Attribute a = attribute(node, i);
    if (a.space.empty() && a.name == name) return a.value;
  }
  return std::nullopt;
}

Result<XmlTree> parse_wrapped(std::string_view content) {
  if (content.size() > max_source_bytes) return fail(too_large());
  XML_Parser parser = thread_parser("UTF-8");
  if (parser == nullptr) return fail(out_of_memory());
  XmlTreeBuilder builder(parser, wrapper_open.size(), content.size());
  if (!feed(parser, wrapper_open, false) || !feed(parser, content, false) ||
      !feed(parser, wrapper_close, true)) {
    return fail(parse_error(parser, content, wrapper_open.size()));
  }
  builder.cover_source(content.size());
  return std::move(builder).take();
}

Result<XmlTree> parse_document(std::string_view document) {
  if (document.size() > max_source_bytes) return fail(too_large());
  XML_Parser parser = thread_parser(nullptr);
  if (parser == nullptr) return fail(out_of_memory());
  XmlTreeBuilder builder(parser, 0, document.size());
  if (!feed(parser, document, true)) {
    if (builder.saw_doctype()) return fail("Document type declarations are not allowed");
    return fail(parse_error(parser, document, 0));
  }
  return std::move(builder).take();
}

std::optional<std::string> character_data(std::string_view content) {
  if (content.size() > max_source_bytes) return std::nullopt;
  XML_Parser parser = thread_parser("UTF-8");
  if (parser == nullptr) return std::nullopt;
  std::string text;
  XML_SetUserData(parser, &text);
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int length) {
    static_cast<std::string*>(data)->append(s, static_cast<std::size_t>(length));
  });
  if (!feed(parser, "<r>", false) || !feed(parser, content, false) ||
      !feed(parser, "</r>", true)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace markup
