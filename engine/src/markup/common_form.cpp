/*
 * Reads stored markup in one forward pass and reports it to a sink as text, open and close calls.
 * A Reader moves one position through the content, switching between character data and tags at
 * each '<', and keeps a stack of open elements to check nesting. Byte tables let it hand over
 * plain runs as slices of the source; only references, line ends and unusual attribute values go
 * through a buffer. Whatever it can't vouch for makes the step return false, which ends the whole
 * reading at once. Calls already made to the sink are not taken back.
 */
#include "markup/common_form.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "reference/passage.h"
#include "text/unicode.h"

namespace markup {

namespace {

// Texts up to this size are read by parse_wrapped; larger ones it refuses.
constexpr std::size_t max_content_bytes = 0x7FFFFFF0;

// Bytes that character data copies as they stand: ASCII from the space up,
// tab and line feed, less '<', '&' and ']'.
constexpr std::array<bool, 256> text_run = [] {
  std::array<bool, 256> table{};
  // The range takes in 0x7F, which XML allows. Carriage return stays out so that the reader stops
  // there and turns it into a line feed.
  for (std::size_t b = 0x20; b < 0x80; ++b) table[b] = true;
  table['\t'] = table['\n'] = true;
  table['<'] = table['&'] = table[']'] = false;
  return table;
}();

// Bytes that an attribute value copies as they stand: ASCII from the space
// up, less '<', '&' and both quotes.
constexpr std::array<bool, 256> value_run = [] {
  std::array<bool, 256> table{};
  // Tab and line feed stay out because they must become spaces, and both quotes so that a scan
  // stops at the closing one.
  for (std::size_t b = 0x20; b < 0x80; ++b) table[b] = true;
  table['<'] = table['&'] = table['"'] = table['\''] = false;
  return table;
}();

// ASCII bytes a name may hold. Digits, '-' and '.' pass even in first place, where XML forbids
// them, because the lookup of known names then turns such a name down.
constexpr std::array<bool, 256> name_byte = [] {
  std::array<bool, 256> table{};
  for (std::size_t b = 'a'; b <= 'z'; ++b) table[b] = true;
  for (std::size_t b = 'A'; b <= 'Z'; ++b) table[b] = true;
  for (std::size_t b = '0'; b <= '9'; ++b) table[b] = true;
  table['_'] = table['-'] = table['.'] = true;
  return table;
}();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters XML 1.0 allows: surrogates, U+FFFE, U+FFFF and most control characters are out.
// Only numeric references need this test; raw bytes are checked by the tables and
// high_char_length().
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Answers false past the end, so a sequence cut off by the end of the text is refused without
// reading beyond it.
bool in_range(std::string_view s, std::size_t at, unsigned char low, unsigned char high) {
  if (at >= s.size()) return false;
  const auto b = static_cast<unsigned char>(s[at]);
  return b >= low && b <= high;
}

// The byte count of the XML character whose UTF-8 form starts at s[at] (a
// byte of 0x80 or above); 0 when the bytes are not UTF-8 or the character
// is U+FFFE or U+FFFF.
std::size_t high_char_length(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only begin an overlong form.
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return in_range(s, at + 1, 0x80, 0xBF) ? 2 : 0;
  if (b0 < 0xF0) {
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate.
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (!in_range(s, at + 1, low, high) || !in_range(s, at + 2, 0x80, 0xBF)) return 0;
    if (b0 == 0xEF && static_cast<unsigned char>(s[at + 1]) == 0xBF &&
        static_cast<unsigned char>(s[at + 2]) >= 0xBE) {
      return 0;
    }
    return 3;
  }
  if (b0 < 0xF5) {
    // The same guard for four bytes: 0xF0 0x90 starts at U+10000, and 0xF4 0x8F ends at U+10FFFF.
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!in_range(s, at + 1, low, high) || !in_range(s, at + 2, 0x80, 0xBF) ||
        !in_range(s, at + 3, 0x80, 0xBF)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

struct ElementRule {
  StoredElement element;
  std::uint8_t attributes;  // bit per StoredAttribute allowed
};

// The eight attributes just fill the byte: Strong gives 1 and Dir 128, so "foreign" with Lang and
// Dir allows 64 + 128 = 192. A ninth attribute would be cut to 0 and needs a wider type here, in
// ElementRule and in the mask of attributes seen.
constexpr std::uint8_t bit(StoredAttribute a) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(a));
}

// The element named `name`, with the attributes it may carry; false for
// any other name.
bool element_named(std::string_view name, ElementRule& rule) {
  using E = StoredElement;
  using A = StoredAttribute;
  // Choosing by length first leaves few names to compare, so a new element must go under the case
  // of its own length.
  switch (name.size()) {
    case 1:
      switch (name[0]) {
        case 'b':
          rule = {E::B, 0};
          return true;
        case 'i':
          rule = {E::I, 0};
          return true;
        case 'h':
          rule = {E::H, 0};
          return true;
        case 'p':
          rule = {E::P, 0};
          return true;
        case 'l':
          rule = {E::L, 0};
          return true;
        case 'w':
          rule = {E::W, static_cast<std::uint8_t>(bit(A::Strong) | bit(A::Morph) |
                                                  bit(A::Lemma))};
          return true;
        default:
          return false;
      }
    case 2:
      if (name == "br") {
        rule = {E::Br, 0};
        return true;
      }
      if (name == "sc") {
        rule = {E::Sc, 0};
        return true;
      }
      return false;
    case 3:
      if (name == "red") {
        rule = {E::Red, 0};
        return true;
      }
      if (name == "ref") {
        rule = {E::Ref, bit(A::Target)};
        return true;
      }
      return false;
    case 4:
      if (name == "note") {
        rule = {E::Note, static_cast<std::uint8_t>(bit(A::Marker) | bit(A::Kind))};
        return true;
      }
      return false;
    case 7:
      if (name == "foreign") {
        rule = {E::Foreign, static_cast<std::uint8_t>(bit(A::Lang) | bit(A::Dir))};
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool attribute_named(std::string_view name, StoredAttribute& attribute) {
  using A = StoredAttribute;
  if (name == "strong")
    attribute = A::Strong;
  else if (name == "morph")
    attribute = A::Morph;
  else if (name == "lemma")
    attribute = A::Lemma;
  else if (name == "marker")
    attribute = A::Marker;
  else if (name == "kind")
    attribute = A::Kind;
  else if (name == "target")
    attribute = A::Target;
  else if (name == "lang")
    attribute = A::Lang;
  else if (name == "dir")
    attribute = A::Dir;
  else
    return false;
  return true;
}

// A Strong's value of the plainest kind: items "G" or "H" and ASCII digits,
// separated by spaces. Anything else (other white space, other characters)
// is left to the full check.
bool plain_strong(std::string_view value) {
  // "G2532 H7225" passes, while "G" has no digits and "G12a" goes on after them, so both fail. An
  // empty value or one of spaces alone passes.
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && value[at] == ' ') ++at;
    if (at >= value.size()) break;
    if (value[at] != 'G' && value[at] != 'H') return false;
    ++at;
    const std::size_t digits = at;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
    if (at == digits) return false;
    if (at < value.size() && value[at] != ' ') return false;
  }
  return true;
}

// Good for one run: at_ only moves forward, and a method that returns false may leave it anywhere,
// so its caller must return false too.
class Reader {
 public:
  Reader(std::string_view s, CommonSink& sink) : s_(s), sink_(sink) {}

  bool run() {
    if (s_.size() > max_content_bytes) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_];
      const bool ok = c == '<' ? markup() : character_data();
      if (!ok) return false;
    }
    // An element still open at the end makes the text malformed. Empty content reads as true with
    // no call to the sink.
    return open_.empty();
  }

