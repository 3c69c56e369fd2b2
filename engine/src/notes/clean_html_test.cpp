/*
 * Tests the HTML cleaner in two ways: tables that pair an input with the exact output expected,
 * and properties that must hold for hostile or random input whose output is not written down. For
 * the second kind unsafe_parts parses the cleaned text again with Gumbo, and check_node walks that
 * tree against allow lists spelled out here, so letting a new element or attribute through the
 * cleaner means extending these lists too. Other tests go through clean_html_within to set the
 * parser's memory budget or to switch off the shortcut for long text, and compare the results. The
 * tests share constant tables but no changing state.
 */
#include "notes/clean_html.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gumbo.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "notes/clean_html_internal.h"
#include "text/unicode.h"

// The C library's assertion report, which the cleaner's own definition takes
// the place of (declared here because NDEBUG builds leave it out).
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept;

namespace {

using notes::clean_html;

// ---------------------------------------------------------------------------
// An independent check of cleaned output: parse it again as a browser would
// and list everything in it that the cleaner must never let through.

const std::vector<std::string_view> allowed_names{
    "a",      "abbr",   "acronym",    "area",   "article", "aside",      "b",
    "bdi",    "bdo",    "blockquote", "br",     "caption", "center",     "cite",
    "code",   "col",    "colgroup",   "data",   "dd",      "del",        "details",
    "dfn",    "div",    "dl",         "dt",     "em",      "figcaption", "figure",
    "footer", "h1",     "h2",         "h3",     "h4",      "h5",         "h6",
    "header", "hgroup", "hr",         "i",      "img",     "ins",        "kbd",
    "li",     "map",    "mark",       "nav",    "ol",      "p",          "pre",
    "q",      "rp",     "rt",         "rtc",    "ruby",    "s",          "samp",
    "small",  "span",   "strike",     "strong", "sub",     "summary",    "sup",
    "table",  "tbody",  "td",         "th",     "thead",   "time",       "tr",
    "tt",     "u",      "ul",         "var",    "wbr"};

// Compares byte for byte, so "B" does not match "b". That is enough here because the parser
// lowercases the names of HTML tags and attributes before this check sees them.
bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// The six common attributes pass on whatever element carries them; after that the element picks
// its list. The lists for a, img and cells do not fall through to the last one, so width is
// accepted on img or table but reported on td.
bool attribute_allowed(std::string_view element, std::string_view name) {
  if (contains({"lang", "title", "dir", "style", "data-type", "data-checked"}, name)) {
    return true;
  }
  if (element == "a") return contains({"href", "hreflang", "rel"}, name);
  if (element == "img") return contains({"align", "alt", "height", "src", "width"}, name);
  if (element == "td" || element == "th") {
    return contains({"align", "char", "charoff", "colspan", "colwidth", "headers",
                     "rowspan", "scope"},
                    name);
  }
  // One list serves the elements without a list of their own, so this check does not tell which of
  // them an attribute belongs to: start on a p would pass here as it does on an ol. Exact outputs
  // in the tables below pin down what the cleaner itself does.
  return contains({"align", "char", "charoff", "span", "cite", "datetime", "size",
                   "width", "start", "summary"},
                  name);
}

// Every declaration must set one of the seven properties and hold no block.
void check_style(std::string_view style, std::vector<std::string>& problems) {
  // A brace could close the rule a style is placed in and open another. The scan goes on after
  // reporting it, so one bad style can give several problems.
  if (style.find_first_of("{}") != std::string_view::npos)
    problems.push_back("style block");
  // Cuts at each semicolon, quoted ones included, which is stricter than CSS: font-family: "x;y"
  // splits into two pieces, and the second, y", is reported as an unknown property. The check can
  // therefore raise a false alarm on a quoted semicolon.
  std::size_t from = 0;
  while (from < style.size()) {
    std::size_t end = style.find(';', from);
    // The last declaration may lack its semicolon. Then end is the size of the text, and from
    // becomes one more than that, which ends the loop.
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(from, end - from);
    // Without a colon find gives npos and the whole piece becomes the property name, so stray text
    // is reported instead of being skipped.
    const std::string property(text::trim(declaration.substr(0, declaration.find(':'))));
    // A piece of nothing but spaces, as after a trailing semicolon, is no declaration and passes.
    // The names are compared in lower case, the form the cleaner writes: "Color" would count as a
    // problem.
    if (!property.empty() &&
        !contains({"color", "background-color", "font-family", "font-size", "text-align",
                   "line-height", "margin-left"},
                  property)) {
      problems.push_back("style property " + property);
    }
    from = end + 1;
  }
}

// Visits a node before its children, so problems come out in document order with the root's own
// first; unsafe_parts relies on that when it drops the entry for the root. Problems are appended
// and the walk continues, so a failing test shows the full list.
void check_node(const GumboNode* node, std::vector<std::string>& problems) {
  if (node->type == GUMBO_NODE_COMMENT) problems.push_back("comment");
  // Text and comments have no element data, and reading v.element for them would read the wrong
  // member of the union. Template nodes do carry an element, and their contents must be checked as
  // well.
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboElement& element = node->v.element;
  std::string name = gumbo_normalized_tagname(element.tag);
  // Tags the parser has no constant for share this one value. The fixed name is not in the allowed
  // list, so they are reported, and in words that can be read.
  if (element.tag == GUMBO_TAG_UNKNOWN) name = "unknown element";
  // An a inside svg has the same tag value as an HTML a. The prefix makes it "foreign a", which is
  // not on the list, so an allowed name in the svg or math namespace is still a problem.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) name = "foreign " + name;
  if (!contains(allowed_names, name)) problems.push_back("element " + name);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    // Gumbo's vectors hold untyped pointers; what an element of this one points to is known only
    // from the field it sits in, hence the cast.
    const auto* attribute =
        static_cast<const GumboAttribute*>(element.attributes.data[i]);
    const std::string_view attr = attribute->name;
    const std::string_view value = attribute->value;
    // The list below rejects these too, so an onclick gives two problems. The separate message
    // makes the dangerous kind stand out in a failure.
    if (attr.starts_with("on"))
      problems.push_back(fmt::format("event attribute {}", attr));
    if (!attribute_allowed(name, attr))
      problems.push_back(fmt::format("attribute {}", attr));
    if (attr == "style") check_style(value, problems);
    // The value arrives with its character references already decoded, so an address spelled as
    // &#106;&#97;... is compared as the letters it stands for. The test applies to an href on
    // whichever element has it, not just on a.
    if (attr == "href" &&
        !(value.starts_with("http://") || value.starts_with("https://") ||
          value.starts_with("mailto:") || value.starts_with("orvane:") ||
          value.starts_with("strong:"))) {
      problems.push_back(fmt::format("href {}", value));
    }
    // Only these three image types with base64 data pass. An svg+xml image, which can hold script,
    // and an address on the network both end up as problems.
    if (attr == "src" && !(value.starts_with("data:image/png;base64,") ||
                           value.starts_with("data:image/jpeg;base64,") ||
                           value.starts_with("data:image/webp;base64,"))) {
      problems.push_back(fmt::format("src {}", value));
    }
  }
  std::vector<const GumboNode*> children;
  // Gumbo stores the contents of a template as ordinary children, so this loop reaches them too.
  // The recursion is as deep as the tree.
  for (unsigned i = 0; i < element.children.length; ++i) {
    check_node(static_cast<const GumboNode*>(element.children.data[i]), problems);
  }
}

