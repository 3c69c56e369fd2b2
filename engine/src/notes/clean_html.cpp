#include "notes/clean_html.h"

#include <gumbo.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "notes/clean_html_internal.h"
#include "notes/html_nesting_internal.h"
#include "notes/html_parse.h"
#include "text/unicode.h"

namespace notes {
namespace {

// ---------------------------------------------------------------------------
// What is allowed.

constexpr std::array<GumboTag, 75> allowed_elements{
    GUMBO_TAG_A,        GUMBO_TAG_ABBR,       GUMBO_TAG_ACRONYM,    GUMBO_TAG_AREA,
    GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_B,          GUMBO_TAG_BDI,
    GUMBO_TAG_BDO,      GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BR,         GUMBO_TAG_CAPTION,
    GUMBO_TAG_CENTER,   GUMBO_TAG_CITE,       GUMBO_TAG_CODE,       GUMBO_TAG_COL,
    GUMBO_TAG_COLGROUP, GUMBO_TAG_DATA,       GUMBO_TAG_DD,         GUMBO_TAG_DEL,
    GUMBO_TAG_DETAILS,  GUMBO_TAG_DFN,        GUMBO_TAG_DIV,        GUMBO_TAG_DL,
    GUMBO_TAG_DT,       GUMBO_TAG_EM,         GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
    GUMBO_TAG_FOOTER,   GUMBO_TAG_H1,         GUMBO_TAG_H2,         GUMBO_TAG_H3,
    GUMBO_TAG_H4,       GUMBO_TAG_H5,         GUMBO_TAG_H6,         GUMBO_TAG_HEADER,
    GUMBO_TAG_HGROUP,   GUMBO_TAG_HR,         GUMBO_TAG_I,          GUMBO_TAG_IMG,
    GUMBO_TAG_INS,      GUMBO_TAG_KBD,        GUMBO_TAG_LI,         GUMBO_TAG_MAP,
    GUMBO_TAG_MARK,     GUMBO_TAG_NAV,        GUMBO_TAG_OL,         GUMBO_TAG_P,
    GUMBO_TAG_PRE,      GUMBO_TAG_Q,          GUMBO_TAG_RP,         GUMBO_TAG_RT,
    GUMBO_TAG_RTC,      GUMBO_TAG_RUBY,       GUMBO_TAG_S,          GUMBO_TAG_SAMP,
    GUMBO_TAG_SMALL,    GUMBO_TAG_SPAN,       GUMBO_TAG_STRIKE,     GUMBO_TAG_STRONG,
    GUMBO_TAG_SUB,      GUMBO_TAG_SUMMARY,    GUMBO_TAG_SUP,        GUMBO_TAG_TABLE,
    GUMBO_TAG_TBODY,    GUMBO_TAG_TD,         GUMBO_TAG_TH,         GUMBO_TAG_THEAD,
    GUMBO_TAG_TIME,     GUMBO_TAG_TR,         GUMBO_TAG_TT,         GUMBO_TAG_U,
    GUMBO_TAG_UL,       GUMBO_TAG_VAR,        GUMBO_TAG_WBR};

bool is_allowed_element(const GumboElement& element) {
  // Built once from the list above; never changes.
  static const std::array<bool, GUMBO_TAG_LAST + 1> allowed = [] {
    std::array<bool, GUMBO_TAG_LAST + 1> table{};
    for (const GumboTag tag : allowed_elements) table[tag] = true;
    return table;
  }();
  // Elements of svg and math may share names with allowed ones ("a"); none
  // of them is allowed.
  return element.tag_namespace == GUMBO_NAMESPACE_HTML && allowed[element.tag];
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

bool is_allowed_attribute(GumboTag tag, std::string_view name) {
  if (one_of(name, {"lang", "title", "dir", "style", "data-type", "data-checked"})) {
    return true;
  }
  switch (tag) {
    case GUMBO_TAG_A:
      return one_of(name, {"href", "hreflang"});
    case GUMBO_TAG_BDO:
      return name == "dir";
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_Q:
      return name == "cite";
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
      return one_of(name, {"align", "char", "charoff", "span"});
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_INS:
      return one_of(name, {"cite", "datetime"});
    case GUMBO_TAG_HR:
      return one_of(name, {"align", "size", "width"});
    case GUMBO_TAG_IMG:
      return one_of(name, {"align", "alt", "height", "src", "width"});
    case GUMBO_TAG_OL:
      return name == "start";
    case GUMBO_TAG_TABLE:
      return one_of(name, {"align", "char", "charoff", "summary"});
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
      return one_of(name, {"align", "char", "charoff"});
    case GUMBO_TAG_TD:
      return one_of(name, {"align", "char", "charoff", "colspan", "colwidth", "headers",
                           "rowspan"});
    case GUMBO_TAG_TH:
      return one_of(name, {"align", "char", "charoff", "colspan", "colwidth", "headers",
                           "rowspan", "scope"});
    default:
      return false;
  }
}

bool starts_with_one_of(std::string_view value,
                        std::initializer_list<std::string_view> prefixes) {
  for (const std::string_view prefix : prefixes) {
    if (value.starts_with(prefix)) return true;
  }
  return false;
}

// The two addresses that are checked: links may lead to the web, to mail and
// to the program's own passages and Strong's numbers; pictures must be
// embedded, so nothing is ever fetched.
bool keeps_value(GumboTag tag, std::string_view name, std::string_view value) {
  if (tag == GUMBO_TAG_IMG && name == "src") {
    return starts_with_one_of(value, {"data:image/png;base64,", "data:image/jpeg;base64,",
                                      "data:image/webp;base64,"});
  }
  if (tag == GUMBO_TAG_A && name == "href") {
    return starts_with_one_of(value,
                              {"http://", "https://", "mailto:", "orvane:", "strong:"});
  }
  return true;
}

// ---------------------------------------------------------------------------
// Style attributes.

bool is_css_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trim_css(std::string_view text) {
  while (!text.empty() && is_css_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_css_space(text.back())) text.remove_suffix(1);
  return text;
}

// Appends "property: value" when the declaration sets an allowed property.
void keep_declaration(std::string_view declaration, std::string& out) {
  const std::size_t colon = declaration.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view property = trim_css(declaration.substr(0, colon));
  const std::string_view value = trim_css(declaration.substr(colon + 1));
  if (property.empty() || value.empty()) return;
  std::string lower;
  for (const char c : property) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return;
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!one_of(lower, {"color", "background-color", "font-family", "font-size",
                      "text-align", "line-height", "margin-left"})) {
    return;
  }
  if (!out.empty()) out += "; ";
  out += lower;
  out += ": ";
  out += value;
}

// The allowed declarations of a style attribute, re-joined with "; ". A
// declaration is kept only when it reads the same to any CSS parser: its
// strings close on their line, its brackets balance and it holds no block,
// so the written attribute cannot be read as holding other declarations.
std::string clean_style(std::string_view style) {
  std::string out;
  std::size_t i = 0;
  while (i < style.size()) {
    std::string declaration;
    int depth = 0;
    bool sound = true;
    while (i < style.size()) {
      const char c = style[i];
      if (c == '/' && i + 1 < style.size() && style[i + 1] == '*') {
        const std::size_t end = style.find("*/", i + 2);
        i = end == std::string_view::npos ? style.size() : end + 2;
        declaration += ' ';
        continue;
      }
      if (c == '"' || c == '\'') {
        std::size_t j = i + 1;
        bool closed = false;
        while (j < style.size()) {
          if (style[j] == '\\' && j + 1 < style.size()) {
            j += 2;
          } else if (style[j] == c) {
            closed = true;
            break;
          } else if (style[j] == '\n' || style[j] == '\r' || style[j] == '\f') {
            break;
          } else {
            ++j;
          }
        }
        if (!closed) {
          sound = false;
          i = j;
          continue;
        }
        declaration.append(style.substr(i, j + 1 - i));
        i = j + 1;
        continue;
      }
      if (c == '\\') {
        const std::size_t length = i + 1 < style.size() ? 2 : 1;
        declaration.append(style.substr(i, length));
        i += length;
        continue;
      }
      ++i;
      if (c == ';' && depth == 0) break;
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') {
        if (depth == 0) sound = false;
        if (depth > 0) --depth;
      }
      if (c == '{' || c == '}') sound = false;
      declaration += c;
    }
    if (sound && depth == 0) keep_declaration(declaration, out);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing the cleaned tree.

// Appends `text` with the characters that could end or begin markup
// escaped; inside an attribute value the double quote too. A no-break space
// is written as the browsers write it.
void write_escaped(std::string_view text, bool in_attribute, std::string& out) {
  // Runs without a character to escape are copied whole: a long note is
  // mostly such runs.
  const std::string_view special =
      in_attribute ? std::string_view("&<>\"\xC2") : std::string_view("&<>\xC2");
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t found = text.find_first_of(special, i);
    const std::size_t end = found == std::string_view::npos ? text.size() : found;
    out.append(text, i, end - i);
    if (end == text.size()) break;
    i = end;
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
    ++i;
  }
}

void write_attribute(std::string_view name, std::string_view value, std::string& out) {
  out += ' ';
  out += name;
  out += "=\"";
  write_escaped(value, true, out);
  out += '"';
}

void write_start_tag(const GumboElement& element, std::string& out) {
  out += '<';
  out += gumbo_normalized_tagname(element.tag);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute =
        static_cast<const GumboAttribute*>(element.attributes.data[i]);
    const std::string_view name = attribute->name;
    std::string_view value = attribute->value;
    if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    if (!is_allowed_attribute(element.tag, name)) continue;
    if (!keeps_value(element.tag, name, value)) continue;
    std::string style;
    if (name == "style") {
      style = clean_style(value);
      if (style.empty()) continue;
      value = style;
    }
    write_attribute(name, value, out);
  }
  if (element.tag == GUMBO_TAG_A) write_attribute("rel", "noopener noreferrer", out);
  out += '>';
}

bool is_void(GumboTag tag) {
  return tag == GUMBO_TAG_AREA || tag == GUMBO_TAG_BR || tag == GUMBO_TAG_COL ||
         tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_WBR;
}

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

// ---------------------------------------------------------------------------
// Long runs of plain text, read by the parser as short marks.
//
// The parser takes every character of a text one at a time, which makes
// most of the cost of cleaning a long note. Where the parser is certain to
// read a run of text as plain characters and keep it in document order, the
// run is handed to it as a mark of a few characters instead, and the writer
// puts the run back in place of its mark: the output is the same as if the
// parser had read the text itself. That certainty needs markup the tree
// builder can never read as anything but text here: no element whose
// content the tokenizer reads differently (script, style, textarea, title,
// xmp, iframe, noembed, noframes, noscript, plaintext), no foreign content
// (svg, math) and no table, template or frameset (whose tree building moves
// or drops text), no comment, declaration or processing instruction, and
// every tag closed before the end. A run holds only characters the parser
// keeps as they are (see plain_length) and no space at either end (where a
// space can mean something else to the tree builder: the line feed after
// <pre>).

// A mark: U+E000, the run's number in hexadecimal as U+E010 to U+E01F, U+E001.
constexpr std::string_view mark_lead = "\xEE\x80";  // the first two bytes of each
constexpr char mark_begin = '\x80';
constexpr char mark_end = '\x81';
constexpr unsigned char first_digit = 0x90;

// Runs shorter than this are left to the parser.
constexpr std::size_t shortest_run = 64;

struct ShortenedText {
  std::string html;                    // the input with its runs as marks
  std::vector<std::string_view> runs;  // the runs of the input, by number
};

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Start tags after which text may not be what it seems (see above).
bool changes_text(std::string_view lower_name) {
  return one_of(lower_name, {"script", "style", "textarea", "title", "xmp", "iframe",
                             "noembed", "noframes", "noscript", "plaintext", "svg",
                             "math", "table", "template", "frameset"});
}

// The end of the tag that begins at `at` (a "<" before a letter or "/" and a
// letter) just after its ">", its name lower-cased into `name`, following
// the tokenizer's states so that a ">" inside a quoted attribute value does
// not end it; npos when the input ends inside the tag.
std::size_t tag_end(std::string_view html, std::size_t at, std::string& name) {
  enum class State {
    Name,
    BeforeAttribute,
    Attribute,
    AfterAttribute,
    BeforeValue,
    Quoted,
    Unquoted,
    AfterQuoted
  };
  State state = State::Name;
  char quote = 0;
  name.clear();
  std::size_t i = at + (html[at + 1] == '/' ? 2 : 1);
  for (; i < html.size(); ++i) {
    const char c = html[i];
    switch (state) {
      case State::Name:
        if (c == '>') return i + 1;
        if (is_html_space(c) || c == '/') {
          state = State::BeforeAttribute;
        } else {
          name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        break;
      case State::BeforeAttribute:
        if (c == '>') return i + 1;
        if (!is_html_space(c) && c != '/') state = State::Attribute;
        break;
      case State::Attribute:
        if (c == '>') return i + 1;
        if (c == '=')
          state = State::BeforeValue;
        else if (c == '/')
          state = State::BeforeAttribute;
        else if (is_html_space(c))
          state = State::AfterAttribute;
        break;
      case State::AfterAttribute:
        if (c == '>') return i + 1;
        if (c == '=')
          state = State::BeforeValue;
        else if (c == '/')
          state = State::BeforeAttribute;
        else if (!is_html_space(c))
          state = State::Attribute;
        break;
      case State::BeforeValue:
        if (c == '>') return i + 1;
        if (c == '"' || c == '\'') {
          quote = c;
          state = State::Quoted;
        } else if (!is_html_space(c)) {
          state = State::Unquoted;
        }
        break;
      case State::Quoted:
        if (c == quote) state = State::AfterQuoted;
        break;
      case State::Unquoted:
        if (c == '>') return i + 1;
        if (is_html_space(c)) state = State::BeforeAttribute;
        break;
      case State::AfterQuoted:
        if (c == '>') return i + 1;
        state = State::BeforeAttribute;
        if (c != '/' && !is_html_space(c)) state = State::Attribute;
        break;
    }
  }
  return std::string_view::npos;
}

void append_mark(std::size_t number, std::string& out) {
  out += mark_lead;
  out += mark_begin;
  char digits[2 * sizeof(std::size_t)];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>(first_digit + (number & 0xF));
    number >>= 4;
  } while (number != 0);
  while (count > 0) {
    out += mark_lead;
    out += digits[--count];
  }
  out += mark_lead;
  out += mark_end;
}

std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The length of the character at `at` when the parser reads it as it is:
// not "&" (a character reference), CR or NUL (which it changes), nor one of
// the characters it reads as U+FFFD (other C0 and C1 controls, DEL, the
// noncharacters); 0 for any other. Requires valid UTF-8.
std::size_t plain_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(text[at + k]);
  };
  const unsigned char c = byte(0);
  if (c < 0x80) return (c >= 0x20 && c != 0x7F && c != '&') || c == '\t' || c == '\n';
  if (at + utf8_length(c) > text.size()) return 0;  // cut short: left to the parser
  if (c < 0xE0) return byte(1) >= 0xA0 || c != 0xC2 ? 2 : 0;  // U+0080 to U+009F
  if (c < 0xF0) {
    if (c == 0xEF && byte(1) == 0xB7 && byte(2) >= 0x90 && byte(2) <= 0xAF) return 0;
    if (c == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;
    return 3;
  }
  if ((byte(1) & 0x0F) == 0x0F && byte(2) == 0xBF && byte(3) >= 0xBE) return 0;
  return 4;
}

