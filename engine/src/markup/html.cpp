#include "markup/html.h"

#include <re2/re2.h>

#include <array>
#include <optional>
#include <vector>

#include "markup/escape.h"
#include "markup/utf8_internal.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace markup {

namespace {

// The stored elements that HTML tags turn into.
enum class Element : std::uint8_t { Bold, Italic, Paragraph, Heading, SmallCaps, Red };
constexpr std::size_t element_count = 6;
constexpr std::array<std::string_view, element_count> start_tags = {
    "<b>", "<i>", "<p>", "<h>", "<sc>", "<red>"};
constexpr std::array<std::string_view, element_count> end_tags = {
    "</b>", "</i>", "</p>", "</h>", "</sc>", "</red>"};

// What one tag does.
struct Tag {
  enum class Action { Drop, LineBreak, Open, Close } action = Action::Drop;
  Element element = Element::Bold;
};

// Compiled on first use, then shared read-only by every thread.
const RE2& tag_pattern() {
  static const RE2* const pattern = new RE2("(?s)<[^>]*>");
  return *pattern;
}

bool starts_with_white_space(std::string_view s, std::size_t at, std::size_t& length) {
  return text::is_white_space(utf8::decode_at(s, at, length));
}

// The lower-cased name at the start of a tag's inner text: everything up to
// the first white space or "/".
std::string tag_name(std::string_view inner) {
  std::size_t end = 0;
  bool ascii = true;
  while (end < inner.size() && inner[end] != '/') {
    std::size_t length = 0;
    if (starts_with_white_space(inner, end, length)) break;
    if (length > 1) ascii = false;
    end += length;
  }
  const std::string_view name = inner.substr(0, end);
  return ascii ? text::ascii_lower(name) : text::to_lower(name);
}

// Reads a tag, "<" and ">" included.
Tag read_tag(std::string_view tag, bool red) {
  std::size_t begin = tag.find_first_not_of('<');
  if (begin == std::string_view::npos) begin = tag.size();
  std::size_t end = tag.find_last_not_of('>');
  end = end == std::string_view::npos || end < begin ? begin : end + 1;
  std::string_view inner = text::trim(tag.substr(begin, end - begin));

  const bool closing = !inner.empty() && inner.front() == '/';
  if (closing) inner.remove_prefix(std::min(inner.find_first_not_of('/'), inner.size()));

  const std::string name = tag_name(inner);
  Tag result;
  if (name == "br") {
    result.action = Tag::Action::LineBreak;
    return result;
  }
  if (name == "b" || name == "strong") {
    result.element = Element::Bold;
  } else if (name == "i" || name == "em") {
    result.element = Element::Italic;
  } else if (name == "p") {
    result.element = Element::Paragraph;
  } else if (name == "h1" || name == "h2" || name == "h3") {
    result.element = Element::Heading;
  } else if (name == "small") {
    result.element = Element::SmallCaps;
  } else if (red && name == "red") {
    result.element = Element::Red;
  } else {
    return result;
  }
  result.action = closing ? Tag::Action::Close : Tag::Action::Open;
  return result;
}

// The elements opened so far and not yet closed, innermost last, with how
// many of each kind are open, so that a closing tag with nothing of its kind
// open is dismissed at once instead of by a search through the stack.
class OpenElements {
 public:
  void open(Element element, std::string& out) {
    out += start_tags[index(element)];
    stack_.push_back(element);
    ++open_[index(element)];
  }

  // Closes the innermost open `element` and everything opened inside it.
  // Each element is closed at most once, so closing costs linear time over
  // the whole text.
  void close(Element element, std::string& out) {
    if (open_[index(element)] == 0) return;
    Element popped;
    do {
      popped = stack_.back();
      stack_.pop_back();
      --open_[index(popped)];
      out += end_tags[index(popped)];
    } while (popped != element);
  }

  void close_all(std::string& out) {
    while (!stack_.empty()) {
      out += end_tags[index(stack_.back())];
      stack_.pop_back();
    }
    open_.fill(0);
  }

 private:
  static std::size_t index(Element element) { return static_cast<std::size_t>(element); }

  std::vector<Element> stack_;
  std::array<std::size_t, element_count> open_{};
};

void append_text(std::string_view piece, std::string& out) {
  if (!piece.empty()) out += escape(entities(piece));
}

// Writes the anchors whose offsets lie before `until`.
class Anchors {
 public:
  explicit Anchors(const HtmlExtras& extras) : extras_(extras) {}

  void write_before(std::size_t until, std::string& out) {
    while (next_ < extras_.anchor_offsets.size() &&
           extras_.anchor_offsets[next_] < until) {
      out += extras_.anchor;
      ++next_;
    }
  }
  // The next offset still to write, or none.
  std::size_t next() const {
    return next_ < extras_.anchor_offsets.size() ? extras_.anchor_offsets[next_]
                                                 : static_cast<std::size_t>(-1);
  }

 private:
  const HtmlExtras& extras_;
  std::size_t next_ = 0;
};

}  // namespace

std::string html(std::string_view loose) { return html(loose, HtmlExtras{}); }

std::string html(std::string_view loose, const HtmlExtras& extras) {
  std::string out;
  out.reserve(loose.size() + 16);
  OpenElements open;
  Anchors anchors(extras);
  // Text between tags, split at the anchors that fall inside it.
  const auto text_piece = [&](std::size_t begin, std::size_t end) {
    while (anchors.next() >= begin && anchors.next() <= end) {
      append_text(loose.substr(begin, anchors.next() - begin), out);
      begin = anchors.next();
      anchors.write_before(begin + 1, out);
    }
    append_text(loose.substr(begin, end - begin), out);
  };
  re2::StringPiece rest(loose.data(), loose.size());
  re2::StringPiece match;
  while (tag_pattern().Match(rest, 0, rest.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<std::size_t>(rest.data() - loose.data());
    const auto tag_begin = static_cast<std::size_t>(match.data() - loose.data());
    const std::size_t tag_end = tag_begin + match.size();
    text_piece(begin, tag_begin);
    const Tag tag = read_tag(std::string_view(match.data(), match.size()), extras.red);
    switch (tag.action) {
      case Tag::Action::Drop:
        break;
      case Tag::Action::LineBreak:
        out += "<br/>";
        break;
      case Tag::Action::Open:
        open.open(tag.element, out);
        break;
      case Tag::Action::Close:
        open.close(tag.element, out);
        break;
    }
    anchors.write_before(tag_end, out);
    rest.remove_prefix(tag_end - begin);
  }
  text_piece(static_cast<std::size_t>(rest.data() - loose.data()), loose.size());
  anchors.write_before(static_cast<std::size_t>(-1), out);
  open.close_all(out);
  return out;
}

}  // namespace markup
