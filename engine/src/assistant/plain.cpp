/*
 * Turns HTML into its text, with the markup left out and the characters &, < and > escaped again.
 * The parser builds a tree, a loop with its own stack walks it in document order, and the text
 * nodes are appended to one string.
 */
#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

#include "assistant/context.h"

namespace assistant {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

std::string plain(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string text;
  // Depth first, in document order, without recursion: stored markup and
  // note HTML may nest deeply.
  std::vector<const GumboNode*> pending{output->root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Text nodes hold decoded characters, so &lt; in the source arrives as < and is escaped
        // again here.
        append_escaped(text, node->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboTag tag = node->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) break;
        const GumboVector& children = node->v.element.children;
        // Pushed last to first, so that the first child is popped next: for children A and B the
        // stack holds B, then A on top.
        for (unsigned i = children.length; i > 0; --i) {
          pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
        break;
      }
      default:  // documents and comments
        if (node->type == GUMBO_NODE_DOCUMENT) {
          const GumboVector& children = node->v.document.children;
          for (unsigned i = children.length; i > 0; --i) {
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
          }
        }
        break;
    }
  }
  // The nodes belong to the output, so this comes after the walk; the default options serve
  // because the local ones copied their allocator functions from them.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return text;
}

}  // namespace assistant
