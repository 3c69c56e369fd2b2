/*
 * Tests the RTF reader at two levels: the tokeniser's intermediate markup, and the final text with
 * its notes. Tables of input and expected output fix the single rules. Random sequences then
 * compare the word wrapping with a slower model and check that arbitrary input still gives valid
 * markup. Further tests feed very long and deeply nested entries, whose cost must grow only with
 * their length.
 */
#include "markup/rtf.h"

#include <gtest/gtest.h>

#include <random>

#include "markup/rtf_internal.h"
#include "markup/validate.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace {

TEST(RtfRaw, ReadsFormattingAndEscapes) {
  struct Row {
    std::string_view rtf;
    std::string_view markup;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"a < b", "a &lt; b"},
           {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 In the {\\b beginning}\\par God}",
            "In the <b>beginning</b><br/>God"},
           {"{\\*\\unknown hidden}shown", "shown"},
           {"{\\*\\fldrslt kept}", "kept"},
           {"{\\*\\txfieldtext kept}", "kept"},
           {"{\\info {\\title x}}y", "y"},
           {"{\\colortbl;\\red255;}{\\stylesheet{\\s0 Normal;}}z", "z"},
           {"{\\pict\\par 0a0b}after", "after"},  // no break from a skipped group
           {"\\u8212?", "\u2014"},
           {"\\uc0\\u8212?", "\u2014?"},
           {"\\uc2\\u8212\\'97\\'97x", "\u2014x"},
           {"\\uc2\\u8212\\\\\\{x", "\u2014x"},  // control symbols are fallback units
           {"\\u8212\\b ?x", "\u2014<b>x</b>"},  // control words are not
           {"\\u8212{?}", "\u2014?"},            // a brace ends the fallback
           {"\\u-3913?", "\uf0b7"},
           {"\\u-10179?\\u-8704?", "\U0001F600"},
           {"\\u-10179?", "\ufffd"},
           {"\\u-10179?x", "\ufffdx"},
           {"\\u-8704?", "\ufffd"},
           {"\\u-10179?\\u-10179?\\u-8704?", "\ufffd\U0001F600"},
           {"\\u-10179?\\u65?", "\ufffdA"},
           {"\\u0?", " "},
           {"\\u x", "x"},  // no parameter: ignored
           {"\\'e9", "\u00e9"},
           {"\\'E9\\'93", "\u00e9\u201c"},
           {"\\lang1037\\'e0", "\u05d0"},
           {"\\lang1037\\'ff", "\ufffd"},
           {"\\ansicpg1255\\'e0", "\u05d0"},
           {"\\ansicpg1253\\'e0", "\u00e0"},
           {"\\lang1037 \\lang1033\\'e0", "\u00e0"},
           {"\\'zz", ""},
           {"\\'e", "e"},              // too short: a control symbol
           {"\\'\u00e9\u00e9x", "x"},  // four characters, not four bytes
           {"\\cf6 red\\cf0 black", "<red>red</red>black"},
           {"\\cf2 x", "x"},
           {"\\cf6\\cf x", "x"},
           {"\\b bold\\b0 not", "<b>bold</b>not"},
           {"\\b\\i x", "<b><i>x</i></b>"},
           {"\\b\\i\\scaps\\cf6 x\\plain y", "<b><i><sc><red>x</red></sc></i></b>y"},
           {"\\b-x", "<b>x</b>"},             // a lone "-" is no parameter
           {"\\b99999999999 x", "<b>x</b>"},  // out of range: no parameter
           {"\\b  x", "<b> x</b>"},           // only one space belongs to the word
           {"\\\\\\{\\}", "\\{}"},
           {"\\~", "\u00a0"},
           {"\\_", "-"},
           {"\\-x\\\nz", "xz"},
           {"\\tab\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet",
            " \u2014\u2013\u2018\u2019\u201c\u201d\u2022"},
           {"a\\line b\\par", "a<br/>b<br/>"},
           {"\\b{\\b0 x}y", "x<b>y</b>"},
           {"\\b x}y", "<b>x</b>y"},  // a surplus brace resets the state
           {"\\lang1037 }\\'e0", "\u00e0"},
           {"{\\b x", "<b>x</b>"},  // open groups are dropped at the end
           {std::string_view("a\r\nb\0c", 6), "abc"},
           {"a\\", "a"},
           {"{\\super a}", "<sup>a</sup>"},
           {"\\b{\\super a}", "<sup>a</sup>"},
           {"{\\super a\\nosupersub b}", "<sup>a</sup>b"},
           {"\x01\x0b", "  "},
       }) {
    SCOPED_TRACE(row.rtf);
    // Tests the tokeniser alone, so superscripts appear as `sup` elements and not yet as notes or
    // plain text.
    EXPECT_EQ(markup::rtf_raw(row.rtf), row.markup);
  }
}

