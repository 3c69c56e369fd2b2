/*
 * Decides whether parsed markup keeps to a fixed vocabulary of elements, attributes and values.
 * Text is first parsed into a flat node list; one pass over it looks for comments and
 * instructions, and a second checks each element's name, then its namespace, then its attributes.
 * The first failure ends the call, so one error is reported at a time, and nothing is kept between
 * calls.
 */
#include "markup/validate.h"

#include "markup/utf8_internal.h"
#include "markup/xml_tree.h"
#include "reference/passage.h"
#include "text/unicode.h"

namespace markup {

namespace {

// Which attributes an element of stored markup may carry.
enum class Attributes { None, Word, Note, Ref, Foreign };

// The rule for an element's local name; nothing when the name is not one of
// the thirteen.
std::optional<Attributes> element_rule(std::string_view name) {
  switch (name.size()) {
    case 1:
      switch (name[0]) {
        case 'b':
        case 'i':
        case 'h':
        case 'p':
        case 'l':
          return Attributes::None;
        case 'w':
          return Attributes::Word;
        default:
          return std::nullopt;
      }
    case 2:
      if (name == "br" || name == "sc") return Attributes::None;
      return std::nullopt;
    case 3:
      if (name == "red") return Attributes::None;
      if (name == "ref") return Attributes::Ref;
      return std::nullopt;
    case 4:
      if (name == "root") return Attributes::None;
      if (name == "note") return Attributes::Note;
      return std::nullopt;
    case 7:
      if (name == "foreign") return Attributes::Foreign;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool allows(Attributes rule, std::string_view name) {
  switch (rule) {
    case Attributes::None:
      return false;
    case Attributes::Word:
      return name == "strong" || name == "morph" || name == "lemma";
    case Attributes::Note:
      return name == "marker" || name == "kind";
    case Attributes::Ref:
      return name == "target";
    case Attributes::Foreign:
      return name == "lang" || name == "dir";
  }
  return false;
}

// A white-space separated list of items, each "G" or "H" and one or more
// ASCII digits; an empty list is valid.
bool valid_strong(std::string_view value) {
  // An item in AfterLetter still lacks a digit, so the value may not end or meet white space
  // there. "G1 H" goes AfterLetter, InDigits, Between, AfterLetter and fails at the end; "G1H2"
  // fails at the "H", because a new item can start only from Between.
  enum { Between, AfterLetter, InDigits } state = Between;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t length = 0;
    const char32_t c = utf8::decode_at(value, i, length);
    i += length;
    if (text::is_white_space(c)) {
      if (state == AfterLetter) return false;
      state = Between;
    } else if (state == Between) {
      if (c != 'G' && c != 'H') return false;
      state = AfterLetter;
    } else if (c >= '0' && c <= '9') {
      state = InDigits;
    } else {
      return false;
    }
  }
  return state != AfterLetter;
}

// Runs after allows() has accepted the name, so the name alone picks the check. Other permitted
// attributes, such as morph or lang, take any value, even an empty one.
Result<void> check_value(std::string_view name, std::string_view value) {
  if (name == "dir") {
    if (value != "ltr" && value != "rtl") return fail("Invalid text direction");
  } else if (name == "target") {
    TRY(reference::parse(value));
  } else if (name == "strong") {
    if (!valid_strong(value)) return fail("Invalid Strong's number");
  }
  return {};
}

Result<void> check_element(const XmlTree& tree, const XmlTree::Node& node) {
  const std::string_view name = tree.name(node);
  const std::optional<Attributes> rule = element_rule(name);
  // The name is tested before the namespace, so "x:div" is reported as a bad element and "x:b" as
  // a namespace error.
  if (!rule) return fail("Unsafe markup element: " + std::string(name));
  if (!tree.space(node).empty())
    return fail("Namespaces are not allowed in stored markup");
  for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
    const XmlTree::Attribute attribute = tree.attribute(node, i);
    // Namespace declarations do not reach this loop, as the reader leaves them out of the tree. A
    // prefixed attribute does, and fails even when its local name is allowed, as with xml:lang on
    // foreign.
    if (!attribute.space.empty() || !allows(*rule, attribute.name)) {
      return fail("Unsafe markup attribute: " + std::string(attribute.name));
    }
    TRY(check_value(attribute.name, attribute.value));
  }
  return {};
}

}  // namespace

Result<void> validate(std::string_view text) {
  const XmlTree tree = TRY(parse_wrapped(text));
  return validate(tree);
}

Result<void> validate(const XmlTree& tree) {
  const auto nodes = tree.nodes();
  // Comments and instructions are looked for over the whole text first, so
  // they are what is reported even when a bad element comes before them.
  for (const XmlTree::Node& node : nodes) {
    if (node.kind == XmlTree::Kind::Comment || node.kind == XmlTree::Kind::Instruction) {
      return fail(
          "Processing instructions and comments are not permitted in stored markup");
    }
  }
  // Nodes stand in document order, and the wrapper is among them as an ordinary root element
  // without attributes.
  for (const XmlTree::Node& node : nodes) {
    if (node.kind == XmlTree::Kind::Element) TRY(check_element(tree, node));
  }
  return {};
}

}  // namespace markup
