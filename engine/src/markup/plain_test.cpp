/*
 * Checks that white space collapses to single spaces and that markup flattens to one line. Each
 * table row runs under SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "markup/plain.h"

#include <gtest/gtest.h>

namespace {

TEST(Normalize, CollapsesUnicodeWhiteSpace) {
  struct Row {
    std::string_view text;
    std::string_view normal;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"  a \u00a0 b\n", "a b"},
           {"", ""},
           {" \t\u3000 ", ""},
           {"a\u2028b\u205fc\u0085d", "a b c d"},
           {"a\ufeffb", "a\ufeffb"},  // not white space
           {"\u00e9  \U0001F600", "\u00e9 \U0001F600"},
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(markup::normalize(row.text), row.normal);
  }
}

TEST(Plain, GivesRunningTextOnOneLine) {
  struct Row {
    std::string_view markup;
    std::string_view plain;
  };
  // Only the start of a block adds a space, never its end: `h` before "Text" gives "TitleText",
  // and `l` gives "a bc".
  for (const Row& row : std::initializer_list<Row>{
           {"<p>a</p><p>b</p>", "a b"},
           {"<h>Title</h>Text", "TitleText"},
           {"a<note marker='1' kind='footnote'>n</note>b", "ab"},
           {"a<note><b>deep <i>note</i></b></note>b", "ab"},
           {"a<br/>b", "a b"},
           {"a<l>b</l>c", "a bc"},
           {"<w strong='G1'>in</w> the &amp; <![CDATA[<x>]]>", "in the & <x>"},
           {"any<div>element</div>", "anyelement"},  // no other rule of validation
           {" \n", ""},
       }) {
    SCOPED_TRACE(row.markup);
    const Result<std::string> plain = markup::plain(row.markup);
    ASSERT_TRUE(plain.has_value()) << plain.error().text();
    EXPECT_EQ(*plain, row.plain);
  }
  // The position counts within the caller's text: the four characters before the error fill
  // columns 1 to 4, and the root element put around the text is not counted.
  EXPECT_EQ(markup::plain("<b>x").error().text(),
            "Malformed XML (mismatched tag) at line 1, column 5");
}

}  // namespace