// Puts the text between tags into `out`, its long runs as marks.
void shorten_text_between(std::string_view text, ShortenedText& shortened) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size()) {
      const std::size_t length = plain_length(text, end);
      if (length == 0) break;
      end += length;
    }
    std::size_t first = i;
    while (first < end && is_html_space(text[first])) ++first;
    std::size_t last = end;
    while (last > first && is_html_space(text[last - 1])) --last;
    if (last - first >= shortest_run) {
      shortened.html.append(text.substr(i, first - i));
      append_mark(shortened.runs.size(), shortened.html);
      shortened.runs.push_back(text.substr(first, last - first));
      shortened.html.append(text.substr(last, end - last));
    } else {
      shortened.html.append(text.substr(i, end - i));
    }
    if (end == text.size()) break;
    // The character the parser reads otherwise, left to it; a character
    // reference runs on over letters, digits, "#" and ";".
    i = end + utf8_length(static_cast<unsigned char>(text[end]));
    if (text[end] == '&') {
      while (i < text.size() &&
             (is_ascii_letter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
              text[i] == '#' || text[i] == ';')) {
        ++i;
      }
    }
    shortened.html.append(text.substr(end, i - end));
  }
}

// `html` with its long runs of plain text as marks; nothing when it holds no
// such run or when its markup could make the parser read text otherwise.
std::optional<ShortenedText> shorten_text(std::string_view html) {
  if (html.size() < shortest_run || html.find(mark_lead) != std::string_view::npos) {
    return std::nullopt;
  }
  ShortenedText shortened;
  shortened.html.reserve(html.size() / 4);
  std::string name;
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t open = html.find('<', i);
    if (open == std::string_view::npos) open = html.size();
    shorten_text_between(html.substr(i, open - i), shortened);
    if (open == html.size()) break;
    const bool start = open + 1 < html.size() && is_ascii_letter(html[open + 1]);
    const bool end = open + 2 < html.size() && html[open + 1] == '/' &&
                     is_ascii_letter(html[open + 2]);
    if (!start && !end) {
      // "<!", "<?" and "</" before anything but a letter make comments and
      // declarations; "<" before anything else is text, left to the parser.
      if (open + 1 >= html.size() || html[open + 1] == '!' || html[open + 1] == '?' ||
          html[open + 1] == '/') {
        return std::nullopt;
      }
      shortened.html += '<';
      i = open + 1;
      continue;
    }
    const std::size_t after = tag_end(html, open, name);
    if (after == std::string_view::npos) return std::nullopt;
    if (start && changes_text(name)) return std::nullopt;
    shortened.html.append(html.substr(open, after - open));
    i = after;
  }
  if (shortened.runs.empty()) return std::nullopt;
  return shortened;
}

