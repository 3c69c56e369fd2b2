// The reader of stored texts: "<root>" + content + "</root>" read as XML 1.0
// with namespaces, into an XmlTree. It reads the content alone, with the
// wrapper element open around it, which accepts exactly what reading the
// wrapped document would: every construct must be complete before the
// wrapper's end tag, and an end tag that closes the wrapper early leaves
// that end tag as junk after the document element.
//
// Names follow the fifth edition of XML 1.0 and Namespaces in XML 1.0
// (no colon in entity names or instruction targets). Each byte is looked at
// a bounded number of times, and nothing recurses, so time is linear in
// the text and nesting is limited only by memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "markup/xml_internal.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace markup {

namespace {

// Texts up to this size keep every byte position in 32 bits.
constexpr std::size_t max_content_bytes = 0x7FFFFFF0;

constexpr std::string_view invalid_token = "not well-formed (invalid token)";

// What a byte can begin, for the scanning loops.
enum class Byte : std::uint8_t {
  Plain,
  Lt,
  Amp,
  Bracket,
  Cr,
  TabOrLf,
  Quote,
  Control,
  High
};

constexpr std::array<Byte, 256> byte_kinds = [] {
  std::array<Byte, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    Byte kind = Byte::Plain;
    if (b >= 0x80)
      kind = Byte::High;
    else if (b == '<')
      kind = Byte::Lt;
    else if (b == '&')
      kind = Byte::Amp;
    else if (b == ']')
      kind = Byte::Bracket;
    else if (b == '\r')
      kind = Byte::Cr;
    else if (b == '\t' || b == '\n')
      kind = Byte::TabOrLf;
    else if (b == '\'' || b == '"')
      kind = Byte::Quote;
    else if (b < 0x20)
      kind = Byte::Control;
    kinds[static_cast<std::size_t>(b)] = kind;
  }
  return kinds;
}();

// Bytes copied as they stand: in character data, in an attribute value, and
// inside comments, CDATA sections and instructions.
constexpr auto plain_table = [](auto keep) {
  std::array<bool, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = keep(byte_kinds[b]);
  return table;
};
constexpr std::array<bool, 256> text_plain = plain_table(
    [](Byte k) { return k == Byte::Plain || k == Byte::TabOrLf || k == Byte::Quote; });
constexpr std::array<bool, 256> value_plain =
    plain_table([](Byte k) { return k == Byte::Plain || k == Byte::Bracket; });
constexpr std::array<bool, 256> raw_plain = plain_table(
    [](Byte k) { return k != Byte::Cr && k != Byte::Control && k != Byte::High; });

Byte kind_of(char c) { return byte_kinds[static_cast<unsigned char>(c)]; }

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_continuation(std::string_view s, std::size_t at, unsigned char low = 0x80,
                     unsigned char high = 0xBF) {
  if (at >= s.size()) return false;
  const auto b = static_cast<unsigned char>(s[at]);
  return b >= low && b <= high;
}

// The byte count of the XML character whose UTF-8 form starts at s[at] (a
// byte of 0x80 or above), with the character in `c`; 0 when the bytes are
// not UTF-8 or the character is not an XML character (U+FFFE, U+FFFF).
std::size_t high_char(std::string_view s, std::size_t at, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  auto bits = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[at + i]) & 0x3F);
  };
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) {
    if (!is_continuation(s, at + 1)) return 0;
    c = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
    return 2;
  }
  if (b0 < 0xF0) {
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (!is_continuation(s, at + 1, low, high) || !is_continuation(s, at + 2)) return 0;
    c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    return c == 0xFFFE || c == 0xFFFF ? 0 : 3;
  }
  if (b0 < 0xF5) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!is_continuation(s, at + 1, low, high) || !is_continuation(s, at + 2) ||
        !is_continuation(s, at + 3)) {
      return 0;
    }
    c = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) |
        bits(3);
    return 4;
  }
  return 0;
}