 private:
  // Character data up to the next tag, entities decoded, line ends
  // normalised.
  bool character_data() {
    while (at_ < s_.size()) {
      const std::size_t start = at_;
      while (at_ < s_.size() && text_run[static_cast<unsigned char>(s_[at_])]) ++at_;
      if (at_ > start) sink_.text(s_.substr(start, at_ - start));
      if (at_ >= s_.size()) return true;
      const char c = s_[at_];
      if (c == '<') return true;
      if (c == '&') {
        scratch_.clear();
        if (!reference(scratch_)) return false;
        sink_.text(scratch_);
      } else if (c == ']') {
        // XML forbids "]]>" in character data. A lone ']' goes out as a piece of its own, so "a]b"
        // reaches the sink in three calls.
        if (s_.compare(at_, 3, "]]>") == 0) return false;
        sink_.text("]");
        ++at_;
      } else if (c == '\r') {
        sink_.text("\n");
        // "\r\n" counts as one line end, so both bytes are passed for the single line feed.
        at_ += at_ + 1 < s_.size() && s_[at_ + 1] == '\n' ? 2 : 1;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t length = high_char_length(s_, at_);
        if (length == 0) return false;
        // The run of characters outside ASCII goes out whole.
        std::size_t end = at_ + length;
        while (end < s_.size() && static_cast<unsigned char>(s_[end]) >= 0x80) {
          const std::size_t next = high_char_length(s_, end);
          if (next == 0) return false;
          end += next;
        }
        sink_.text(s_.substr(at_, end - at_));
        at_ = end;
      } else {
        return false;  // a control character
      }
    }
    return true;
  }