// Appends a text node's text with each mark replaced by its run, counting
// the runs in `used`; false when a mark is not one of `runs` or was used
// before, which the caller takes as a failed shortcut.
bool write_text(std::string_view text, std::span<const std::string_view> runs,
                std::vector<bool>& used, std::string& out) {
  if (runs.empty()) {
    write_escaped(text, false, out);
    return true;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t found = text.find(mark_lead, i);
    if (found == std::string_view::npos) break;
    write_escaped(text.substr(i, found - i), false, out);
    std::size_t at = found;
    if (at + 3 > text.size() || text[at + 2] != mark_begin) return false;
    at += 3;
    std::size_t number = 0;
    std::size_t digits = 0;
    while (at + 3 <= text.size() && text.substr(at, 2) == mark_lead &&
           static_cast<unsigned char>(text[at + 2]) >= first_digit &&
           static_cast<unsigned char>(text[at + 2]) < first_digit + 16) {
      if (++digits > 2 * sizeof(std::size_t) - 1) return false;
      number = number * 16 + (static_cast<unsigned char>(text[at + 2]) - first_digit);
      at += 3;
    }
    if (digits == 0 || at + 3 > text.size() || text.substr(at, 2) != mark_lead ||
        text[at + 2] != mark_end || number >= runs.size() || used[number]) {
      return false;
    }
    used[number] = true;
    write_escaped(runs[number], false, out);
    i = at + 3;
  }
  write_escaped(text.substr(i), false, out);
  return true;
}