// Everything unsafe in `html` read as a fragment; empty when it is clean.
std::vector<std::string> unsafe_parts(const std::string& html) {
  // A body context makes Gumbo parse the text as it would be inserted into a page's body. The
  // default would parse a whole document and add head and body elements, which would then be
  // reported in clean output.
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  // The length is passed along, so a zero byte inside the text does not end it early. The tree
  // points back into html, which must stay alive until the output is destroyed.
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::vector<std::string> problems;
  check_node(output->root, problems);
  // The root itself is the parser's html element.
  if (!problems.empty() && problems.front() == "element html")
    problems.erase(problems.begin());
  // The problems own their text, so nothing in the result refers to the tree once it is freed. The
  // same options are needed here because they hold the deallocator that matches the parse.
  gumbo_destroy_output(&options, output);
  return problems;
}

// Counts elements on the longest path down: text gives 0 and an element without element children
// gives 1. It calls itself once per level, so it is meant for cleaned output, whose nesting is
// bounded, and not for the raw pathological input.
std::size_t element_depth(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return 0;
  std::size_t deepest = 0;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    deepest =
        std::max(deepest, element_depth(static_cast<const GumboNode*>(children.data[i])));
  }
  return deepest + 1;
}

std::size_t depth_of(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  // Takes off the parser's own html root: <ul><li>x</li></ul> measures 3 with the root and gives
  // 2. The root is an element even for empty text, so the subtraction cannot go below zero.
  const std::size_t depth = element_depth(output->root) - 1;
  gumbo_destroy_output(&options, output);
  return depth;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// ---------------------------------------------------------------------------

TEST(CleanHtml, KeepsWhatIsAllowed) {
  // Outputs are compared byte for byte, so the rows also fix how the cleaner writes things: the
  // order of attributes, the spacing in styles and which characters become references.
  struct Row {
    std::string_view input;
    std::string_view output;
  };
  // Some rows rest on parser rules. A pre loses its first newline when parsed, so one must be
  // written back or the text would shrink at the next parse. An hr closes the open p, and the
  // later </p> then makes an empty one. Markup inside a textarea is plain text, so once the
  // textarea is gone it has to be escaped. The tfoot goes because it is not allowed, while its row
  // stays.
  const std::initializer_list<Row> rows{
      {"", ""},
      {R"h(<p><b>bold</b> <i>it</i> <u>u</u> <s>s</s> <span style="background-color: #ffe08a; color: #1a1a1a">hl</span> <sup>2</sup></p>)h",
       R"h(<p><b>bold</b> <i>it</i> <u>u</u> <s>s</s> <span style="background-color: #ffe08a; color: #1a1a1a">hl</span> <sup>2</sup></p>)h"},
      {"<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
      {"<section><h2>Title</h2>text</section>", "<h2>Title</h2>text"},
      {"<style>p{color:red}</style><p>x</p>", "<p>x</p>"},
      {"<p>a<!-- note -->b</p>", "<p>ab</p>"},
      {R"h(<a href="https://example.org/x?a=1&amp;b=2">l</a>)h",
       R"h(<a href="https://example.org/x?a=1&amp;b=2" rel="noopener noreferrer">l</a>)h"},
      {R"h(<a href="orvane:JHN.3.16">v</a><a href="strong:G25">s</a><a href="mailto:a@b.c">m</a>)h",
       R"h(<a href="orvane:JHN.3.16" rel="noopener noreferrer">v</a><a href="strong:G25" rel="noopener noreferrer">s</a><a href="mailto:a@b.c" rel="noopener noreferrer">m</a>)h"},
      {R"h(<a href="http://x.y" rel="opener" target="_blank">l</a>)h",
       R"h(<a href="http://x.y" rel="noopener noreferrer">l</a>)h"},
      {R"h(<a href="javascript:alert(1)">j</a>)h",
       R"h(<a rel="noopener noreferrer">j</a>)h"},
      {R"h(<a href="ftp://x.y/">f</a>)h", R"h(<a rel="noopener noreferrer">f</a>)h"},
      {R"h(<a href="HTTP://x.y/">u</a>)h", R"h(<a rel="noopener noreferrer">u</a>)h"},
      {R"h(<a href="notes/other.html">r</a>)h",
       R"h(<a rel="noopener noreferrer">r</a>)h"},
      {R"h(<a href=" https://x.y/">s</a>)h", R"h(<a rel="noopener noreferrer">s</a>)h"},
      {R"h(<a href="http:/">s</a>)h", R"h(<a rel="noopener noreferrer">s</a>)h"},
      {R"h(<img src="data:image/png;base64,iVBORw0KGgo=" alt="p">)h",
       R"h(<img src="data:image/png;base64,iVBORw0KGgo=" alt="p">)h"},
      {R"h(<img src="data:image/jpeg;base64,/9j/4AAQ">)h",
       R"h(<img src="data:image/jpeg;base64,/9j/4AAQ">)h"},
      {R"h(<img src="data:image/webp;base64,UklGRg==">)h",
       R"h(<img src="data:image/webp;base64,UklGRg==">)h"},
      {R"h(<img src="data:image/gif;base64,R0lGODlh" alt="g">)h", R"h(<img alt="g">)h"},
      {R"h(<img src="data:image/png,iVBORw0KGgo=">)h", "<img>"},
      {R"h(<img src="https://example.org/p.png">)h", "<img>"},
      {R"h(<p style="font-size: 14px; position: absolute">x</p>)h",
       R"h(<p style="font-size: 14px">x</p>)h"},
      {R"h(<p style="POSITION:fixed">x</p>)h", "<p>x</p>"},
      {R"h(<p style="Color:RED;margin-left:2em;/*c*/text-align:center;">x</p>)h",
       R"h(<p style="color: RED; margin-left: 2em; text-align: center">x</p>)h"},
      {R"h(<span style="font-family: 'Noto Sans; x', serif">x</span>)h",
       R"h(<span style="font-family: 'Noto Sans; x', serif">x</span>)h"},
      {R"h(<p class="c" id="i" onclick="x()" data-type="taskItem" data-checked="true" data-id="7">x</p>)h",
       R"h(<p data-type="taskItem" data-checked="true">x</p>)h"},
      {R"h(<ul data-type="taskList"><li data-checked="false" lang="en" title="t" dir="ltr">x</li></ul>)h",
       R"h(<ul data-type="taskList"><li data-checked="false" lang="en" title="t" dir="ltr">x</li></ul>)h"},
      {R"h(<table><tbody><tr><td colwidth="120" colspan="2" rowspan="1" width="9">c</td></tr></tbody></table>)h",
       R"h(<table><tbody><tr><td colwidth="120" colspan="2" rowspan="1">c</td></tr></tbody></table>)h"},
      {"<table><tfoot><tr><td>f</td></tr></tfoot></table>",
       "<table><tr><td>f</td></tr></table>"},
      {R"h(<blockquote cite="javascript:x">q</blockquote>)h",
       R"h(<blockquote cite="javascript:x">q</blockquote>)h"},
      {"<p>a&nbsp;b &lt;c&gt; &amp; \"d\"</p>", "<p>a&nbsp;b &lt;c&gt; &amp; \"d\"</p>"},
      {R"h(<p title="a &quot;b&quot; <c>">x</p>)h",
       R"h(<p title="a &quot;b&quot; &lt;c&gt;">x</p>)h"},
      {"<pre>\n\nline</pre>", "<pre>\n\nline</pre>"},
      {"<p>one<br>two<hr><wbr></p>", "<p>one<br>two</p><hr><wbr><p></p>"},
      {"<b>unclosed <i>nested", "<b>unclosed <i>nested</i></b>"},
      {"plain text, not HTML at all", "plain text, not HTML at all"},
      {"<html><head><title>t</title></head><body><p>b</p></body></html>", "t<p>b</p>"},
      {"<textarea><b>raw</b></textarea>", "&lt;b&gt;raw&lt;/b&gt;"},
      {"<svg><a href=\"https://x\"><text>svg</text></a></svg>", "svg"},
  };
  for (const Row& row : rows) {
    // Adds the input to the message of a failure within this turn of the loop; without it a failed
    // row could not be told from the others. EXPECT lets the remaining rows run.
    SCOPED_TRACE(row.input);
    EXPECT_EQ(clean_html(row.input), row.output);
  }
}

// Known ways of slipping script into HTML: event attributes, scripting and
// data addresses in their disguises, svg and math tricks, and markup that
// changes meaning when it is parsed a second time ("mutation XSS").
const std::vector<std::string_view> injection_vectors{
    "<script>alert(1)</script>",
    "<script/src=data:,alert(1)>",
    "<scr<script>ipt>alert(1)</scr</script>ipt>",
    "<<script>alert(1)//<</script>",
    "<img src=x onerror=alert(1)>",
    "<img src=\"x` `<script>alert(1)</script>\"` `>",
    "<img \"\"\"><script>alert(1)</script>\">",
    "<marquee onstart=alert(1)>x</marquee>",
    "<svg onload=alert(1)>",
    "<svg><script>alert(1)</script></svg>",
    "<svg><a xlink:href=\"javascript:alert(1)\"><text x=\"20\" "
    "y=\"20\">x</text></a></svg>",
    "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
    "<svg><set attributeName=\"href\" to=\"javascript:alert(1)\"/></svg>",
    "<svg><use href=\"data:image/svg+xml,<svg id='x' xmlns='http://www.w3.org/2000/svg'>"
    "<image href='1' onerror='alert(1)'/></svg>#x\"/></svg>",
    "<math><maction actiontype=\"statusline\" xlink:href=\"javascript:alert(1)\">x"
    "</maction></math>",
    "<math href=\"javascript:alert(1)\">click</math>",
    "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
    "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
    "<svg></p><style><a id=\"</style><img src=1 onerror=alert(1)>\">",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
    "<svg><style><img src=x onerror=alert(1)></style></svg>",
    "<svg><![CDATA[><img src=x onerror=alert(1)>]]></svg>",
    "<listing>&lt;img src=x onerror=alert(1)&gt;</listing>",
    "<xmp><img src=x onerror=alert(1)></xmp>",
    "<title><img src=x onerror=alert(1)></title>",
    "<template><script>alert(1)</script><img src=x onerror=alert(1)></template>",
    "<select><template><style><img src=x onerror=alert(1)>",
    "<table><td><svg><foreignObject><img src=x onerror=alert(1)>",
    "<a href=\"javascript:alert(1)\">x</a>",
    "<a href=\"JaVaScRiPt:alert(1)\">x</a>",
    "<a href=\"jav&#x09;ascript:alert(1)\">x</a>",
    "<a "
    "href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">x</"
    "a>",
    "<a href=\" javascript:alert(1)\">x</a>",
    "<a href=\"vbscript:msgbox(1)\">x</a>",
    "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">x</a>",
    "<a href=\"https://ok.example\" onclick=\"alert(1)\">x</a>",
    "<a href=\"https://ok.example\"/onmouseover=alert(1)>x</a>",
    "<a href=\"https://ok.example\" style=\"x:expression(alert(1))\">x</a>",
    "<img src=\"javascript:alert(1)\">",
    "<img src=\"data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+\">",
    "<img src=\"data:text/html,<script>alert(1)</script>\">",
    "<iframe src=\"javascript:alert(1)\"></iframe>",
    "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>",
    "<object data=\"javascript:alert(1)\"></object>",
    "<embed src=\"javascript:alert(1)\">",
    "<base href=\"javascript:alert(1)//\"><a href=\"/x\">x</a>",
    "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
    "<link rel=\"import\" href=\"data:text/html,<script>alert(1)</script>\">",
    "<details open ontoggle=alert(1)>",
    "<input autofocus onfocus=alert(1)>",
    "<video><source onerror=alert(1)></video>",
    "<form action=\"javascript:alert(1)\"><button formaction=\"javascript:alert(1)\">x"
    "</button></form>",
    "<div style=\"background-image: url(javascript:alert(1))\">x</div>",
    "<div style=\"width: expression(alert(1))\">x</div>",
    "<p style=\"color:red}body{background:url(javascript:alert(1))\">x</p>",
    "<!--<img src=x onerror=alert(1)>-->",
    "<!--><img src=x onerror=alert(1)>-->",
    "<![CDATA[<img src=x onerror=alert(1)>]]>",
    "<?xml-stylesheet href=\"javascript:alert(1)\"?><p>x</p>",
    "<p id=\"x\" class=\"y\" data-bind=\"alert(1)\">x</p>",
};

// Judges each vector three times: raw, where the check must find something, so that a blind check
// cannot pass; cleaned; and cleaned twice.
TEST(CleanHtml, LetsNoKnownInjectionThrough) {
  const std::vector<std::string_view>& vectors = injection_vectors;
  // Keeps the loop from passing with nothing to do should the table ever be emptied or cut down.
  ASSERT_GE(vectors.size(), 30u);
  for (const std::string_view vector : vectors) {
    SCOPED_TRACE(vector);
    // The check below sees each vector for what it is before cleaning.
    EXPECT_NE(unsafe_parts(std::string(vector)), std::vector<std::string>());
    // The result is judged by parsing it again and not against an expected text, since markup that
    // turns harmful only at a second parse shows up only there.
    const std::string cleaned = clean_html(vector);
    EXPECT_EQ(unsafe_parts(cleaned), std::vector<std::string>()) << cleaned;
    // Cleaning what was cleaned changes nothing more of safety.
    EXPECT_EQ(unsafe_parts(clean_html(cleaned)), std::vector<std::string>());
  }
}

TEST(CleanHtml, StylesCannotSmuggleDeclarations) {
  struct Row {
    std::string_view input;
    std::string_view output;
  };
  // A stray or unclosed bracket costs just its own declaration: in "color: red) ; font-size: 2px"
  // color goes and font-size stays. An escaped semicolon belongs to the value, so a\;b:c survives
  // as one value. A property name written with an escape, col\6f r, is dropped although CSS reads
  // it as color. When no declaration is left, the style attribute goes as well.
  const std::initializer_list<Row> rows{
      // A string that runs past its line ends its declaration as invalid.
      {"<p style=\"font-family: 'a\n; position: fixed\">x</p>", "<p>x</p>"},
      {"<p style=\"color: red; font-family: (a\">x</p>", "<p style=\"color: red\">x</p>"},
      {"<p style=\"color: red) ; font-size: 2px\">x</p>",
       "<p style=\"font-size: 2px\">x</p>"},
      {"<p style=\"color: {red}\">x</p>", "<p>x</p>"},
      {"<p style=\"color: a\\;b:c\">x</p>", "<p style=\"color: a\\;b:c\">x</p>"},
      {"<p style=\"font-family: &quot;x;y&quot;\">x</p>",
       "<p style=\"font-family: &quot;x;y&quot;\">x</p>"},
      {"<p style=\"col\\6f r: red\">x</p>", "<p>x</p>"},
      {"<p style=\"color:\">x</p>", "<p>x</p>"},
      {"<p style=\"\">x</p>", "<p>x</p>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(clean_html(row.input), row.output);
  }
}

// Markup nested far deeper than any browser nests it, or misnested so that
// the parser keeps reopening formatting elements, must not take the parser
// minutes or gigabytes; what comes out stays within the nesting browsers
// allow, give or take the elements the parser adds on its own.
TEST(CleanHtml, BoundsPathologicalNesting) {
  // The pieces stress different parts of the parser. Plain start tags nest; <p><b></p>x leaves a b
  // to be reopened for the text; <b><div></b> and <a><div></a> end a formatting element across a
  // block, which makes the parser rearrange the tree; <div/> still opens a div, since HTML ignores
  // the slash there.
  const std::initializer_list<std::string_view> pieces{
      "<div>",
      "<span>",
      "<b>",
      "<em>x",
      "<ul><li>",
      "<p><b></p>x",
      "<b><div></b>",
      "<x><div></x>",
      "<a><div></a>",
      "<font color=red>x</p>",
      "<table><tr><td>",
      "<svg><foreignObject><div>",
      "<form><div></form>",
      "<svg><style>",
      "<svg><input>",
      "<div/>",
      "<i><b>",
  };
  for (const std::string_view piece : pieces) {
    SCOPED_TRACE(piece);
    // One piece may open several levels: <ul><li> gives 4000 start tags, and <table><tr><td> gains
    // a tbody from the parser, so its three tags make four levels each time.
    const std::string input = repeat(piece, 2000);
    const std::string cleaned = clean_html(input);
    // Measures the depth after a second parse, as a reader of the stored note would get it. The
    // bound lies above the 400 levels that the end of this test requires to survive untouched.
    EXPECT_LE(depth_of(cleaned), 700u);
  }

  // Formatting elements with distinct attributes are each reopened in every
  // later paragraph: 17 kB would build a million nodes.
  std::string amplifier = "<p>";
  // The parser keeps at most three identical formatting elements for reopening, but a different
  // title makes each b distinct, so that rule does not help and all 1000 stay pending.
  for (int i = 0; i < 1000; ++i) amplifier += fmt::format("<b title={}>", i);
  amplifier += "</p>" + repeat("<p>x</p>", 1000);
  // The input is about 21 kB, so the bound is about 1.3 MB. Reopening 1000 elements in each of
  // 1000 paragraphs would write around 19 MB.
  EXPECT_LT(clean_html(amplifier).size(), 64 * amplifier.size());

  // Past its memory budget the parse gives up and the text alone is kept;
  // with no memory at all nothing is.
  const std::string paragraphs = repeat("<p>a &amp; <b>b</b></p>", 200);
  // 64 MiB is ample for 4600 bytes of markup, so an explicit budget that is not reached must
  // change nothing.
  EXPECT_EQ(notes::html::clean_html_within(paragraphs, 64u << 20),
            clean_html(paragraphs));
  // 32 KiB is too little for the 800 or so nodes of this input, so the fallback is what is seen:
  // tags vanish without a separator between paragraphs, and the ampersand comes out escaped again.
  EXPECT_EQ(notes::html::clean_html_within(paragraphs, 32u << 10),
            repeat("a &amp; b", 200));
  // The fallback must still leave out what stands inside script, and must escape the decoded < so
  // that it cannot begin a tag.
  EXPECT_EQ(notes::html::clean_html_within(repeat("<p>x<script>s</script>&lt;</p>", 200),
                                           32u << 10),
            repeat("x&lt;", 200));
  EXPECT_EQ(notes::html::clean_html_within(paragraphs, 0), "");

  // Nesting within the limit is left exactly as it is.
  const std::string nested = repeat("<div>", 400) + "x" + repeat("</div>", 400);
  // The output has to match exactly at 400 levels, which catches a limit set too low as well as
  // elements lost or added along the way.
  EXPECT_EQ(clean_html(nested), nested);
}

// The HTML parser library asserts on some markup; a failed assertion during
// a parse abandons that parse (the text alone is kept) instead of ending the
// program, while one anywhere else still aborts as the C library's would.
// The memory this process holds, in bytes (its resident set).
std::size_t resident_bytes() {
  // The file gives its sizes in pages, the total size first and the resident size second, so the
  // first has to be read to reach the second. If it cannot be read both stay 0, and so does the
  // result.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A long note, 15 MB of links: its parse takes memory in large pieces that
// its budget bounds, and gives it back to the system once the note is
// clean, instead of leaving hundreds of megabytes with the allocator.
TEST(CleanHtml, ALongNoteGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory itself";
#endif
  // The unit is 20 bytes, so the text holds 750,000 links. None is closed, but a new a ends the
  // one before it, so they come out as empty siblings and not as nested elements.
  const std::string unit = "<a href='https://x'>";
  std::string html;
  while (html.size() + unit.size() <= 15'000'000) html += unit;
  // Taken once the input is built, so the input does not count towards the growth. The check at
  // the end allows for the capacity of the cleaned string, as its buffer is still held then.
  const std::size_t before = resident_bytes();
  const std::string cleaned = clean_html(html);
  const std::string link = "<a href=\"https://x\" rel=\"noopener noreferrer\"></a>";
  // Two links in a row show that the markup was really parsed and written back. The text-only
  // fallback would give nothing here, since the links hold no text, and the memory check would
  // then prove little.
  EXPECT_TRUE(cleaned.starts_with(link + link)) << cleaned.substr(0, 200);
  // A cleaned link takes 50 bytes against 20 in the input, 37.5 MB in all, so more than twice the
  // input must come out unless links were lost on the way.
  EXPECT_GT(cleaned.size(), html.size() * 2);
  // What stays is the cleaned text itself, and little besides.
  EXPECT_LT(resident_bytes(), before + cleaned.capacity() + (std::size_t{64} << 20));
}

// The inputs are markup on which the parser's own assertions fail. The last check calls the report
// outside a parse, where it has to end the process.
TEST(CleanHtml, SurvivesTheParsersAssertions) {
  const std::initializer_list<std::string_view> inputs{
      "<math><head><mi><table><table></math><style>",
      "<table><math><select><mi/e><select><caption>",
      "<svg><head><foreignObject><table><table></body>",
      "<template><tr><svg><desc><![CDATA[[]]>\t",
  };
  for (const std::string_view input : inputs) {
    SCOPED_TRACE(input);
    // The paragraph in front is the same whether the parse finishes or is given up for the text
    // alone, so one search serves both outcomes.
    const std::string cleaned = clean_html("<p>kept &amp; text</p>" + std::string(input));
    EXPECT_NE(cleaned.find("kept &amp; text"), std::string::npos) << cleaned;
    EXPECT_EQ(unsafe_parts(cleaned), std::vector<std::string>());
  }
  // EXPECT_DEATH runs the call in a child process and matches its error output, so the abort does
  // not end the test program.
  EXPECT_DEATH(__assert_fail("x == y", "file.c", 12, "f"),
               "file.c:12: f: Assertion `x == y' failed");
}

// Long runs of text reach the parser as short marks; whatever the markup
// around them, the result must be what reading every character gives.
TEST(CleanHtml, LongTextRunsCleanAsIfParsedWhole) {
  // Mixes plain words with quotes, a >, multi-byte characters and control bytes, so a shortcut
  // that is right only for letters gives a different result here.
  const std::string run =
      "In the beginning was the Word, and the Word was with God; \xC2\xA0\"quoted\" > "
      "\xD7\x91\xD7\xA8\xD7\x90\xD7\xA9\xD7\x99\xD7\xAA \xF0\x9F\x98\x80 \x01\x7F\xC2\x85"
      "\xEF\xBF\xBF end";
  // The cases put the run where the parser treats text in a special way: after the newline that
  // pre drops, after </body>, in a table outside its cells, from where it is moved in front of the
  // table, next to a reference without its semicolon, around line ends and a zero byte, and in an
  // attribute that is never closed.
  const std::initializer_list<std::string> cases{
      "<p dir=\"auto\">" + run + "</p><p dir=\"auto\">" + run + "</p>",
      "<pre>\n" + run + "\n</pre><pre>" + run + "</pre>",
      "<ul><li><p>" + run + "</p></li><li>" + run + "</ul>",
      "<p>" + run + "<b>" + run + "<p>" + run + "</b>" + run + "</p>",
      "<a href=\"https://x\">" + run + "<a href='>'>" + run + "</a>",
      "<p title=\"a > b\" data-x=c>" + run + "</p>",
      "<p>" + run + "</p></body>" + run + "</html>" + run,
      "<select><option>" + run + "</select>" + run,
      "<p>&amp;" + run + "&nbsp;" + run + "&#169;" + run + "&notin" + run + "</p>",
      "<p>" + run + "\r\n" + run + "\r" + run + std::string(1, '\0') + run + "</p>",
      "<p>" + run + "<" + run + "</p>",
      "<table><tr><td>" + run + "</td></tr>" + run + "</table>",
      "<p>" + run + "<!-- " + run + " -->" + run + "</p>",
      "<p>" + run + "<textarea>" + run + "</p>",
      "<p>" + run + "<svg><![CDATA[" + run + "]]></svg>",
      "<p>" + run + "<p title=\"" + run,
      // What stands for a run, written into the note itself.
      "<p>\xEE\x80\x80\xEE\x80\x90\xEE\x80\x81" + run + "</p>",
      "<p>&#xE000;&#xE010;&#xE001;" + run + "</p><p>" + run + "</p>",
      "<p>" + run + "</p>&#xE000;&#xE011;&#xE001;",
      "  " + run + "  ",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    // Both calls get the same generous budget, so the only difference between them is the
    // shortcut. With a small budget one side might fall back to text alone and the comparison
    // would say nothing about it.
    EXPECT_EQ(notes::html::clean_html_within(input, 64u << 20),
              notes::html::clean_html_within(input, 64u << 20, false));
  }

  // Random markup between random runs of the characters the parser treats
  // apart; now and then markup that makes it read text otherwise.
  const std::vector<std::string_view> markup{
      "<p>",
      "</p>",
      "<p dir=\"auto\" style=\"text-align: center\">",
      "<b>",
      "</b>",
      "<i>",
      "</i>",
      "<a href=\"https://x\">",
      "</a>",
      "<pre>",
      "</pre>",
      "<li>",
      "<ul>",
      "</ul>",
      "<h1>",
      "</h2>",
      "<br>",
      "</br>",
      "<hr>",
      "<div>",
      "</div>",
      "<span>",
      "<td>",
      "<select>",
      "<option>",
      "<body>",
      "</body>",
      "</html>",
      "<p title='>'>",
      "<img src=x>",
      "<nobr>",
      "<button>",
      "<form>",
      "<listing>",
      "<object>",
      "<font color=red>",
      "<P>",
      ">",
      "<",
      "<a/b=\"c\"d>",
      "<x =a>",
      "<p\ttitle = >"};
  // These open raw text, comments or foreign content, or leave a tag unfinished, and so change how
  // the rest of the input is read. They are drawn rarely, since otherwise most rounds would hardly
  // test ordinary text.
  const std::vector<std::string_view> hostile{
      "<table>",    "<textarea>", "<script>",    "</script>", "<svg>",
      "<template>", "<frameset>", "<!--",        "-->",       "<?",
      "</",         "<ScRiPt>",   "<p title=\"", "<p"};
  // The first three entries, two letters and a space, are the common characters: the loop below
  // draws them with pick(3), so they must stay in front. The zero byte needs its explicit length,
  // because a view made from the literal alone would be empty.
  const std::vector<std::string_view> characters{"a",
                                                 "b",
                                                 " ",
                                                 " ",
                                                 "\t",
                                                 "\n",
                                                 "\f",
                                                 "\r",
                                                 "\r\n",
                                                 std::string_view("\0", 1),
                                                 "&",
                                                 "&amp;",
                                                 "&lt;",
                                                 "&nbsp;",
                                                 "&#0;",
                                                 "&#x110000;",
                                                 "&notin",
                                                 "&#xE000;",
                                                 "<",
                                                 ">",
                                                 "\"",
                                                 "'",
                                                 "=",
                                                 "\xC2\xA0",
                                                 "\xD7\x90",
                                                 "\xF0\x9F\x98\x80",
                                                 "\x01",
                                                 "\x0B",
                                                 "\x7F",
                                                 "\xC2\x85",
                                                 "\xC2\x9F",
                                                 "\xEF\xB7\x90",
                                                 "\xEF\xBF\xBE",
                                                 "\xEF\xBF\xBD",
                                                 "\xF0\x9F\xBF\xBF",
                                                 "\xF4\x8F\xBF\xBE",
                                                 "\xEE\x80\x80",
                                                 "\xEE\x80\x90",
                                                 "\xEE\x80\x81",
                                                 "\xFF",
                                                 "\xC3"};
  std::mt19937 random(77);  // fixed: a failure reproduces
  // Gives an index from 0 to n - 1, both included. n must not be 0, as n - 1 would wrap round to
  // the largest value and the index would run past the table.
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    // The count, 1 to 12, is drawn once when the loop starts. Each piece is then markup or a run
    // of text with equal chance.
    for (std::size_t pieces = 1 + pick(12); pieces > 0; --pieces) {
      if (pick(2) == 0) {
        // One markup piece in 40 comes from the hostile list, so about one piece in 80 overall.
        input +=
            pick(40) == 0 ? hostile[pick(hostile.size())] : markup[pick(markup.size())];
        continue;
      }
      // Mostly letters and spaces, so that many runs are long enough to be
      // shortened.
      for (std::size_t length = pick(300); length > 0; --length) {
        // One draw in 40 takes from the whole table. A run has up to 299 draws, about 150 on
        // average, so it holds some four odd characters among its letters and spaces.
        input +=
            pick(40) == 0 ? characters[pick(characters.size())] : characters[pick(3)];
      }
    }
    // The trace carries the round and the whole input, so a failure can be turned into a fixed
    // case without running the rounds before it.
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << input);
    // ASSERT ends the test at the first difference, which keeps one fault from filling the log
    // with up to 3000 long inputs.
    ASSERT_EQ(notes::html::clean_html_within(input, 64u << 20),
              notes::html::clean_html_within(input, 64u << 20, false));
  }
}

// Random markup from a vocabulary of the parser's hard cases, and random
// changes to the known vectors: nothing may crash (the sanitizer build runs
// this too), and whatever comes out is clean UTF-8 HTML.
TEST(CleanHtml, RandomInputStaysSafe) {
  // Besides whole tags the list holds halves, such as an href with its quote left open, and bytes
  // that are not valid UTF-8. Joined at random they give attributes that swallow later tags and
  // quotes that close in unexpected places.
  const std::vector<std::string_view> vocabulary{
      "<p>",
      "</p>",
      "<div>",
      "</div>",
      "<b>",
      "</b>",
      "<i>",
      "</i>",
      "<a href=\"",
      "<a>",
      "</a>",
      "<img src=\"",
      "<img ",
      "<table>",
      "<tr>",
      "<td>",
      "</td>",
      "</table>",
      "<svg>",
      "</svg>",
      "<math>",
      "<mtext>",
      "<mglyph>",
      "<style>",
      "</style>",
      "<script>",
      "</script>",
      "<noscript>",
      "</noscript>",
      "<textarea>",
      "<title>",
      "<template>",
      "</template>",
      "<select>",
      "<option>",
      "<foreignObject>",
      "<form>",
      "</form>",
      "<li>",
      "<ul>",
      "<pre>",
      "<xmp>",
      "<plaintext>",
      "<iframe>",
      "<!--",
      "-->",
      "<![CDATA[",
      "]]>",
      "<!DOCTYPE html>",
      "<?",
      ">",
      "/>",
      "\"",
      "'",
      "=",
      " ",
      "\n",
      "\t",
      "\0",
      "&",
      "&amp;",
      "&#0;",
      "&#x110000;",
      "&lt;",
      "&nbsp;",
      "&#106;",
      " onerror=alert(1)",
      " onclick=",
      " style=\"",
      "color:red;",
      "position:fixed",
      "javascript:",
      "https://x/",
      "data:image/png;base64,",
      "orvane:",
      " href=",
      " src=",
      " class=c",
      " data-type=",
      "x",
      "text ",
      "\xC3\xA9",
      "\xE2\x80\x8B",
      "\xFF",
      "\xC3",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "<h1>",
      "<rt>",
      "<ruby>",
      "<caption>",
      "<col>",
      "<colgroup>",
      "<br>",
      "</br>",
      "<hr>",
      "<frameset>",
      "<body>",
      "<html>",
      "<head>",
      "<nobr>",
      "<button>",
      "<object>",
      "<marquee>",
      "<font color=red>",
      "<dd>",
      "<dt>",
      "<h2>",
  };
  std::mt19937 random(20240613);  // fixed: a failure reproduces
  // The generator's sequence is fixed by the C++ standard, but the distribution's is not, so the
  // same seed may give other inputs with another standard library.
  const auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 6000; ++round) {
    std::string input;
    // Even rounds build markup from the vocabulary, odd ones alter a known vector: 3000 of each.
    if (round % 2 == 0) {
      const std::size_t pieces = 1 + pick(60);
      for (std::size_t i = 0; i < pieces; ++i) {
        // One piece in ten is a single byte of any value, which also breaks multi-byte characters
        // and adds zero bytes.
        if (pick(10) == 0) {
          input += static_cast<char>(pick(256));
        } else {
          input += vocabulary[pick(vocabulary.size())];
        }
      }
    } else {
      // A known vector with a few bytes changed, cut or inserted.
      input = injection_vectors[pick(injection_vectors.size())];
      // Makes one to four edits, but stops once an erase has emptied the text: pick(0) would have
      // no index to give.
      for (std::size_t edits = 1 + pick(4); edits > 0 && !input.empty(); --edits) {
        const std::size_t at = pick(input.size());
        switch (pick(3)) {
          case 0:
            input[at] = static_cast<char>(pick(256));
            break;
          case 1:
            // May ask for more bytes than are left; erase then stops at the end of the text. It
            // would throw only for a start beyond the end, and at lies inside.
            input.erase(at, 1 + pick(8));
            break;
          default:
            input.insert(at, vocabulary[pick(vocabulary.size())]);
            break;
        }
      }
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << input);
    const std::string cleaned = clean_html(input);
    // The input often holds broken UTF-8, and the output has to be valid all the same. Checked
    // before the markup, so a failure names the simpler cause first.
    ASSERT_TRUE(text::is_valid_utf8(cleaned));
    // Random input has no expected output to compare with, so the rounds can only show that
    // nothing forbidden comes through, not that allowed content was kept. The tables above cover
    // that side.
    ASSERT_EQ(unsafe_parts(cleaned), std::vector<std::string>()) << cleaned;
  }
}

}  // namespace