TEST(RtfRaw, AttachesStrongsNumbersToTheWordBefore) {
  struct Row {
    std::string_view rtf;
    std::string_view markup;
  };
  // White space on either side of the superscript stays outside the `w` element, so "beginning
  // {\super H7225} God" keeps two spaces. A change of font does not end a word: "wo" and "rd" are
  // wrapped as one. The input is text, not markup, so in `&amp` the ampersand is escaped and
  // belongs to the wrapped word.
  for (const Row& row : std::initializer_list<Row>{
           {"In the beginning{\\super H7225}",
            "In the <w strong=\"H7225\">beginning</w>"},
           {"In the beginning {\\super H7225} God",
            "In the <w strong=\"H7225\">beginning</w>  God"},
           {"x{\\super H7225 G1}", "<w strong=\"H7225 G1\">x</w>"},
           {"x{\\super  H7225   G1 }", "<w strong=\"H7225   G1\">x</w>"},
           {"x{\\super h7225}", "x<sup>h7225</sup>"},
           {"{\\super H1}", "<w strong=\"H1\"/>"},
           {" {\\super H1}", " <w strong=\"H1\"/>"},
           {"word{\\super H1}{\\super G2}",
            "<w strong=\"H1\"><w strong=\"G2\">word</w></w>"},
           {"{\\b bold}{\\super G3}", "<b><w strong=\"G3\">bold</w></b>"},
           {"a b{\\super a}{\\super G3}", "a <w strong=\"G3\">b</w><sup>a</sup>"},
           {"the wo\\f1 rd{\\super G3}", "the <w strong=\"G3\">word</w>"},
           {"the\\~word{\\super G3}", "the\u00a0<w strong=\"G3\">word</w>"},
           {"x &amp{\\super G3}", "x <w strong=\"G3\">&amp;amp</w>"},
       }) {
    SCOPED_TRACE(row.rtf);
    EXPECT_EQ(markup::rtf_raw(row.rtf), row.markup);
  }
}

// The straightforward way to attach a number: parse everything written so
// far and wrap the last word of the last non-blank text outside `sup`. The
// reader's output must be the same, however it gets there.
class ReparsingOutput {
 public:
  // Tags and text go into one string, since attach() finds the words again by parsing. Both must
  // already be escaped and well-formed.
  void markup(std::string_view s) { out_ += s; }
  void text(std::string_view s) { out_ += s; }
  void attach(std::string_view value) {
    // Works only while every element is closed, so the test calls it between whole steps, never
    // between a start tag and its end tag.
    const auto tree = markup::parse_wrapped(out_);
    ASSERT_TRUE(tree.has_value()) << out_;
    const auto nodes = tree->nodes();
    const markup::XmlTree::Node* last = nullptr;
    for (const auto& node : nodes) {
      // Blank text cannot hold the word, so the search keeps the last text node that has something
      // visible in it.
      if (node.kind != markup::XmlTree::Kind::Text ||
          text::trim(tree->text(node)).empty()) {
        continue;
      }
      bool in_sup = false;
      // Walks up to the root, because text in a superscript is not running text and must not
      // receive the number.
      for (auto p = node.parent; p != markup::XmlTree::no_parent; p = nodes[p].parent) {
        if (tree->name(nodes[p]) == "sup") in_sup = true;
      }
      if (!in_sup) last = &node;
    }
    const std::string element = "<w strong=\"" + std::string(value) + "\"";
    // Without any word the number stands alone, as an empty element at the end of the output.
    if (last == nullptr) {
      out_ += element + "/>";
      return;
    }
    // Takes the bytes as written rather than the decoded text, because an entity such as `&amp;`
    // is longer in the output and the offsets must fit `out_`.
    const std::string_view raw = std::string_view(out_).substr(
        last->begin_byte, last->end_byte - last->begin_byte);
    const std::string_view core = text::trim(std::string_view(raw.data(), raw.size()));
    const std::size_t core_end =
        static_cast<std::size_t>(core.data() - raw.data()) + core.size();
    // Ends up just after the last white space before `core_end`: 4 for "two words", 0 for a single
    // word.
    std::size_t word_start = 0;
    for (std::size_t i = 0; i < core_end;) {
      std::size_t length = 0;
      const char32_t c = text::decode_one(raw.substr(i), length);
      i += length;
      if (text::is_white_space(c)) word_start = i;
    }
    const std::string replaced =
        std::string(raw.substr(0, word_start)) + element + ">" +
        std::string(raw.substr(word_start, core_end - word_start)) + "</w>" +
        std::string(raw.substr(core_end));
    // Rewrites the middle of the string and parses it all again on the next call. That cost grows
    // with the output and is what RawOutput avoids; here only the result counts.
    out_.replace(last->begin_byte, raw.size(), replaced);
  }
  const std::string& result() const { return out_; }