// Writes what is allowed of the children of `root`, walking the tree with
// a stack of its own so that depth costs no call stack; the text of `runs`
// in place of their marks. Nothing when the marks do not give back each
// run exactly once.
std::optional<std::string> write_fragment(const GumboNode* root,
                                          std::span<const std::string_view> runs) {
  std::vector<bool> used(runs.size(), false);
  struct Frame {
    const GumboNode* node;
    unsigned next_child;
    bool written;  // its start tag was written, so its end tag is due
  };
  std::string out;
  std::vector<Frame> stack{{root, 0, false}};
  while (!stack.empty()) {
    const GumboNode* parent = stack.back().node;
    const GumboVector& children = parent->v.element.children;
    if (stack.back().next_child == children.length) {
      if (stack.back().written) {
        out += "</";
        out += gumbo_normalized_tagname(parent->v.element.tag);
        out += '>';
      }
      stack.pop_back();
      continue;
    }
    const auto* child =
        static_cast<const GumboNode*>(children.data[stack.back().next_child++]);
    if (is_text(child)) {
      if (!write_text(child->v.text.text, runs, used, out)) return std::nullopt;
      continue;
    }
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = child->v.element;
    // Script and style leave with their content, in any namespace.
    if (element.tag == GUMBO_TAG_SCRIPT || element.tag == GUMBO_TAG_STYLE) continue;
    const bool kept = is_allowed_element(element);
    if (kept) {
      write_start_tag(element, out);
      if (is_void(element.tag)) continue;
      // The parser drops one line feed right after <pre>; write one more so a
      // leading line feed of the content survives the next parse.
      if (element.tag == GUMBO_TAG_PRE && element.children.length > 0) {
        const auto* first = static_cast<const GumboNode*>(element.children.data[0]);
        if (is_text(first) && first->v.text.text[0] == '\n') out += '\n';
      }
    }
    stack.push_back({child, 0, kept});
  }
  if (std::find(used.begin(), used.end(), false) != used.end()) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------
// Parsing within a memory budget, surviving the parser's own assertions.

// Where a parse on this thread returns to when it must be abandoned; set only
// while the parser runs.
thread_local std::jmp_buf* abandon_parse = nullptr;

}  // namespace
}  // namespace notes