bool is_ascii_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_name_char(char c) {
  return is_ascii_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool is_high_name_start(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
         (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool is_high_name_char(char32_t c) {
  return is_high_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An attribute as read from its start tag, before namespaces are applied.
struct RawAttribute {
  std::string_view qname;  // as written
  std::size_t colon;       // position of the prefix colon in qname, or npos
  std::uint32_t value_at;  // the decoded value, in the tree's strings
  std::uint32_t value_size;
};

// An element whose end tag has not come yet.
struct OpenElement {
  std::uint32_t node;
  std::string_view qname;     // as written, for matching the end tag
  std::size_t bindings_mark;  // namespace declarations in force before it
};

struct Binding {
  std::string_view prefix;  // "" for the default namespace
  std::uint32_t uri_at, uri_size;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    const std::hash<std::string_view> h;
    return h(p.first) * 31 + h(p.second);
  }
};

class ContentReader {
 public:
  explicit ContentReader(std::string_view content)
      : s_(content),
        nodes_(XmlTreeAccess::nodes(tree_)),
        attributes_(XmlTreeAccess::attributes(tree_)),
        strings_(XmlTreeAccess::strings(tree_)) {}

  Result<XmlTree> read() && {
    if (s_.size() > max_content_bytes) return fail("Text too large to read as XML");
    // Every stored string is a distinct part of the source (or the
    // wrapper's name), so the strings fit in the source's size; the node
    // count is only guessed, and the guess is capped so that a long plain
    // text does not reserve room for nodes it never has.
    strings_.reserve(s_.size() + 8);
    nodes_.reserve(std::min<std::size_t>(s_.size() / 8 + 4, 4096));
    open_.reserve(16);
    raw_attributes_.reserve(8);
    if (!run()) return fail(malformed(problem_, s_, problem_at_));
    return std::move(tree_);
  }

 private:
  bool run() {
    XmlTree::Node& root = nodes_.emplace_back();
    root.kind = XmlTree::Kind::Element;
    root.name_at = store("root");
    root.name_size = 4;
    root.end_byte = static_cast<std::uint32_t>(s_.size());
    open_.push_back({0, "root", 0});
    while (at_ < s_.size()) {
      const char c = s_[at_];
      const bool ok = c == '<'   ? markup()
                      : c == '&' ? text_reference()
                                 : character_data();
      if (!ok) return false;
    }
    close_text();
    // The wrapper's end tag comes next: any other element still open does
    // not match it.
    if (open_.size() > 1) return problem("mismatched tag", s_.size());
    nodes_[0].end = static_cast<std::uint32_t>(nodes_.size());
    return true;
  }

  bool problem(std::string_view what, std::size_t at) {
    problem_ = what;
    problem_at_ = at;
    return false;
  }

  std::uint32_t store(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(strings_.size());
    strings_.append(s);
    return at;
  }

  std::uint32_t position() const { return static_cast<std::uint32_t>(at_); }

  XmlTree::Node& add_node(XmlTree::Kind kind, std::size_t begin) {
    XmlTree::Node& node = nodes_.emplace_back();
    node.kind = kind;
    node.parent = open_.back().node;
    node.begin_byte = static_cast<std::uint32_t>(begin);
    node.end = static_cast<std::uint32_t>(nodes_.size());
    return node;
  }

  // --- character data -----------------------------------------------------

  // The text node that character data at `begin` belongs to: the open one,
  // or a new one. Its characters are the strings stored while it is open.
  XmlTree::Node& text_node(std::size_t begin) {
    if (!text_open_) {
      text_node_ = static_cast<std::uint32_t>(nodes_.size());
      XmlTree::Node& node = add_node(XmlTree::Kind::Text, begin);
      node.text_at = static_cast<std::uint32_t>(strings_.size());
      text_open_ = true;
    }
    return nodes_[text_node_];
  }

  void close_text() {
    if (!text_open_) return;
    XmlTree::Node& node = nodes_[text_node_];
    node.text_size = static_cast<std::uint32_t>(strings_.size()) - node.text_at;
    text_open_ = false;
  }

  bool character_data() {
    text_node(at_);
    while (at_ < s_.size()) {
      const std::size_t run_start = at_;
      while (at_ < s_.size() && text_plain[static_cast<unsigned char>(s_[at_])]) ++at_;
      strings_.append(s_.substr(run_start, at_ - run_start));
      if (at_ >= s_.size()) break;
      const Byte kind = kind_of(s_[at_]);
      if (kind == Byte::Lt || kind == Byte::Amp) break;
      if (kind == Byte::Bracket) {
        if (s_.compare(at_, 3, "]]>") == 0) return problem(invalid_token, at_);
        strings_ += ']';
        ++at_;
      } else if (!special_char(kind)) {
        return false;
      }
    }
    nodes_[text_node_].end_byte = position();
    return true;
  }

  // Copies the character at at_ that the plain tables stop at: a line end,
  // or a character outside ASCII. Line ends are normalised as XML says: CR
  // LF and a lone CR become LF.
  bool special_char(Byte kind) {
    if (kind == Byte::Cr) {
      strings_ += '\n';
      at_ += at_ + 1 < s_.size() && s_[at_ + 1] == '\n' ? 2 : 1;
      return true;
    }
    if (kind == Byte::High) {
      char32_t c = 0;
      const std::size_t length = high_char(s_, at_, c);
      if (length == 0) return problem(invalid_token, at_);
      strings_.append(s_.substr(at_, length));
      at_ += length;
      return true;
    }
    return problem(invalid_token, at_);
  }

  // Copies s_[from, to) as the content of a comment, CDATA section or
  // instruction: any XML characters, line ends normalised.
  bool copy_raw(std::size_t from, std::size_t to) {
    at_ = from;
    while (at_ < to) {
      const std::size_t run_start = at_;
      while (at_ < to && raw_plain[static_cast<unsigned char>(s_[at_])]) ++at_;
      strings_.append(s_.substr(run_start, at_ - run_start));
      if (at_ >= to) break;
      if (!special_char(kind_of(s_[at_]))) return false;
    }
    return true;
  }

  // --- references ---------------------------------------------------------

  bool text_reference() {
    const std::size_t begin = at_;
    text_node(begin);
    if (!reference()) return false;
    nodes_[text_node_].end_byte = position();
    return true;
  }

  // Decodes the reference at at_ ("&name;", "&#d;", "&#xh;") into the
  // strings.
  bool reference() {
    const std::size_t begin = at_;
    ++at_;
    if (at_ < s_.size() && s_[at_] == '#') return character_reference(begin);
    const std::size_t name_end = ncname_end(at_);
    if (name_end == at_ || name_end >= s_.size() || s_[name_end] != ';') {
      return problem(invalid_token, name_end);
    }
    const std::string_view name = s_.substr(at_, name_end - at_);
    char c;
    if (name == "amp")
      c = '&';
    else if (name == "lt")
      c = '<';
    else if (name == "gt")
      c = '>';
    else if (name == "quot")
      c = '"';
    else if (name == "apos")
      c = '\'';
    else
      return problem("undefined entity", begin);
    strings_ += c;
    at_ = name_end + 1;
    return true;
  }

  bool character_reference(std::size_t begin) {
    ++at_;  // '#'
    const bool hex = at_ < s_.size() && s_[at_] == 'x';
    if (hex) ++at_;
    const std::size_t digits = at_;
    std::uint32_t value = 0;
    bool too_large = false;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      if (value > 0x10FFFF) {
        too_large = true;
        value = 0x110000;
      }
      ++at_;
    }
    if (at_ == digits || at_ >= s_.size() || s_[at_] != ';')
      return problem(invalid_token, at_);
    ++at_;
    if (too_large || !is_xml_char(value)) {
      return problem("reference to invalid character number", begin);
    }
    text::append_utf8(strings_, static_cast<char32_t>(value));
    return true;
  }

  // --- names --------------------------------------------------------------

  // The end of the name without colons that starts at `at` (`at` itself
  // when none does).
  std::size_t ncname_end(std::size_t at) const {
    std::size_t p = at;
    while (p < s_.size()) {
      const char c = s_[p];
      if (static_cast<unsigned char>(c) < 0x80) {
        if (!(p == at ? is_ascii_name_start(c) : is_ascii_name_char(c))) break;
        ++p;
        continue;
      }
      char32_t high = 0;
      const std::size_t length = high_char(s_, p, high);
      if (length == 0 || !(p == at ? is_high_name_start(high) : is_high_name_char(high)))
        break;
      p += length;
    }
    return p;
  }

  // Reads a qualified name at at_ (a name, or prefix ":" name); false when
  // none stands there.
  bool qname(std::string_view& name, std::size_t& colon) {
    const std::size_t start = at_;
    std::size_t end = ncname_end(start);
    if (end == start) return problem(invalid_token, start);
    colon = std::string_view::npos;
    if (end < s_.size() && s_[end] == ':') {
      colon = end - start;
      const std::size_t local_end = ncname_end(end + 1);
      if (local_end == end + 1) return problem(invalid_token, end + 1);
      end = local_end;
      if (end < s_.size() && s_[end] == ':') return problem(invalid_token, end);
    }
    name = s_.substr(start, end - start);
    at_ = end;
    return true;
  }

  bool skip_space() {
    const std::size_t start = at_;
    while (at_ < s_.size() && is_space(s_[at_])) ++at_;
    return at_ > start;
  }

  // --- markup -------------------------------------------------------------

  bool markup() {
    if (at_ + 1 >= s_.size()) return problem(invalid_token, at_ + 1);
    // A CDATA section is character data and goes on the open text node;
    // everything else ends it.
    if (s_[at_ + 1] == '!' && s_.compare(at_, 9, "<![CDATA[") == 0) return cdata();
    close_text();
    switch (s_[at_ + 1]) {
      case '/':
        return end_tag();
      case '?':
        return instruction();
      case '!':
        if (s_.compare(at_, 4, "<!--") == 0) return comment();
        return problem(invalid_token, at_ + 2);
      default:
        return start_tag();
    }
  }

  bool start_tag() {
    const std::size_t begin = at_;
    ++at_;
    std::string_view name;
    std::size_t colon = 0;
    if (!qname(name, colon)) return false;
    raw_attributes_.clear();
    bool empty = false;
    for (;;) {
      const bool spaced = skip_space();
      if (at_ >= s_.size()) return problem("unclosed token", begin);
      const char c = s_[at_];
      if (c == '>') {
        ++at_;
        break;
      }
      if (c == '/') {
        if (at_ + 1 >= s_.size() || s_[at_ + 1] != '>')
          return problem(invalid_token, at_ + 1);
        at_ += 2;
        empty = true;
        break;
      }
      if (!spaced) return problem(invalid_token, at_);
      if (!attribute()) return false;
    }
    if (!element(begin, name, colon)) return false;
    if (empty) close_element();
    return true;
  }

  bool attribute() {
    RawAttribute a{};
    if (!qname(a.qname, a.colon)) return false;
    skip_space();
    if (at_ >= s_.size() || s_[at_] != '=') return problem(invalid_token, at_);
    ++at_;
    skip_space();
    if (at_ >= s_.size() || kind_of(s_[at_]) != Byte::Quote)
      return problem(invalid_token, at_);
    const char quote = s_[at_++];
    a.value_at = static_cast<std::uint32_t>(strings_.size());
    for (;;) {
      const std::size_t run_start = at_;
      while (at_ < s_.size() && value_plain[static_cast<unsigned char>(s_[at_])]) ++at_;
      strings_.append(s_.substr(run_start, at_ - run_start));
      if (at_ >= s_.size()) return problem("unclosed token", run_start);
      const char c = s_[at_];
      const Byte kind = kind_of(c);
      if (c == quote) {
        ++at_;
        break;
      }
      if (kind == Byte::Quote) {
        strings_ += c;
        ++at_;
      } else if (kind == Byte::Amp) {
        if (!reference()) return false;
      } else if (kind == Byte::TabOrLf) {
        strings_ += ' ';  // white space in a value reads as a space
        ++at_;
      } else if (kind == Byte::Cr) {
        strings_ += ' ';
        at_ += at_ + 1 < s_.size() && s_[at_ + 1] == '\n' ? 2 : 1;
      } else if (kind == Byte::Lt) {
        return problem(invalid_token, at_);
      } else if (!special_char(kind)) {
        return false;
      }
    }
    a.value_size = static_cast<std::uint32_t>(strings_.size()) - a.value_at;
    raw_attributes_.push_back(a);
    return true;
  }

  // Applies the namespace declarations among the attributes just read and
  // adds the element with its attributes.
  bool element(std::size_t begin, std::string_view name, std::size_t colon) {
    if (raw_attributes_.size() > 1 && has_duplicate_names()) {
      return problem("duplicate attribute", begin);
    }
    const std::size_t mark = bindings_.size();
    bool any_prefixed = false;
    for (const RawAttribute& a : raw_attributes_) {
      if (is_declaration(a)) {
        if (!declare(a, begin)) return false;
      } else if (a.colon != std::string_view::npos) {
        any_prefixed = true;
      }
    }

    std::uint32_t space_at = 0, space_size = 0;
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    if (!resolve(prefix, colon != std::string_view::npos, space_at, space_size)) {
      return problem("unbound prefix", begin);
    }
    const std::string_view local =
        colon == std::string_view::npos ? name : name.substr(colon + 1);

    XmlTree::Node& node = add_node(XmlTree::Kind::Element, begin);
    node.name_at = store(local);
    node.name_size = static_cast<std::uint32_t>(local.size());
    node.space_at = space_at;
    node.space_size = space_size;
    node.first_attribute = static_cast<std::uint32_t>(attributes_.size());
    for (const RawAttribute& a : raw_attributes_) {
      if (is_declaration(a)) continue;
      XmlTreeAccess::Stored stored{};
      std::string_view attribute_local = a.qname;
      if (a.colon != std::string_view::npos) {
        attribute_local = a.qname.substr(a.colon + 1);
        if (!resolve(a.qname.substr(0, a.colon), true, stored.space_at,
                     stored.space_size)) {
          return problem("unbound prefix", begin);
        }
      }
      stored.name_at = store(attribute_local);
      stored.name_size = static_cast<std::uint32_t>(attribute_local.size());
      stored.value_at = a.value_at;
      stored.value_size = a.value_size;
      attributes_.push_back(stored);
    }
    // Storing strings and attributes leaves the node array alone, so `node`
    // still refers to the element.
    node.attribute_count =
        static_cast<std::uint32_t>(attributes_.size()) - node.first_attribute;
    if (any_prefixed && has_duplicate_expanded_names(node)) {
      return problem("duplicate attribute", begin);
    }
    node.end_byte = position();
    open_.push_back({static_cast<std::uint32_t>(nodes_.size() - 1), name, mark});
    return true;
  }

  static bool is_declaration(const RawAttribute& a) {
    const std::size_t prefix =
        a.colon == std::string_view::npos ? a.qname.size() : a.colon;
    return prefix == 5 && a.qname.compare(0, 5, "xmlns") == 0;
  }

  // Whether two attributes of the start tag just read share a name as
  // written. Tags with many attributes are checked through a set, so that
  // none costs quadratic time.
  bool has_duplicate_names() {
    const auto& as = raw_attributes_;
    if (as.size() <= 8) {
      for (std::size_t i = 0; i < as.size(); ++i) {
        for (std::size_t j = i + 1; j < as.size(); ++j) {
          if (as[i].qname == as[j].qname) return true;
        }
      }
      return false;
    }
    std::unordered_set<std::string_view> seen;
    for (const RawAttribute& a : as) {
      if (!seen.insert(a.qname).second) return true;
    }
    return false;
  }

  // Whether two attributes of `node` share a namespace and local name.
  bool has_duplicate_expanded_names(const XmlTree::Node& node) {
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> seen;
    for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
      const XmlTree::Attribute a = tree_.attribute(node, i);
      if (!seen.insert({a.space, a.name}).second) return true;
    }
    return false;
  }

  bool declare(const RawAttribute& a, std::size_t begin) {
    const bool is_default = a.colon == std::string_view::npos;
    const std::string_view prefix =
        is_default ? std::string_view() : a.qname.substr(a.colon + 1);
    const std::string_view uri =
        std::string_view(strings_).substr(a.value_at, a.value_size);
    if (prefix == "xmlns") {
      return problem("reserved prefix (xmlns) must not be declared or undeclared", begin);
    }
    if (prefix == "xml") {
      if (uri != xml_namespace) {
        return problem(
            "reserved prefix (xml) must not be undeclared or bound to another namespace "
            "name",
            begin);
      }
      return true;  // the xml prefix is bound to its namespace anyway
    }
    if (uri == xml_namespace || uri == xmlns_namespace) {
      return problem("prefix must not be bound to one of the reserved namespace names",
                     begin);
    }
    if (!is_default && uri.empty()) return problem("must not undeclare prefix", begin);
    bindings_.push_back({prefix, a.value_at, a.value_size});
    prefixes_[prefix].push_back(static_cast<std::uint32_t>(bindings_.size() - 1));
    return true;
  }

  // The namespace name that `prefix` stands for; for no prefix, the default
  // namespace (none when undeclared or declared empty). False for a prefix
  // bound to nothing.
  bool resolve(std::string_view prefix, bool prefixed, std::uint32_t& at,
               std::uint32_t& size) {
    at = size = 0;
    if (prefixed && prefix == "xml") {
      if (xml_namespace_size_ == 0) {
        xml_namespace_at_ = store(xml_namespace);
        xml_namespace_size_ = static_cast<std::uint32_t>(xml_namespace.size());
      }
      at = xml_namespace_at_;
      size = xml_namespace_size_;
      return true;
    }
    if (bindings_.empty()) return !prefixed;
    const auto found = prefixes_.find(prefix);
    if (found == prefixes_.end() || found->second.empty()) return !prefixed;
    const Binding& binding = bindings_[found->second.back()];
    at = binding.uri_at;
    size = binding.uri_size;
    return true;
  }

  void close_element() {
    const OpenElement element = open_.back();
    open_.pop_back();
    XmlTree::Node& node = nodes_[element.node];
    node.end = static_cast<std::uint32_t>(nodes_.size());
    node.end_byte = position();
    while (bindings_.size() > element.bindings_mark) {
      prefixes_[bindings_.back().prefix].pop_back();
      bindings_.pop_back();
    }
  }

  bool end_tag() {
    const std::size_t begin = at_;
    at_ += 2;
    std::string_view name;
    std::size_t colon = 0;
    if (!qname(name, colon)) return false;
    skip_space();
    if (at_ >= s_.size() || s_[at_] != '>') return problem(invalid_token, at_);
    ++at_;
    if (name != open_.back().qname) return problem("mismatched tag", begin + 2);
    if (open_.size() == 1) {
      // This closes the wrapper: the wrapper's own end tag is then junk.
      return problem("junk after document element", at_);
    }
    close_element();
    return true;
  }

  bool comment() {
    const std::size_t begin = at_;
    const std::size_t content = at_ + 4;
    const std::size_t dashes = s_.find("--", content);
    if (dashes == std::string_view::npos) return problem("unclosed token", begin);
    if (dashes + 2 >= s_.size() || s_[dashes + 2] != '>')
      return problem(invalid_token, dashes);
    XmlTree::Node& node = add_node(XmlTree::Kind::Comment, begin);
    const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size() - 1);
    node.text_at = static_cast<std::uint32_t>(strings_.size());
    if (!copy_raw(content, dashes)) return false;
    at_ = dashes + 3;
    XmlTree::Node& done = nodes_[index];
    done.text_size = static_cast<std::uint32_t>(strings_.size()) - done.text_at;
    done.end_byte = position();
    return true;
  }

  bool cdata() {
    const std::size_t begin = at_;
    const std::size_t content = at_ + 9;
    const std::size_t end = s_.find("]]>", content);
    if (end == std::string_view::npos) return problem("unclosed CDATA section", begin);
    text_node(begin);
    if (!copy_raw(content, end)) return false;
    at_ = end + 3;
    nodes_[text_node_].end_byte = position();
    return true;
  }

  bool instruction() {
    const std::size_t begin = at_;
    at_ += 2;
    const std::size_t target_end = ncname_end(at_);
    if (target_end == at_ || (target_end < s_.size() && s_[target_end] == ':')) {
      return problem(invalid_token, target_end);
    }
    const std::string_view target = s_.substr(at_, target_end - at_);
    if (target == "xml")
      return problem("XML or text declaration not at start of entity", begin);
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
      return problem(invalid_token,
                     begin);  // names beginning "xml" in any case are reserved
    }
    at_ = target_end;
    std::size_t data = at_;
    if (s_.compare(at_, 2, "?>") != 0) {
      if (!skip_space()) return problem(invalid_token, at_);
      data = at_;
    }
    const std::size_t end = s_.find("?>", data);
    if (end == std::string_view::npos) return problem("unclosed token", begin);
    XmlTree::Node& node = add_node(XmlTree::Kind::Instruction, begin);
    const std::uint32_t index = static_cast<std::uint32_t>(nodes_.size() - 1);
    node.name_at = store(target);
    node.name_size = static_cast<std::uint32_t>(target.size());
    node.text_at = static_cast<std::uint32_t>(strings_.size());
    if (!copy_raw(data, end)) return false;
    at_ = end + 2;
    XmlTree::Node& done = nodes_[index];
    done.text_size = static_cast<std::uint32_t>(strings_.size()) - done.text_at;
    done.end_byte = position();
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  XmlTree tree_;
  std::vector<XmlTree::Node>& nodes_;
  std::vector<XmlTreeAccess::Stored>& attributes_;
  std::string& strings_;

  std::vector<OpenElement> open_;             // the wrapper first, innermost last
  std::vector<RawAttribute> raw_attributes_;  // of the start tag being read
  std::vector<Binding> bindings_;             // declarations in force, in order
  // For each declared prefix, its bindings in force, innermost last.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> prefixes_;
  std::uint32_t xml_namespace_at_ = 0, xml_namespace_size_ = 0;

  bool text_open_ = false;  // the last node is a text node still growing
  std::uint32_t text_node_ = 0;

  std::string_view problem_;  // what went wrong, and where
  std::size_t problem_at_ = 0;
};

}  // namespace

Result<XmlTree> parse_wrapped(std::string_view content) {
  return ContentReader(content).read();
}

std::optional<std::string> character_data(std::string_view content) {
  const Result<XmlTree> tree = parse_wrapped(content);
  if (!tree) return std::nullopt;
  std::string text;
  for (const XmlTree::Node& node : tree->nodes()) {
    if (node.kind == XmlTree::Kind::Text) text.append(tree->text(node));
  }
  return text;
}

}  // namespace markup
