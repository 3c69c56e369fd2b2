/*
 * Tests reading, validating and writing a study document, and the embedded fonts that the HTML
 * page carries. Most inputs come from doc(), which builds a document directly, so the validation
 * and writer tests do not depend on the JSON reader. Expected failures are compared as whole
 * sentences, so rewording one in the code means changing it here, unless the test uses the
 * constant. The HTML test builds its expected font rules from FONTS and font_base64(), while the
 * last test pins the fonts themselves by name, order and size.
 */
#include "output/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/strict.h"
#include "output/fonts.h"

namespace output {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Document doc(std::string title, Rows rows) {
  return Document{std::move(title), std::move(rows)};
}

// Gives the sentence of the failure, or "read" when the document was accepted, so an unexpected
// success shows up as a plain mismatch. The text itself must be valid JSON, since only the step
// from value to document is under test.
std::string read_failure(std::string_view text) {
  const auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << value.error().text();
  const auto document = document_from_json(*value);
  return document ? std::string("read") : document.error().text();
}

TEST(DocumentJson, ObjectAndArrayForms) {
  // The unknown key "other" sits between the two wanted ones and must be passed over; the rows
  // differ in length, which reading allows.
  const auto value =
      json::parse_strict(R"({"title":"Romans 8","other":1,"rows":[["a","b"],["c"]]})");
  ASSERT_TRUE(value);
  const auto document = document_from_json(*value);
  ASSERT_TRUE(document) << document.error().text();
  EXPECT_EQ(*document, doc("Romans 8", {{"a", "b"}, {"c"}}));

  const auto array = json::parse_strict(R"(["T",[["x"]]])");
  ASSERT_TRUE(array);
  EXPECT_EQ(document_from_json(*array).value(), doc("T", {{"x"}}));
}

TEST(DocumentJson, TheReadersSentences) {
  // The first two cases each lack one key, the next two are no container at all, and the two
  // arrays are one element short and one too long. The last three put a wrong type at the title,
  // at a cell and at a row, so the sentence must name what that depth expects.
  const struct {
    std::string_view json;
    std::string_view failure;
  } cases[] = {
      {R"({"rows":[]})", "missing field `title`"},
      {R"({"title":""})", "missing field `rows`"},
      {R"(5)", "invalid type: integer `5`, expected struct Document"},
      {R"("T")", "invalid type: string \"T\", expected struct Document"},
      {R"(["T"])", "invalid length 1, expected struct Document with 2 elements"},
      {R"(["T",[],3])", "invalid length 3, expected struct Document with 2 elements"},
      {R"({"title":1,"rows":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"title":"","rows":[[1]]})", "invalid type: integer `1`, expected a string"},
      {R"({"title":"","rows":["a"]})", "invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_failure(c.json), c.failure);
  }
  // A key given twice, in a value built in code (the strict text reader
  // refuses it before).
  Json twice = Json::object();
  using Members = Json::object_t::Container;
  // Members is the container beneath the object. Emplacing there directly puts two "title" entries
  // side by side, which is what the reader has to notice.
  auto& members = static_cast<Members&>(twice.get_ref<Json::object_t&>());
  members.emplace_back("title", "a");
  members.emplace_back("rows", Json::array());
  members.emplace_back("title", "b");
  const auto document = document_from_json(twice);
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().text(), "duplicate field `title`");
}

TEST(DocumentValidation, EveryBoundAtAndJustPastIt) {
  // Exactly the limit, so that one more character, or a CR that counts, tips it over.
  const std::string line(max_line_bytes, 'x');
  const std::string control = std::string(control_characters);
  const std::string columns = std::string(wrong_columns);
  const std::string too_long = std::string(paragraph_too_long);
  const auto rows_of = [](std::size_t n) { return Rows(n, {"a"}); };
  // Title and cells of exactly 4,000,000 bytes: 125 cells of 32,000.
  const Rows full(125, {line});
  // Several cases pin the order of the checks: seven cells beat a title of 5,000 bytes, and a full
  // document with a control character as title has 4,000,001 bytes and is reported as too large.
  // Others pin how lines are measured: a CR before "\n" is not counted, but a CR at the very end
  // is, giving 32,001. The title is not split, so 2,000 + 1 + 2,096 = 4,097 bytes fail although
  // both its lines are short.
  const struct {
    const char* name;
    Document document;
    std::string failure;  // empty: valid
  } cases[] = {
      {"no rows", doc("T", {}), std::string(no_text)},
      {"20,000 rows", doc("T", rows_of(20'000)), ""},
      {"20,001 rows", doc("T", rows_of(20'001)), std::string(too_many_rows)},
      {"a row of no cell", doc("T", {{"a"}, {}}), columns},
      {"six cells", doc("T", {{"1", "2", "3", "4", "5", "6"}}), ""},
      {"seven cells", doc("T", {{"1", "2", "3", "4", "5", "6", "7"}}), columns},
      {"seven cells and a long title",
       doc(std::string(5000, 't'), {{"a"}, {"1", "2", "3", "4", "5", "6", "7"}}),
       columns},
      {"a title of 4,096 bytes", doc(std::string(4096, 't'), {{"a"}}), ""},
      {"a title of 4,097 bytes", doc(std::string(4097, 't'), {{"a"}}), too_long},
      {"a title of 4,097 bytes of several lines",
       doc(std::string(2000, 't') + "\n" + std::string(2096, 't'), {{"a"}}), too_long},
      {"a line of 32,000 bytes", doc("T", {{line}}), ""},
      {"a line of 32,000 bytes before CRLF", doc("T", {{"a", line + "\r\nb"}}), ""},
      {"a line of 32,001 bytes", doc("T", {{line + "x"}}), too_long},
      {"a last line of 32,000 bytes and a CR", doc("T", {{"a\n" + line + "\r"}}),
       too_long},
      {"two lines of 20,000 bytes",
       doc("T", {{std::string(20'000, 'x') + "\n" + std::string(20'000, 'y')}}), ""},
      {"4,000,000 bytes", doc("", full), ""},
      {"4,000,001 bytes", doc("x", full), std::string(document_too_large)},
      {"too large before a control character", doc("\x01", full),
       std::string(document_too_large)},
      {"U+0000 in the title", doc(std::string("a\0b", 3), {{"a"}}), control},
      {"U+0007 in a cell", doc("T", {{"a"}, {"b", "\a"}}), control},
      {"U+007F", doc("T", {{"\x7F"}}), control},
      {"U+0085", doc("T", {{"next\xC2\x85line"}}), control},
      {"U+009F", doc("T", {{"\xC2\x9F"}}), control},
      {"U+00A0 and U+0080 look-alikes pass", doc("T", {{"\xC2\xA0 \xE2\x82\xAC"}}), ""},
      {"tab, CR, LF and U+2028 pass", doc("a\tb\r\nc", {{"x\ty\rz\n\xE2\x80\xA8"}}), ""},
      {"empty title and cells", doc("", {{""}, {"", ""}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error is read only on the branch where there is one; ASSERT_FALSE leaves the test before
    // error() could be called on a success.
    const auto checked = c.document.validate();
    if (c.failure.empty()) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.failure);
    }
  }
}

TEST(DocumentText, RowsJoinedByTabsAndBlankLines) {
  // One tab inside the first row, one empty line between rows, and a single line end to finish.
  EXPECT_EQ(doc("T", {{"a", "b"}, {"c"}}).text(), "T\n\na\tb\n\nc\n");
  // Cells are copied as they are: line breaks, CRs and markup characters.
  EXPECT_EQ(doc("", {{"a\nb"}, {"<&'\r\n"}}).text(), "\n\na\nb\n\n<&'\r\n\n");
}

TEST(Xml, EscapesTheFiveCharactersOnlyAndAmpersandsOnce) {
  // The input already holds an escaped ampersand; its "&" is escaped like any other, so the text
  // reads back exactly as given.
  EXPECT_EQ(xml("a&amp;<b>\"c\" 'd'"), "a&amp;amp;&lt;b&gt;&quot;c&quot; &apos;d&apos;");
  // White space, a Hebrew letter and a no-break space come through byte for byte.
  EXPECT_EQ(xml("\t\r\n\xD7\xA9\xC2\xA0"), "\t\r\n\xD7\xA9\xC2\xA0");
  EXPECT_EQ(xml(""), "");
}

TEST(DocumentHtml, ThePageItsFontsAndOneParagraphPerLine) {
  // The cell "a\n" must give two paragraphs, the second empty, and the empty cell one. The CR
  // before the line end belongs to no line, so it must not appear after x'y.
  const std::string page = doc("A & <B>", {{"a\n", ""}, {"x'y\r\nz"}}).html();
  const std::string head =
      R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>A &amp; &lt;B&gt;</title><style>)";
  // The page is compared in three stretches: head, fonts, rest. Each assertion secures the offset
  // the next one starts from, so a failure stops the test here.
  ASSERT_TRUE(page.starts_with(head));
  std::string fonts;
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    fonts += "@font-face{font-family:'" + std::string(FONTS[i].family) +
             "';src:url(data:font/ttf;base64," + font_base64(i) + ")}";
  }
  ASSERT_EQ(page.substr(head.size(), fonts.size()), fonts);
  const std::string rest =
      "body{font-family:'Noto Sans','Noto Sans Hebrew','Noto Sans Syriac',sans-serif;"
      "margin:2rem;color:#172333}table{width:100%;table-layout:fixed;border-collapse:"
      "collapse}"
      "td{vertical-align:top;padding:.5rem;overflow-wrap:anywhere}"
      "p{white-space:pre-wrap;margin:0 0 .6em;line-height:1.65}@page{margin:18mm}"
      "@media print{body{margin:0}}</style></head><body><h1>A &amp; &lt;B&gt;</h1><table>"
      R"(<tr><td><p dir="auto">a</p><p dir="auto"></p></td><td><p dir="auto"></p></td></tr>)"
      R"(<tr><td><p dir="auto">x&apos;y</p><p dir="auto">z</p></td></tr>)"
      "</table></body></html>";
  EXPECT_EQ(page.substr(head.size() + fonts.size()), rest);
}

TEST(Fonts, TheEmbeddedFilesInTheirOrder) {
  ASSERT_EQ(FONTS.size(), 3u);
  // Positions matter as much as names, because the writers refer to a font by its index.
  EXPECT_EQ(FONTS[0].family, "Noto Sans");
  EXPECT_EQ(FONTS[1].family, "Noto Sans Hebrew");
  EXPECT_EQ(FONTS[2].family, "Noto Sans Syriac");
  std::size_t bytes = 0;
  std::size_t encoded = 0;
  for (std::size_t i = 0; i < FONTS.size(); ++i) {
    // TrueType outlines: the sfnt version 1.0.
    EXPECT_EQ(FONTS[i].data.substr(0, 4), std::string_view("\0\1\0\0", 4));
    bytes += FONTS[i].data.size();
    encoded += font_base64(i).size();
  }
  // Debian 12's fonts-noto-core.
  EXPECT_EQ(bytes, 773'072u);
  // Base64 writes 4 characters for each 3 bytes and pads each font on its own. 1,030,764 / 4 =
  // 257,691 groups have room for 773,073 bytes, one more than the raw total, so there is a single
  // padding character in all three.
  EXPECT_EQ(encoded, 1'030'764u);
}

}  // namespace
}  // namespace output