// The HTML parser library is built with its assertions on, and some markup
// (foreign content inside tables and templates, among others) trips them;
// an assertion would end the whole program. This definition takes the place
// of the C library's for the program and its libraries: inside a parse it
// abandons the parse, whose memory the arena then frees; anywhere else it
// reports and aborts exactly as the C library does.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file,
                                           unsigned int line,
                                           const char* function) noexcept {
  if (notes::abandon_parse != nullptr) std::longjmp(*notes::abandon_parse, 2);
  std::fprintf(stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n",
               program_invocation_short_name, file, line, function ? function : "",
               function ? ": " : "", assertion);
  std::fflush(stderr);
  std::abort();
}

namespace notes {
namespace {

// Holds everything the parser allocates, in large chunks handed out piece by
// piece: the parser makes millions of small allocations (a node, a vector, a
// string for every few bytes of markup), and malloc's own bookkeeping and
// rounding for each would double or triple the memory they take. Nothing is
// given back before the parse ends (the parser frees little on the way);
// the arena then frees its chunks as a whole. The budget counts the chunks
// themselves, so it bounds the memory the parse really takes.
//
// When a parse would need more than its budget (the HTML tree builder can
// reopen formatting elements so that a few kilobytes of misnested markup
// build millions of nodes), the allocation leaves the parser by longjmp and
// the arena frees what it made. Only C frames of the parser lie between the
// jump and its target, so no destructor is skipped.
class Arena {
 public:
  explicit Arena(std::size_t budget) : budget_(budget) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (chunks_ != nullptr) {
      Chunk* earlier = chunks_->earlier;
      std::free(chunks_);
      chunks_ = earlier;
    }
  }

