/*
 * Table tests that compare escape() and entities() with exact results, and also require validate()
 * to accept what escape() gives.
 */
#include "markup/escape.h"

#include <gtest/gtest.h>

#include "markup/validate.h"

namespace {

TEST(Escape, MakesPlainTextMarkup) {
  struct Row {
    std::string_view plain;
    std::string_view markup;
  };
  // The row with a NUL passes its length, as a view of the bare literal would end at the NUL.
  // "\x1f" and "d" are separate literals because "\x1fd" would be read as one escape.
  for (const Row& row : std::initializer_list<Row>{
           {"a<b>&'", "a&lt;b&gt;&amp;'"},
           {"say \"hi\"", "say &quot;hi&quot;"},
           {"&amp;", "&amp;amp;"},
           {std::string_view("a\0b", 3), "a b"},
           {"a\vb\fc\x1f"
            "d",
            "a b c d"},
           {"\t\n\r", "\t\n\r"},
           {"\x7f\u0085\u009f", "\x7f\u0085\u009f"},
           {"x\uffffy\ufffez\ufffd", "x y z\ufffd"},
           {"\u00e9\U0001F600", "\u00e9\U0001F600"},
       }) {
    SCOPED_TRACE(row.plain);
    const std::string markup = markup::escape(row.plain);
    EXPECT_EQ(markup, row.markup);
    EXPECT_TRUE(markup::validate(markup).has_value());
  }
}

// "&nbsp;" is replaced before decoding is tried, so it stays replaced when another reference stops
// the decoding: "&nbsp;&mdash;" gives " &mdash;".
TEST(Entities, DecodesReferencesOrNothing) {
  struct Row {
    std::string_view html;
    std::string_view plain;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"a&nbsp;b &amp; c", "a b & c"},
           {"&#233;&#xE9;&lt;&gt;&quot;&apos;", "\u00e9\u00e9<>\"'"},
           {"x &mdash; &amp;",
            "x &mdash; &amp;"},  // one unknown entity stops all decoding
           {"a & b", "a & b"},
           {"&#1; &amp;", "&#1; &amp;"},  // not an XML character
           {"a < b &amp; c", "a < b & c"},
           {"a < b &mdash;", "a < b &mdash;"},
           {"&NBSP;", "&NBSP;"},
           {"&nbsp;&mdash;", " &mdash;"},
           {"plain", "plain"},
       }) {
    SCOPED_TRACE(row.html);
    EXPECT_EQ(markup::entities(row.html), row.plain);
  }
}

}  // namespace
