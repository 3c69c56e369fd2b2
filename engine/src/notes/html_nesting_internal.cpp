#include "notes/html_nesting_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace notes::html {
namespace {

// ---------------------------------------------------------------------------
// Element classes of the HTML tree builder that matter for nesting, looked
// up once per tag and kept with each open element, so that walking the open
// elements costs a bit test per step.

enum Class : std::uint32_t {
  Formatting = 1u << 0,     // reopened by the parser when closed implicitly
  Void = 1u << 1,           // opens nothing
  TextContent = 1u << 2,    // content is text up to its own end tag
  Special = 1u << 3,        // the parser's "special" elements
  ClosesP = 1u << 4,        // its start tag closes an open p first
  ScopeBoundary = 1u << 5,  // ends the search of "in scope"
  Marker = 1u << 6,         // closing it forgets the formatting opened inside
  TablePart = 1u << 7,      // caption, colgroup, tbody … td, th
  TableScope = 1u << 8,     // html, table, template
  ListBoundary = 1u << 9,   // ol, ul
  Heading = 1u << 10,       // h1 … h6
  ImpliedEnd = 1u << 11,    // closed by the parser's implied end tags
};

std::uint32_t classes_of(std::string_view name) {
  // Built once from the tree builder's lists; never changes.
  static const std::unordered_map<std::string_view, std::uint32_t> table = [] {
    std::unordered_map<std::string_view, std::uint32_t> t;
    const auto add = [&t](std::uint32_t bit,
                          std::initializer_list<std::string_view> names) {
      for (const std::string_view n : names) t[n] |= bit;
    };
    add(Formatting, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                     "strike", "strong", "tt", "u"});
    add(Void,
        {"area",   "base",  "basefont", "bgsound", "br",     "col",  "embed",   "frame",
         "hr",     "image", "img",      "input",   "keygen", "link", "meta",    "param",
         "source", "track", "wbr",      "html",    "head",   "body", "frameset"});
    add(TextContent,
        {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
    add(Special, {"address",    "applet",  "area",       "article",  "aside", "base",
                  "basefont",   "bgsound", "blockquote", "body",     "br",    "button",
                  "caption",    "center",  "col",        "colgroup", "dd",    "details",
                  "dir",        "div",     "dl",         "dt",       "embed", "fieldset",
                  "figcaption", "figure",  "footer",     "form",     "frame", "frameset",
                  "h1",         "h2",      "h3",         "h4",       "h5",    "h6",
                  "head",       "header",  "hgroup",     "hr",       "html",  "iframe",
                  "img",        "input",   "keygen"});
    add(Special, {"li",     "link",    "listing", "main",      "marquee",  "menu",
                  "meta",   "nav",     "noembed", "noframes",  "noscript", "object",
                  "ol",     "p",       "param",   "plaintext", "pre",      "script",
                  "search", "section", "select",  "source",    "style",    "summary",
                  "table",  "tbody",   "td",      "template",  "textarea", "tfoot",
                  "th",     "thead",   "title",   "tr",        "track",    "ul",
                  "wbr",    "xmp"});
    // The foreign elements that act as special ones.
    add(Special,
        {"mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc"});
    add(ClosesP, {"address", "article", "aside",   "blockquote", "center",   "details",
                  "dialog",  "dir",     "div",     "dl",         "fieldset", "figcaption",
                  "figure",  "footer",  "header",  "hgroup",     "main",     "menu",
                  "nav",     "ol",      "p",       "search",     "section",  "summary",
                  "ul",      "pre",     "listing", "form",       "dd",       "dt",
                  "li",      "hr",      "xmp",     "plaintext",  "table",    "h1",
                  "h2",      "h3",      "h4",      "h5",         "h6"});
    add(ScopeBoundary, {"applet", "caption", "html", "table", "td", "th", "marquee",
                        "object", "template", "mi", "mo", "mn", "ms", "mtext",
                        "annotation-xml", "foreignobject", "desc", "title"});
    add(Marker, {"applet", "caption", "marquee", "object", "td", "th", "template"});
    add(TablePart, {"caption", "colgroup", "tbody", "tfoot", "thead", "tr", "td", "th"});
    add(TableScope, {"html", "table", "template"});
    add(ListBoundary, {"ol", "ul"});
    add(Heading, {"h1", "h2", "h3", "h4", "h5", "h6"});
    add(ImpliedEnd,
        {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"});
    return t;
  }();
  const auto found = table.find(name);
  return found == table.end() ? 0 : found->second;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Scope { Default, Button, ListItem, Table };

bool bounds(Scope scope, std::string_view name, std::uint32_t classes) {
  switch (scope) {
    case Scope::Table:
      return (classes & TableScope) != 0;
    case Scope::Button:
      return name == "button" || (classes & ScopeBoundary) != 0;
    case Scope::ListItem:
      return (classes & (ListBoundary | ScopeBoundary)) != 0;
    default:
      return (classes & ScopeBoundary) != 0;
  }
}

// ---------------------------------------------------------------------------
// A tokenizer that finds tags, comments and text the way an HTML parser's
// tokenizer does, closely enough to follow nesting. It never fails.

enum class Kind { Text, StartTag, EndTag, Other };

struct Token {
  Kind kind = Kind::Other;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;             // lower-cased tag name
  std::uint32_t classes = 0;    // classes_of(name)
  std::string_view attributes;  // the raw text after the name, for comparing tags
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : html_(html) {}

  bool done() const { return pos_ >= html_.size(); }

  Token next() {
    Token token;
    token.begin = pos_;
    if (html_[pos_] != '<' || !markup_at(pos_)) {
      token.kind = Kind::Text;
      pos_ = next_markup(pos_ + 1);
      token.end = pos_;
      return token;
    }
    const char c = html_[pos_ + 1];
    if (c == '!') {
      pos_ = comment_end(pos_);
    } else if (c == '?') {
      pos_ = after('>', pos_ + 2);
    } else if (c == '/' && pos_ + 2 < html_.size() && is_letter(html_[pos_ + 2])) {
      token.kind = Kind::EndTag;
      tag(pos_ + 2, token);
    } else if (c == '/') {
      pos_ = html_.compare(pos_, 3, "</>") == 0 ? pos_ + 3 : after('>', pos_ + 2);
    } else {
      token.kind = Kind::StartTag;
      tag(pos_ + 1, token);
    }
    token.end = pos_;
    return token;
  }

  // After the start tag of an element whose content is text (script,
  // style…): the content up to the element's end tag, which is left for
  // next() to read.
  void skip_text_content(std::string_view name) {
    std::size_t at = pos_;
    while ((at = html_.find("</", at)) != std::string_view::npos) {
      const std::size_t after_name = at + 2 + name.size();
      if (after_name <= html_.size() && matches_name(at + 2, name) &&
          (after_name == html_.size() || is_space(html_[after_name]) ||
           html_[after_name] == '/' || html_[after_name] == '>')) {
        pos_ = at;
        return;
      }
      at += 2;
    }
    pos_ = html_.size();
  }

  std::size_t position() const { return pos_; }

  // Everything that follows is text (after a plaintext start tag).
  void rest_is_text() { pos_ = html_.size(); }

 private:
  // Whether the "<" at `at` begins markup rather than standing as text.
  bool markup_at(std::size_t at) const {
    if (at + 1 >= html_.size()) return false;
    const char c = html_[at + 1];
    if (is_letter(c) || c == '!' || c == '?') return true;
    return c == '/' && at + 2 < html_.size();
  }

  std::size_t next_markup(std::size_t from) const {
    while ((from = html_.find('<', from)) != std::string_view::npos) {
      if (markup_at(from)) return from;
      ++from;
    }
    return html_.size();
  }

  std::size_t after(char c, std::size_t from) const {
    const std::size_t at = html_.find(c, from);
    return at == std::string_view::npos ? html_.size() : at + 1;
  }

  std::size_t comment_end(std::size_t at) const {
    if (html_.compare(at, 4, "<!--") != 0) return after('>', at + 2);
    if (html_.compare(at, 5, "<!-->") == 0) return at + 5;
    if (html_.compare(at, 6, "<!--->") == 0) return at + 6;
    const std::size_t dashes = html_.find("-->", at + 4);
    const std::size_t bang = html_.find("--!>", at + 4);
    if (dashes == std::string_view::npos && bang == std::string_view::npos) {
      return html_.size();
    }
    return dashes < bang ? dashes + 3 : bang + 4;
  }

  bool matches_name(std::size_t at, std::string_view name) const {
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (lower(html_[at + i]) != name[i]) return false;
    }
    return true;
  }

  // Reads a tag's name and attributes from `at` (the name's first letter),
  // leaving pos_ after its ">". A tag cut off by the end of the text is no
  // tag at all for the parser, so it becomes Other.
  void tag(std::size_t at, Token& token) {
    std::size_t i = at;
    while (i < html_.size() && !is_space(html_[i]) && html_[i] != '/' &&
           html_[i] != '>') {
      token.name += lower(html_[i]);
      ++i;
    }
    token.classes = classes_of(token.name);
    const std::size_t attributes_begin = i;
    while (true) {
      while (i < html_.size() && (is_space(html_[i]) || html_[i] == '/')) ++i;
      if (i >= html_.size()) break;
      if (html_[i] == '>') {
        token.attributes = html_.substr(attributes_begin, i - attributes_begin);
        pos_ = i + 1;
        return;
      }
      // An attribute name: its first character may be "=".
      ++i;
      while (i < html_.size() && !is_space(html_[i]) && html_[i] != '/' &&
             html_[i] != '>' && html_[i] != '=') {
        ++i;
      }
      while (i < html_.size() && is_space(html_[i])) ++i;
      if (i >= html_.size() || html_[i] != '=') continue;
      ++i;
      while (i < html_.size() && is_space(html_[i])) ++i;
      if (i >= html_.size()) break;
      if (html_[i] == '"' || html_[i] == '\'') {
        const std::size_t close = html_.find(html_[i], i + 1);
        if (close == std::string_view::npos) break;
        i = close + 1;
      } else {
        while (i < html_.size() && !is_space(html_[i]) && html_[i] != '>') ++i;
      }
    }
    token.kind = Kind::Other;
    pos_ = html_.size();
  }

  std::string_view html_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// The model of the parser's open elements and of its list of formatting
// elements.

struct Open {
  std::string name;
  std::uint32_t classes = 0;
  std::string_view attributes;
  bool listed = false;         // a formatting element still in the list
  std::size_t stale_mark = 0;  // for markers: stale entries when it opened
};

struct Stale {
  std::string name;
  std::string_view attributes;
};

// The parser keeps two things that decide how deep it nests: the stack of
// open elements, and the list of formatting elements, split by markers (table
// cells, captions, templates, objects), from which formatting elements that
// were closed implicitly are opened again before the next text. The model
// keeps the stack and, apart from it, those closed-but-listed ("stale")
// entries; only entries after the innermost marker are looked at or reopened,
// as in the parser.
class Model {
 public:
  explicit Model(std::size_t limit) : limit_(limit) {}

  // Elements open now plus those the parser may open again.
  bool full() const { return open_.size() + stale_.size() >= limit_; }

  std::size_t depth() const { return open_.size(); }
  const Open& at(std::size_t index) const { return open_[index]; }
  const Open* top() const { return open_.empty() ? nullptr : &open_.back(); }

  // The index of the innermost open element named `name` within `scope`.
  std::optional<std::size_t> in_scope(std::string_view name, Scope scope) const {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == name) return i;
      if (bounds(scope, open_[i].name, open_[i].classes)) return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> heading_in_scope() const {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if ((open_[i].classes & Heading) != 0) return i;
      if (bounds(Scope::Default, open_[i].name, open_[i].classes)) return std::nullopt;
    }
    return std::nullopt;
  }

  // The innermost open `name` with no special element above it.
  std::optional<std::size_t> reachable(std::string_view name) const {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == name) return i;
      if ((open_[i].classes & Special) != 0) return std::nullopt;
    }
    return std::nullopt;
  }

  // Closes the element at `index` and everything opened after it. Listed
  // formatting elements closed on the way become stale; the element at
  // `index` itself leaves the list. Closing a marker forgets the stale
  // entries made inside it.
  void pop_to(std::size_t index) {
    while (open_.size() > index) {
      Open closing = std::move(open_.back());
      open_.pop_back();
      if (!markers_.empty() && markers_.back() == open_.size()) {
        stale_.resize(std::min(stale_.size(), closing.stale_mark));
        markers_.pop_back();
      }
      if (closing.listed && open_.size() != index) {
        stale_.push_back({std::move(closing.name), closing.attributes});
      }
    }
  }

  // Takes one element out of the stack, leaving those above it open.
  void remove(std::size_t index) {
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
    for (std::size_t& marker : markers_) {
      if (marker > index) --marker;
    }
  }

  // Takes the latest stale `name` after the innermost marker off the list.
  void drop_stale(std::string_view name) {
    for (std::size_t i = stale_.size(); i-- > first_stale();) {
      if (stale_[i].name == name) {
        stale_.erase(stale_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  // Opens again every stale entry after the innermost marker.
  void reopen() {
    const std::size_t from = first_stale();
    for (std::size_t i = from; i < stale_.size(); ++i) {
      std::string& name = stale_[i].name;
      const std::uint32_t classes = classes_of(name);
      open_.push_back({std::move(name), classes, stale_[i].attributes, true, 0});
    }
    stale_.resize(from);
  }

  void push(const Token& token) {
    Open element{token.name, token.classes, token.attributes, false, stale_.size()};
    if ((token.classes & Formatting) != 0) {
      keep_three_alike(token);
      element.listed = true;
    }
    if ((token.classes & Marker) != 0) markers_.push_back(open_.size());
    open_.push_back(std::move(element));
  }

 private:
  std::size_t first_stale() const {
    return markers_.empty() ? 0
                            : std::min(stale_.size(), open_[markers_.back()].stale_mark);
  }

  // After the innermost marker the parser lists at most three formatting
  // elements of the same name and attributes; a fourth pushes the earliest
  // out.
  void keep_three_alike(const Token& token) {
    const auto alike = [&token](const std::string& name, std::string_view attributes) {
      return name == token.name && attributes == token.attributes;
    };
    const std::size_t from = first_stale();
    const std::size_t open_from = markers_.empty() ? 0 : markers_.back() + 1;
    std::size_t count = 0;
    for (std::size_t i = from; i < stale_.size(); ++i) {
      count += alike(stale_[i].name, stale_[i].attributes);
    }
    for (std::size_t i = open_from; i < open_.size(); ++i) {
      count += open_[i].listed && alike(open_[i].name, open_[i].attributes);
    }
    if (count < 3) return;
    for (std::size_t i = from; i < stale_.size(); ++i) {
      if (alike(stale_[i].name, stale_[i].attributes)) {
        stale_.erase(stale_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
    for (std::size_t i = open_from; i < open_.size(); ++i) {
      if (open_[i].listed && alike(open_[i].name, open_[i].attributes)) {
        open_[i].listed = false;
        return;
      }
    }
  }

  std::size_t limit_;
  std::vector<Open> open_;
  std::vector<Stale> stale_;
  std::vector<std::size_t> markers_;  // indices in open_ of open markers
};

// Follows the open elements through the tokens of one text and decides
// which start tags to leave out.
class Nesting {
 public:
  Nesting(std::string_view html, std::size_t limit) : html_(html), model_(limit) {}

  // The kept text, or nothing when every tag is kept.
  std::optional<std::string> run() {
    Tokenizer tokens(html_);
    while (!tokens.done()) {
      const Token token = tokens.next();
      switch (token.kind) {
        case Kind::Text:
          if (token.end > token.begin) model_.reopen();
          break;
        case Kind::StartTag:
          if (!start_tag(token)) {
            left_out_.emplace_back(token.begin, token.end);
            break;
          }
          if (token.name == "svg" || token.name == "math") foreign_ = true;
          // Inside svg or math these elements hold markup, not text. Once
          // either has been seen their content is followed as markup, which
          // can only count deeper than the parser goes.
          if (!foreign_ && (token.classes & TextContent) != 0) {
            tokens.skip_text_content(token.name);
          }
          if (!foreign_ && token.name == "plaintext") tokens.rest_is_text();
          break;
        case Kind::EndTag:
          end_tag(token);
          break;
        case Kind::Other:
          break;
      }
    }
    if (left_out_.empty()) return std::nullopt;
    std::string kept;
    kept.reserve(html_.size());
    std::size_t from = 0;
    for (const auto& [begin, end] : left_out_) {
      kept.append(html_.substr(from, begin - from));
      from = end;
    }
    kept.append(html_.substr(from));
    return kept;
  }

 private:
  // Applies a start tag to the model; false when it must be left out.
  bool start_tag(const Token& token) {
    const std::string& name = token.name;
    const std::uint32_t classes = token.classes;
    // Once svg or math has been seen, only the void elements that also end
    // foreign content are taken to open nothing: inside svg any other name
    // opens an element.
    const bool opens_nothing =
        (classes & Void) != 0 &&
        (!foreign_ || one_of(name, {"br", "embed", "hr", "img", "meta", "head", "body"}));
    if (opens_nothing || (!foreign_ && (classes & TextContent) != 0)) {
      if (name == "xmp") close_p();
      return true;
    }
    const bool table_part = (classes & TablePart) != 0;
    if (table_part && !model_.in_scope("table", Scope::Table)) return true;  // ignored
    if (!closes_something(token) && model_.full()) return false;

    if (name == "li") close_list_item({"li"});
    if (name == "dd" || name == "dt") close_list_item({"dd", "dt"});
    if ((classes & ClosesP) != 0) close_p();
    if ((classes & Heading) != 0 && top_is(Heading)) pop_top();
    if (name == "a" || name == "nobr") {
      if (const auto open = model_.reachable(name)) {
        model_.pop_to(*open);
      } else {
        model_.drop_stale(name);
      }
    }
    if (name == "button") {
      if (const auto open = model_.in_scope("button", Scope::Default))
        model_.pop_to(*open);
    }
    if ((name == "option" || name == "optgroup") && model_.top() &&
        model_.top()->name == "option") {
      pop_top();
    }
    if (one_of(name, {"rb", "rtc", "rp", "rt"}) &&
        model_.in_scope("ruby", Scope::Default)) {
      const bool keep_rtc = name == "rp" || name == "rt";
      while (top_is(ImpliedEnd) && !(keep_rtc && model_.top()->name == "rtc")) pop_top();
    }
    if (table_part) model_.pop_to(table_context(name));
    if (!table_part && (classes & ClosesP) == 0) model_.reopen();
    model_.push(token);
    return true;
  }

  bool top_is(std::uint32_t classes) const {
    return model_.top() != nullptr && (model_.top()->classes & classes) != 0;
  }

  // Whether the tag closes an element or takes one off the reopening list,
  // so that keeping it cannot deepen the nesting.
  bool closes_something(const Token& token) const {
    const std::string& name = token.name;
    if (name == "li" && list_item({"li"})) return true;
    if ((name == "dd" || name == "dt") && list_item({"dd", "dt"})) return true;
    if ((token.classes & ClosesP) != 0 && model_.in_scope("p", Scope::Button))
      return true;
    if ((token.classes & Heading) != 0 && top_is(Heading)) return true;
    if (name == "a" || name == "nobr") return model_.reachable(name).has_value();
    if (name == "button" && model_.in_scope("button", Scope::Default)) return true;
    return (token.classes & TablePart) != 0 && table_context(name) < model_.depth();
  }

  std::optional<std::size_t> list_item(
      std::initializer_list<std::string_view> family) const {
    for (std::size_t i = model_.depth(); i-- > 0;) {
      const Open& open = model_.at(i);
      if (one_of(open.name, family)) return i;
      if ((open.classes & Special) != 0 && !one_of(open.name, {"address", "div", "p"})) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  void close_list_item(std::initializer_list<std::string_view> family) {
    if (const auto open = list_item(family)) model_.pop_to(*open);
  }

  void close_p() {
    if (const auto open = model_.in_scope("p", Scope::Button)) model_.pop_to(*open);
  }

  void pop_top() { model_.pop_to(model_.depth() - 1); }

  // The depth the parser clears back to before opening a table part.
  std::size_t table_context(std::string_view name) const {
    const bool cell = name == "td" || name == "th";
    for (std::size_t i = model_.depth(); i-- > 0;) {
      const std::string& open = model_.at(i).name;
      if ((model_.at(i).classes & TableScope) != 0) return i + 1;
      if ((name == "tr" || cell) && one_of(open, {"tbody", "thead", "tfoot"}))
        return i + 1;
      if (cell && open == "tr") return i + 1;
    }
    return 0;
  }

  void end_tag(const Token& token) {
    const std::string& name = token.name;
    if ((token.classes & Formatting) != 0) {
      if (const auto open = model_.reachable(name)) {
        model_.pop_to(*open);
      } else if (!model_.in_scope(name, Scope::Table)) {
        model_.drop_stale(name);
      }
      return;
    }
    std::optional<std::size_t> open;
    if (name == "p") {
      open = model_.in_scope("p", Scope::Button);
    } else if (name == "li") {
      open = model_.in_scope("li", Scope::ListItem);
    } else if ((token.classes & Heading) != 0) {
      open = model_.heading_in_scope();
    } else if (name == "form") {
      // The parser takes the form element out and leaves what it holds open.
      if (const auto form = model_.in_scope("form", Scope::Default)) model_.remove(*form);
      return;
    } else if (name == "table" || (token.classes & TablePart) != 0) {
      open = model_.in_scope(name, Scope::Table);
    } else if ((token.classes & Special) != 0) {
      open = model_.in_scope(name, Scope::Default);
    } else {
      open = model_.reachable(name);
    }
    if (open) model_.pop_to(*open);
  }

  std::string_view html_;
  Model model_;
  bool foreign_ = false;  // an svg or math element has been seen
  std::vector<std::pair<std::size_t, std::size_t>> left_out_;  // byte ranges
};

}  // namespace

std::optional<std::string> limit_nesting(std::string_view html, std::size_t limit) {
  return Nesting(html, limit).run();
}

std::string text_only(std::string_view html) {
  std::string text;
  Tokenizer tokens(html);
  const auto append = [&text](std::string_view piece) {
    for (const char c : piece) {
      if (c == '<') {
        text += "&lt;";
      } else {
        text += c;
      }
    }
  };
  while (!tokens.done()) {
    const Token token = tokens.next();
    if (token.kind == Kind::Text)
      append(html.substr(token.begin, token.end - token.begin));
    if (token.kind == Kind::StartTag && (token.classes & TextContent) != 0) {
      const std::size_t begin = token.end;
      tokens.skip_text_content(token.name);
      // What script and style hold is never shown; the rest is text.
      if (token.name != "script" && token.name != "style") {
        append(html.substr(begin, tokens.position() - begin));
      }
    }
  }
  return text;
}

}  // namespace notes::html
