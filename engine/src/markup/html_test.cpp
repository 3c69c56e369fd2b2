/*
 * Checks html() in four ways: exact markup for small inputs, a very deep run of tags, random input
 * whose result must pass validate(), and the red tags and anchors of HtmlExtras.
 */
#include "markup/html.h"

#include <gtest/gtest.h>

#include <random>

#include "markup/validate.h"
#include "text/unicode.h"

namespace {

TEST(Html, ConvertsLooseHtml) {
  struct Row {
    std::string_view html;
    std::string_view markup;
  };
  // Some rows come out for reasons that are easy to miss. In "<<b>>x< / b>" the first tag is
  // "<<b>", so the second ">" is text; "< / b>" has a space after its slash, which leaves an empty
  // name, so the tag is dropped and the final "</b>" comes from the closing at the end. In "x < y
  // > z" the part "< y >" counts as an unknown tag and leaves two spaces.
  for (const Row& row : std::initializer_list<Row>{
           {"<P>a<B>b</p>c", "<p>a<b>b</b></p>c"},
           {"<strong>x</b>", "<b>x</b>"},
           {"</i>x", "x"},
           {"<br>", "<br/>"},
           {"</br>", "<br/>"},
           {"<br/><BR />", "<br/><br/>"},
           {"<script>x</script>", "x"},
           {"a < b", "a &lt; b"},
           {"x < y > z", "x  z"},
           {"&lt;b&gt;", "&lt;b&gt;"},
           {"<p>a<p>b", "<p>a<p>b</p></p>"},
           {"<em>e</EM><small>s</small><h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4>",
            "<i>e</i><sc>s</sc><h>1</h><h>2</h><h>3</h>4"},
           {"<b/>x", "<b>x</b>"},
           {"<b class='c' id=x>y</b >", "<b>y</b>"},
           {"<<b>>x< / b>", "<b>&gt;x</b>"},
           {"<//i>x<i>y<//i>z", "x<i>y</i>z"},
           {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
           {"<!-- note -->a<!DOCTYPE html><span lang=el>b</span><div>c</div>", "abc"},
           {"a&nbsp;b &amp; &eacute;", "a b &amp;amp; &amp;eacute;"},  // nothing decoded
           {"caf&#233; &quot;x&quot;", "caf\u00e9 &quot;x&quot;"},
           {"<b\u00a0class=x>y", "<b>y</b>"},
           {"<B\u212A>x", "x"},  // the Kelvin sign lower-cases to "k": "bk" is no tag
           {"\x01"
            "ctrl",
            " ctrl"},
           {"", ""},
       }) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(markup::html(row.html), row.markup);
  }
}

// Long runs of tags cost linear time: each closing tag either closes what it
// finds at once or is dismissed at once, never by walking the open stack.
TEST(Html, ClosesDeepNestingInLinearTime) {
  constexpr int depth = 200000;
  std::string loose;
  for (int i = 0; i < depth; ++i) loose += "<b>";
  // Searching the stack for each of these would take 200000 times 200000 steps. No time is
  // asserted, so a slowdown shows only in how long the test runs.
  for (int i = 0; i < depth; ++i) loose += "</i>";  // nothing of the kind is open
  // This closes one `b`; the other 199999 are closed at the end of the input.
  loose += "x</b>";
  std::string expected;
  for (int i = 0; i < depth; ++i) expected += "<b>";
  expected += "x";
  for (int i = 0; i < depth; ++i) expected += "</b>";
  const std::string markup = markup::html(loose);
  EXPECT_EQ(markup, expected);
  EXPECT_TRUE(markup::validate(markup).has_value());
}

// Any UTF-8 text gives valid stored markup.
TEST(Html, AlwaysGivesValidMarkup) {
  static constexpr std::string_view pieces[] = {
      "<",
      ">",
      "/",
      "</",
      "<b>",
      "</b>",
      "<B>",
      "<p>",
      "</p>",
      "<i>",
      "<em>",
      "</strong>",
      "<h1>",
      "</h2>",
      "<small>",
      "</sc>",
      "<br>",
      "</br>",
      "<br/>",
      "<!--",
      "-->",
      "<!DOCTYPE",
      "&",
      "&amp;",
      "&nbsp;",
      "&#233;",
      "&#1;",
      "&#xFFFE;",
      "&mdash;",
      "&lt;",
      "]]>",
      "<![CDATA[",
      "\"",
      "'",
      " ",
      "\t",
      "\r\n",
      "\u00a0",
      "x",
      "word",
      "\u05d0",
      "\U0001F600",
      "<?pi?>",
      "<note>",
      "<w strong='G1'>",
      "<ref target='x'>",
  };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 120);
  std::uniform_int_distribution<char32_t> scalar(0, 0x10FFFF);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = length(random);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0) {
        char32_t c = scalar(random);
        // Surrogates have no valid UTF-8 form, which html() requires of its input. U+FFFE takes
        // their place and is itself a character that XML forbids.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFE;
        // Half of the draws are folded into ASCII, control characters included, which an even draw
        // over all of Unicode would hardly ever hit.
        text::append_utf8(input, random() % 2 == 0 ? c : c % 0x80);
      } else {
        input += pieces[piece(random)];
      }
    }
    SCOPED_TRACE(input);
    const std::string markup = markup::html(input);
    const Result<void> valid = markup::validate(markup);
    ASSERT_TRUE(valid.has_value()) << markup << ": " << valid.error().text();
  }
}

TEST(Html, TakesTheExtrasACallerAsksFor) {
  // In the first input below, 3 falls inside "<red>" and waits until after it, 8 is where "<i>"
  // starts and so comes before it, 11 is the "d", and 19 is the length of the input.
  const std::size_t offsets[] = {0, 3, 8, 11, 19};
  markup::HtmlExtras extras;
  extras.red = true;
  extras.anchor_offsets = offsets;
  extras.anchor = "<br/>";
  // Anchors inside a tag come after it; red closes with what it holds.
  EXPECT_EQ(markup::html("ab<red>c<i>d</red>e", extras),
            "<br/>ab<red><br/>c<br/><i><br/>d</i></red>e<br/>");
  EXPECT_EQ(markup::html("<red>x"), "x");
  // The input is only 6 bytes long, so offsets 8, 11 and 19 are written at its end, before the
  // open `red` is closed.
  EXPECT_EQ(markup::html("<red>x", extras), "<br/><red><br/>x<br/><br/><br/></red>");
}

}  // namespace