 private:
  std::string out_;
};

TEST(RtfRaw, AttachingMatchesReparsingTheOutput) {
  // The pieces are already escaped, as RawOutput::text() requires. They cover blank text, spaces
  // before, inside and after words, and white space outside ASCII.
  static constexpr std::string_view texts[] = {
      "word", " ", "two words", "end ", " lead", "\u00a0", "a\u3000b", "&amp;", "x"};
  // The blank superscript checks that one is passed over whether or not it holds visible text.
  static constexpr std::string_view marks[] = {"<br/>", "<sup>a</sup>", "<sup> </sup>"};
  static constexpr std::string_view values[] = {"H1", "G25 H7225"};
  // A fixed seed gives the same sequences on each run, so a reported round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    markup::RawOutput fast;
    ReparsingOutput slow;
    // Up to 29 steps; a round of none checks the empty output.
    const int steps = static_cast<int>(random() % 30);
    for (int i = 0; i < steps; ++i) {
      const std::string_view s = texts[random() % std::size(texts)];
      switch (random() % 4) {
        case 0:
          fast.text(s);
          slow.text(s);
          break;
        case 1:  // formatted text, as emit() writes it
          // Tags on both sides of the text separate it from its neighbours, so the word before it
          // must not grow into it.
          fast.markup("<b>");
          fast.text(s);
          fast.markup("</b>");
          slow.markup("<b>");
          slow.text(s);
          slow.markup("</b>");
          break;
        case 2: {
          const std::string_view m = marks[random() % std::size(marks)];
          fast.markup(m);
          slow.markup(m);
          break;
        }
        default: {
          const std::string_view v = values[random() % std::size(values)];
          // Several attachments may follow each other without text between them, which tests
          // nested `w` elements and empty ones at the start.
          fast.attach(v);
          slow.attach(v);
        }
      }
    }
    const std::string result = std::move(fast).take();
    // Stops at the first difference, since later rounds would only repeat the same kind of
    // failure.
    ASSERT_EQ(result, slow.result()) << "round " << round;
  }
}

TEST(Rtf, SeparatesFootnotes) {
  struct Row {
    std::string_view rtf;
    markup::Text text;
  };
  // White space before the label stays in the running text, and white space after it goes to the
  // footnote section. When superscripts divide that section, text before the first one is lost, as
  // "lost" is in one row. Without superscripts the section is a single note with the marker "1".
  // In the row with the bold label, the whole `b` element opens the note.
  for (const Row& row : std::initializer_list<Row>{
           {"God{\\super a} said Footnote: {\\super a} Or gods",
            {"God<note marker=\"a\" kind=\"footnote\"/> said ",
             {{"a", "footnote", " Or gods"}}}},
           {"x{\\super 1}y{\\super 2} Footnote:{\\super 1}one {\\b bold}{\\super 2}two",
            {"x<note marker=\"1\" kind=\"footnote\"/>y<note marker=\"2\" "
             "kind=\"footnote\"/> ",
             {{"1", "footnote", "one <b>bold</b>"}, {"2", "footnote", "two"}}}},
           {"text Footnote: a note without markers",
            {"text ", {{"1", "footnote", " a note without markers"}}}},
           {"a{\\super *}b{\\b Footnote:} n",
            {"a<note marker=\"*\" kind=\"footnote\"/>b",
             {{"1", "footnote", "<b>Footnote:</b> n"}}}},
           {"a Footnote: lost {\\super x}kept", {"a ", {{"x", "footnote", "kept"}}}},
           {"a{\\super a&b}Footnote:{\\super a&b}n",
            {"a<note marker=\"a&amp;b\" kind=\"footnote\"/>",
             {{"a&b", "footnote", "n"}}}},
           {"a{\\super x\ty}Footnote:{\\super x\ty}n",
            {"a<note marker=\"x y\" kind=\"footnote\"/>", {{"x y", "footnote", "n"}}}},
           {"x{\\super a} y{\\super 2}", {"xa y2", {}}},
           {"In the beginning{\\super H7225}",
            {"In the <w strong=\"H7225\">beginning</w>", {}}},
           {"footnote: lower case", {"footnote: lower case", {}}},
           {"", {"", {}}},
       }) {
    SCOPED_TRACE(row.rtf);
    const markup::Text text = markup::rtf(row.rtf);
    EXPECT_EQ(text.markup, row.text.markup);
    // Compares the order of the notes as well as their content.
    EXPECT_EQ(text.notes, row.text.notes);
  }
}