  static void* allocate(void* self, std::size_t size) {
    auto* arena = static_cast<Arena*>(self);
    // Pieces are aligned for every object the parser makes (pointers, sizes,
    // unsigned integers and enumerations; no long double, nothing wider).
    if (size > arena->budget_) std::longjmp(arena->escape, 1);
    const std::size_t rounded = (size + piece_alignment - 1) & ~(piece_alignment - 1);
    if (rounded > arena->left_) {
      // Chunks grow from small to chunk_bytes, so that a short text takes
      // little; the last one takes what is left of the budget.
      const std::size_t left_in_budget = arena->budget_ - arena->used_;
      const std::size_t room =
          std::max(rounded, std::min(arena->next_chunk_, left_in_budget));
      if (room > left_in_budget) std::longjmp(arena->escape, 1);
      arena->next_chunk_ = std::min(arena->next_chunk_ * 2, chunk_bytes);
      auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + room));
      if (chunk == nullptr) std::longjmp(arena->escape, 1);
      chunk->earlier = arena->chunks_;
      arena->chunks_ = chunk;
      arena->used_ += room;
      arena->next_ = reinterpret_cast<char*>(chunk + 1);
      arena->left_ = room;
    }
    void* piece = arena->next_;
    arena->next_ += rounded;
    arena->left_ -= rounded;
    return piece;
  }

  // Pieces go with the arena as a whole.
  static void deallocate(void*, void*) {}

  std::jmp_buf escape;  // where an abandoned parse returns to

 private:
  static constexpr std::size_t piece_alignment = alignof(void*);
  static constexpr std::size_t chunk_bytes = 1u << 20;

  // A chunk's header; its room follows it.
  struct alignas(std::max_align_t) Chunk {
    Chunk* earlier;
  };

  std::size_t budget_;
  std::size_t used_ = 0;           // bytes of the chunks' room taken
  Chunk* chunks_ = nullptr;        // the newest chunk, which leads to the earlier ones
  char* next_ = nullptr;           // the free part of the newest chunk
  std::size_t left_ = 0;           // its length
  std::size_t next_chunk_ = 4096;  // the room of the next chunk
};

