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
enum class Element : std::uint8_t { Bold, Italic, Paragraph, Heading, SmallCaps };
constexpr std::size_t element_count = 5;
constexpr std::array<std::string_view, element_count> start_tags = {"<b>", "<i>", "<p>",
                                                                    "<h>", "<sc>"};
constexpr std::array<std::string_view, element_count> end_tags = {"</b>", "</i>", "</p>",
                                                                  "</h>", "</sc>"};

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
Tag read_tag(std::string_view tag) {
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

}  // namespace

std::string html(std::string_view loose) {
  std::string out;
  out.reserve(loose.size() + 16);
  OpenElements open;
  re2::StringPiece rest(loose.data(), loose.size());
  re2::StringPiece match;
  while (tag_pattern().Match(rest, 0, rest.size(), RE2::UNANCHORED, &match, 1)) {
    append_text(std::string_view(rest.data(),
                                 static_cast<std::size_t>(match.data() - rest.data())),
                out);
    const Tag tag = read_tag(std::string_view(match.data(), match.size()));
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
    rest.remove_prefix(
        static_cast<std::size_t>(match.data() + match.size() - rest.data()));
  }
  append_text(std::string_view(rest.data(), rest.size()), out);
  open.close_all(out);
  return out;
}

}  // namespace markup