// An anchor's marker attribute reads back as its note's marker.
TEST(Rtf, AnchorMarkersEqualNoteMarkers) {
  // The marker holds the characters that XML must escape, including the quote that would end the
  // attribute.
  const markup::Text text = markup::rtf("a{\\super <&\">}b Footnote: {\\super <&\">} n");
  ASSERT_EQ(text.notes.size(), 1u);
  EXPECT_EQ(text.notes[0].marker, "<&\">");
  const auto tree = markup::parse_wrapped(text.markup);
  ASSERT_TRUE(tree.has_value());
  // Node 0 is the root, node 1 the text "a" and node 2 the anchor.
  EXPECT_EQ(tree->attribute(tree->nodes()[2], "marker"), text.notes[0].marker);
}

TEST(Rtf, LongEntriesTakeLinearTime) {
  std::string entry;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // The space after each group keeps the words apart, so each number wraps a word of its own. An
    // output that was parsed again for each number would make this loop quadratic.
    entry += "word{\\super G" + std::to_string(i) + "} ";
    expected += "<w strong=\"G" + std::to_string(i) + "\">word</w> ";
  }
  EXPECT_EQ(markup::rtf(entry).markup, expected);

  // Here all numbers attach to one word. The start tags appear in input order and the 5000 end
  // tags follow the word together, so none may be moved or rewritten for a later number.
  std::string one_word = "word";
  std::string wrapped_open;
  for (int i = 0; i < 5000; ++i) {
    one_word += "{\\super H" + std::to_string(i) + "}";
    wrapped_open += "<w strong=\"H" + std::to_string(i) + "\">";
  }
  EXPECT_EQ(
      markup::rtf(one_word).markup, wrapped_open + "word" + [] {
        std::string closers;
        for (int i = 0; i < 5000; ++i) closers += "</w>";
        return closers;
      }());

  // Open groups live in a vector, not on the call stack, so 200000 levels do not exhaust it. Bold
  // is a flag in the state rather than a count, so the text still gets just one `b` element.
  std::string nested;
  for (int i = 0; i < 200000; ++i) nested += "{\\b ";
  nested += "x";
  for (int i = 0; i < 200000; ++i) nested += "}";
  EXPECT_EQ(markup::rtf(nested).markup, "<b>x</b>");
}

// Any UTF-8 text gives valid markup and valid note bodies.
TEST(Rtf, AlwaysGivesValidMarkup) {
  // Fragments of syntax, so that joining them at random gives unclosed groups, halves of surrogate
  // pairs and escapes that swallow part of the next piece. The literal `sup` tags check that such
  // text in the input is escaped and never taken for an element of the tokeniser.
  static constexpr std::string_view pieces[] = {
      "{",           "}",        "\\",         "\\b ",
      "\\b0 ",       "\\i ",     "\\super ",   "\\nosupersub ",
      "\\plain ",    "\\cf6 ",   "\\par ",     "\\u-10179?",
      "\\u-8704?",   "\\u8212?", "\\uc2 ",     "\\'e9",
      "\\'",         "\\*",      "\\fonttbl ", "\\fldrslt ",
      "\\lang1037 ", "\\~",      "\\\\",       "\\{",
      "H7225",       "G1",       " ",          "word",
      "Footnote:",   "a&b",      "<",          ">",
      "\"",          "\r\n",     "\t",         "\u05d0",
      "\U0001F600",  "\x01",     "]]>",        "&amp;",
      "<sup>",       "</sup>",
  };
  std::mt19937 random(31);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<char32_t> scalar(0, 0x10FFFF);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 80);
    for (int i = 0; i < count; ++i) {
      // About one piece in five is a random character, for values that the list does not think of.
      if (random() % 5 == 0) {
        char32_t c = scalar(random);
        // Surrogates have no valid UTF-8 form, and the reader requires valid input, so they are
        // replaced by another value.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFF;
        text::append_utf8(input, c);
      } else {
        input += pieces[piece(random)];
      }
    }
    SCOPED_TRACE(input);
    // Checks the tokeniser's output by itself, because rtf() falls back to escaped text when it
    // cannot be parsed, and that would still pass the checks below.
    ASSERT_TRUE(markup::parse_wrapped(markup::rtf_raw(input)).has_value());
    const markup::Text text = markup::rtf(input);
    const Result<void> valid = markup::validate(text.markup);
    ASSERT_TRUE(valid.has_value()) << text.markup << ": " << valid.error().text();
    // Note bodies are stored apart from the running text, so validating the main markup says
    // nothing about them.
    for (const markup::Note& note : text.notes) {
      const Result<void> body = markup::validate(note.markup);
      ASSERT_TRUE(body.has_value()) << note.markup << ": " << body.error().text();
    }
  }
}

}  // namespace
