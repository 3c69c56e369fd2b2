#include <gumbo.h>

#include <vector>

#include "document_reader/formats.h"
#include "notes/html_parse.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace document_reader {
namespace {

bool names(std::string_view text, std::size_t at, std::string_view name) {
  return at + name.size() <= text.size() &&
         text::equal_ignoring_ascii_case(text.substr(at, name.size()), name);
}

// Whether the tag name that starts at `at` ends there (white space, "/" or
// ">" follows, or the text ends).
bool tag_ends(std::string_view text, std::size_t at) {
  return at >= text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
         text[at] == '\f' || text[at] == '\r' || text[at] == '/' || text[at] == '>';
}

// Browsers parse with scripting on, where a noscript element holds raw
// text; the parser here knows only scripting off, where it holds markup.
// So that its content becomes one text node, markup characters included,
// every "<" and "&" inside it is written as a reference first.
// Where the end tag "</{name}" of an element whose content the parser reads
// as text begins, from `from` on; the text's end when there is none.
std::size_t end_tag(std::string_view html, std::size_t from, std::string_view name) {
  std::size_t close = from;
  while ((close = html.find("</", close)) != std::string_view::npos &&
         !(names(html, close + 2, name) && tag_ends(html, close + 2 + name.size()))) {
    close += 2;
  }
  return close == std::string_view::npos ? html.size() : close;
}

std::string raw_noscript(std::string_view html) {
  std::string out;
  std::size_t copied = 0;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    // A noscript named inside a comment, a script or a style is no element.
    if (html.substr(at).starts_with("<!--")) {
      const std::size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    bool raw = false;
    for (const std::string_view name : {"script", "style"}) {
      if (names(html, at + 1, name) && tag_ends(html, at + 1 + name.size())) {
        at = end_tag(html, at + 1 + name.size(), name);
        raw = true;
        break;
      }
    }
    if (raw) continue;
    if (!names(html, at + 1, "noscript") || !tag_ends(html, at + 9)) {
      ++at;
      continue;
    }
    const std::size_t open_end = html.find('>', at);
    if (open_end == std::string_view::npos) break;
    const std::size_t content_end = end_tag(html, open_end + 1, "noscript");
    out.append(html.substr(copied, open_end + 1 - copied));
    for (std::size_t i = open_end + 1; i < content_end; ++i) {
      if (html[i] == '<')
        out += "&lt;";
      else if (html[i] == '&')
        out += "&amp;";
      else
        out += html[i];
    }
    copied = content_end;
    at = content_end;
  }
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

bool skipped(GumboTag tag) {
  return tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_IFRAME ||
         tag == GUMBO_TAG_OBJECT || tag == GUMBO_TAG_TEMPLATE;
}

bool breaks(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_TR:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace html {

void walk(const GumboNode& node, std::string& out) {
  // A stack of nodes still to visit; a null entry stands for the line feed
  // after an element's children.
  std::vector<const GumboNode*> pending{&node};
  while (!pending.empty()) {
    const GumboNode* current = pending.back();
    pending.pop_back();
    if (current == nullptr) {
      out += '\n';
      continue;
    }
    const GumboVector* children = nullptr;
    switch (current->type) {
      case GUMBO_NODE_DOCUMENT:
        children = &current->v.document.children;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (current->type == GUMBO_NODE_TEMPLATE || skipped(current->v.element.tag))
          continue;
        children = &current->v.element.children;
        if (breaks(current->v.element.tag)) {
          out += '\n';
          pending.push_back(nullptr);
        }
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        out += current->v.text.text;
        continue;
      default:  // comments
        continue;
    }
    for (unsigned i = children->length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
    }
  }
}

std::string text(std::string_view html) {
  std::string out;
  const bool parsed = notes::html::parse_document_guarded(
      raw_noscript(html),
      [&](const GumboOutput& output) { walk(*output.document, out); });
  if (!parsed) return {};
  return std::string(text::trim(out));
}

}  // namespace html

}  // namespace document_reader