// Room for the parser: a fixed allowance plus a multiple of the text, which
// ordinary markup (a node for every few bytes) stays well under.
constexpr std::size_t base_budget_bytes = 64u << 20;
constexpr std::size_t budget_per_input_byte = 48;

// Inputs from this size on give the memory of their parse back when done.
constexpr std::size_t trim_after_bytes = 1u << 20;

// The parse of `html`, or null when it was abandoned (over budget, or an
// assertion of the parser failed).
GumboOutput* parse_fragment(Arena& arena, std::string_view html, bool fragment = true) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate;
  options.deallocator = &Arena::deallocate;
  options.userdata = &arena;
  options.max_errors = 0;
  if (fragment) {
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  if (setjmp(arena.escape) != 0) {
    abandon_parse = nullptr;
    return nullptr;
  }
  abandon_parse = &arena.escape;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  abandon_parse = nullptr;
  return output;
}

std::optional<std::string> clean_within_budget(std::string_view html, std::size_t budget,
                                               bool shorten) {
  if (shorten) {
    if (const std::optional<ShortenedText> shortened = shorten_text(html)) {
      Arena arena(budget);
      if (const GumboOutput* output = parse_fragment(arena, shortened->html)) {
        if (auto written = write_fragment(output->root, shortened->runs)) return written;
      }
      // Otherwise the whole text is parsed, as below.
    }
  }
  Arena arena(budget);
  const GumboOutput* output = parse_fragment(arena, html);
  if (output == nullptr) return std::nullopt;
  // The tree lives in the arena, which frees it as a whole.
  return write_fragment(output->root, {});
}

}  // namespace

bool html::parse_document_guarded(std::string_view html,
                                  const std::function<void(const GumboOutput&)>& use) {
  std::string repaired;
  if (!text::is_valid_utf8(html)) {
    repaired = text::to_valid_utf8(html);
    html = repaired;
  }
  const std::optional<std::string> limited = html::limit_nesting(html);
  const std::string_view input = limited ? std::string_view(*limited) : html;
  const std::size_t budget = base_budget_bytes + budget_per_input_byte * html.size();
  const auto parse = [&](std::string_view markup) {
    Arena arena(budget);
    const GumboOutput* output = parse_fragment(arena, markup, false);
    if (output == nullptr) return false;
    use(*output);
    return true;
  };
  const bool parsed = parse(input) || parse(html::text_only(input));
  if (html.size() >= trim_after_bytes) malloc_trim(0);
  return parsed;
}

std::string html::clean_html_within(std::string_view html, std::size_t budget,
                                    bool shorten) {
  std::string repaired;
  if (!text::is_valid_utf8(html)) {
    repaired = text::to_valid_utf8(html);
    html = repaired;
  }
  const std::optional<std::string> limited = html::limit_nesting(html);
  const std::string_view input = limited ? std::string_view(*limited) : html;
  if (auto cleaned = clean_within_budget(input, budget, shorten)) {
    return *std::move(cleaned);
  }
  // Markup that would need more than the budget keeps its text alone, which
  // parses into one node per run of text.
  if (auto cleaned = clean_within_budget(html::text_only(input), budget, shorten)) {
    return *std::move(cleaned);
  }
  return {};
}

std::string clean_html(std::string_view html) {
  std::string cleaned = html::clean_html_within(
      html, base_budget_bytes + budget_per_input_byte * html.size());
  // A large parse leaves its chunks with the C library, which would keep
  // them for the process (hundreds of megabytes for a long note): give them
  // back to the system.
  if (html.size() >= trim_after_bytes) malloc_trim(0);
  return cleaned;
}

}  // namespace notes