  // Decodes the reference at at_ into `out`: one of the five predefined
  // entities or a character reference.
  bool reference(std::string& out) {
    ++at_;  // '&'
    if (at_ < s_.size() && s_[at_] == '#') return character_reference(out);
    // Each name includes its semicolon, so "&amp" without one matches nothing and the reading
    // gives up.
    static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
        {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}}};
    for (const auto& [name, c] : entities) {
      if (s_.compare(at_, name.size(), name) == 0) {
        out += c;
        at_ += name.size();
        return true;
      }
    }
    return false;
  }

  bool character_reference(std::string& out) {
    ++at_;  // '#'
    const bool hex = at_ < s_.size() && s_[at_] == 'x';
    if (hex) ++at_;
    const std::size_t digits = at_;
    std::uint32_t value = 0;
    // Eight digits at most keep the value within 32 bits, even for hexadecimal FFFFFFFF. A ninth
    // digit then fails the test for ';'. "&#x41;" gives 4 * 16 + 1 = 65, the letter A.
    while (at_ < s_.size() && at_ - digits < 8) {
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
      ++at_;
    }
    if (at_ == digits || at_ >= s_.size() || s_[at_] != ';') return false;
    ++at_;
    // Refuses references such as "&#0;" and "&#xD800;", which name no XML character.
    if (value > 0x10FFFF || !is_xml_char(value)) return false;
    text::append_utf8(out, static_cast<char32_t>(value));
    return true;
  }

  // The end of the ASCII name at `at`; the name must not go on with a colon
  // or a character outside ASCII, which the full reading handles.
  std::size_t name_end(std::size_t at) const {
    while (at < s_.size() && name_byte[static_cast<unsigned char>(s_[at])]) ++at;
    return at;
  }
  bool name_stops_plainly(std::size_t end) const {
    // The end of the text counts as a plain stop here; the tag methods then find their '>' or '='
    // missing and refuse.
    if (end >= s_.size()) return true;
    const auto b = static_cast<unsigned char>(s_[end]);
    return b != ':' && b < 0x80;
  }

  bool skip_space() {
    const std::size_t start = at_;
    while (at_ < s_.size() && is_space(s_[at_])) ++at_;
    return at_ > start;
  }

  bool markup() {
    if (at_ + 1 >= s_.size()) return false;
    const char next = s_[at_ + 1];
    if (next == '/') return end_tag();
    // Comments, CDATA sections, declarations and instructions start this way and are left to the
    // full reading.
    if (next == '!' || next == '?') return false;
    return start_tag();
  }

  // Reads all attributes and checks their values before calling open(), so the sink never sees a
  // tag that is refused.
  bool start_tag() {
    ++at_;
    const std::size_t name_start = at_;
    const std::size_t end = name_end(at_);
    if (end == name_start || !name_stops_plainly(end)) return false;
    ElementRule rule{};
    if (!element_named(s_.substr(name_start, end - name_start), rule)) return false;
    at_ = end;
    attributes_.clear();
    values_.clear();
    std::uint8_t seen = 0;
    bool empty = false;
    for (;;) {
      const bool spaced = skip_space();
      if (at_ >= s_.size()) return false;
      const char c = s_[at_];
      if (c == '>') {
        ++at_;
        break;
      }
      if (c == '/') {
        if (at_ + 1 >= s_.size() || s_[at_ + 1] != '>') return false;
        at_ += 2;
        empty = true;
        break;
      }
      // Attributes need white space before them; it is optional only before '>' and "/>".
      if (!spaced) return false;
      if (!attribute(rule, seen)) return false;
    }
    // Values decoded into values_ are pointed at only now that it no
    // longer grows.
    for (Pending& pending : pending_) {
      if (pending.decoded) {
        attributes_[pending.index].value =
            std::string_view(values_).substr(pending.at, pending.size);
      }
    }
    pending_.clear();
    for (const CommonAttribute& a : attributes_) {
      if (!value_allowed(a)) return false;
    }
    // The values point into the source or into values_, which the next start tag clears, so a sink
    // must copy what it wants to keep.
    sink_.open(rule.element, attributes_);
    // An empty element is closed at once and never enters open_, since no end tag will follow for
    // it.
    if (empty) {
      sink_.close(rule.element);
    } else {
      open_.push_back(rule.element);
    }
    return true;
  }

  // Reads one name="value" pair and appends it to attributes_. A value without anything to decode
  // stays a view of the source; otherwise it is built in values_ and its place noted in pending_.
  bool attribute(const ElementRule& rule, std::uint8_t& seen) {
    const std::size_t name_start = at_;
    const std::size_t end = name_end(at_);
    if (end == name_start || !name_stops_plainly(end)) return false;
    StoredAttribute name{};
    if (!attribute_named(s_.substr(name_start, end - name_start), name)) return false;
    // Refuses an attribute this element may not carry, and a repeated one, which XML forbids.
    if ((rule.attributes & bit(name)) == 0 || (seen & bit(name)) != 0) return false;
    seen |= bit(name);
    at_ = end;
    skip_space();
    if (at_ >= s_.size() || s_[at_] != '=') return false;
    ++at_;
    skip_space();
    if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) return false;
    const char quote = s_[at_++];
    const std::size_t value_start = at_;
    while (at_ < s_.size() && value_run[static_cast<unsigned char>(s_[at_])]) ++at_;
    if (at_ < s_.size() && s_[at_] == quote) {
      // The common case: nothing to decode, the value is the source.
      attributes_.push_back({name, s_.substr(value_start, at_ - value_start)});
      ++at_;
      return true;
    }
    // The scan stopped before the closing quote, so the part already passed is copied and decoding
    // goes on from there.
    const std::size_t decoded_at = values_.size();
    values_.append(s_, value_start, at_ - value_start);
    for (;;) {
      const std::size_t start = at_;
      while (at_ < s_.size() && value_run[static_cast<unsigned char>(s_[at_])]) ++at_;
      values_.append(s_, start, at_ - start);
      if (at_ >= s_.size()) return false;
      const char c = s_[at_];
      if (c == quote) {
        ++at_;
        break;
      }
      // The quote that did not open the value is ordinary data inside it.
      if (c == '"' || c == '\'') {
        values_ += c;
        ++at_;
      } else if (c == '&') {
        // A decoded character is appended as it is, so "&#10;" stays a line feed while a raw line
        // feed becomes a space.
        if (!reference(values_)) return false;
      } else if (c == '\t' || c == '\n') {
        values_ += ' ';  // white space in a value reads as a space
        ++at_;
      } else if (c == '\r') {
        values_ += ' ';
        at_ += at_ + 1 < s_.size() && s_[at_ + 1] == '\n' ? 2 : 1;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t length = high_char_length(s_, at_);
        if (length == 0) return false;
        values_.append(s_, at_, length);
        at_ += length;
      } else {
        return false;  // '<' or a control character
      }
    }
    // For marker="a&amp;b" as the first attribute this notes index 0, offset 0 and size 3. The
    // empty value pushed next is filled in by start_tag().
    pending_.push_back(
        {attributes_.size(), decoded_at, values_.size() - decoded_at, true});
    attributes_.push_back({name, {}});
    return true;
  }

  // The checks validate() makes of a value, for the values this reading
  // can be sure of.
  static bool value_allowed(const CommonAttribute& a) {
    switch (a.name) {
      case StoredAttribute::Dir:
        return a.value == "ltr" || a.value == "rtl";
      case StoredAttribute::Target:
        // The member function reference() does not hide the namespace here, because lookup before
        // "::" ignores functions.
        return reference::parse(a.value).has_value();
      case StoredAttribute::Strong:
        return plain_strong(a.value);
      default:
        return true;
    }
  }

  bool end_tag() {
    at_ += 2;
    const std::size_t name_start = at_;
    const std::size_t end = name_end(at_);
    if (end == name_start || !name_stops_plainly(end)) return false;
    ElementRule rule{};
    if (!element_named(s_.substr(name_start, end - name_start), rule)) return false;
    at_ = end;
    skip_space();
    if (at_ >= s_.size() || s_[at_] != '>') return false;
    ++at_;
    if (open_.empty() || open_.back() != rule.element) return false;
    open_.pop_back();
    sink_.close(rule.element);
    return true;
  }

  // Offsets rather than views, because values_ may move its storage while later attributes are
  // appended.
  struct Pending {
    std::size_t index;  // in attributes_
    std::size_t at, size;
    bool decoded;
  };

  std::string_view s_;
  std::size_t at_ = 0;
  CommonSink& sink_;
  std::vector<StoredElement> open_;
  std::vector<CommonAttribute> attributes_;  // of the start tag being read
  std::vector<Pending> pending_;             // its values decoded into values_
  std::string values_;
  std::string scratch_;
};

}  // namespace

// Makes a new Reader for each call, as the position and the open elements are not reset after a
// run.
bool read_common(std::string_view content, CommonSink& sink) {
  return Reader(content, sink).run();
}

}  // namespace markup
