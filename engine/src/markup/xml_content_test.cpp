// The reader of stored texts against Expat: on generated texts, well-formed
// and broken, both must accept the same texts and build the same trees.
#include <gtest/gtest.h>

#include <random>

#include "markup/xml_tree.h"

namespace {

using markup::XmlTree;

// Makes one random text per call to content(): a recursive walk writes markup from the tables
// below, then small random edits may damage it. Every choice draws from one engine, so a seed
// fixes the whole sequence of texts, and an added draw or table entry changes the texts that
// follow.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string content() {
    std::string out;
    children(out, 0);
    // A quarter of the texts stay as generated; the others get one to three edits. Even an
    // unedited text can be malformed, because the tables hold broken pieces too.
    const unsigned mutations = pick(4) == 0 ? 0 : pick(3) + 1;
    for (unsigned i = 0; i < mutations; ++i) mutate(out);
    return out;
  }

 private:
  // Gives 0 to n - 1; n must not be 0.
  unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
  template <std::size_t N>
  std::string_view one_of(const std::string_view (&options)[N]) {
    return options[pick(N)];
  }

  void children(std::string& out, int depth) {
    const unsigned count = pick(6);
    for (unsigned i = 0; i < count; ++i) {
      // Draws 6 to 8 fall to the default and open an element. From depth 5 on only 0 to 5 are
      // drawn, which ends the recursion: elements nest at most five deep before mutation.
      switch (pick(depth > 4 ? 6 : 9)) {
        case 0:
        case 1:
          out += text();
          break;
        case 2:
          out += reference();
          break;
        case 3:
          // The raw text "]]" gives "]]]]>" at the end, where only the last "]]>" closes the
          // section and the first two brackets are content.
          out += "<![CDATA[" + std::string(one_of(raw_texts)) + "]]>";
          break;
        case 4:
          // A text ending in "-" runs into the closing "-->" and makes the comment malformed, as
          // does "--" inside; " - " is allowed.
          out += "<!--" + std::string(one_of(comment_texts)) + "-->";
          break;
        case 5:
          // Nothing separates target and data, so the data "d" lengthens the name: "xml", a
          // reserved target, becomes "xmld", which is not.
          out +=
              "<?" + std::string(one_of(targets)) + std::string(one_of(pi_data)) + "?>";
          break;
        default:
          element(out, depth);
      }
    }
  }

  void element(std::string& out, int depth) {
    // Kept for the end tag, so that tags match until a mutation breaks them.
    const std::string name(one_of(names));
    out += "<" + name;
    const unsigned count = pick(4);
    // Names are drawn independently, so an attribute can occur twice and a prefix can be used
    // without being declared.
    for (unsigned i = 0; i < count; ++i) {
      out += one_of(spaces);
      out += one_of(attribute_names);
      out += pick(3) == 0 ? " = " : "=";
      // The quote is chosen without regard to the value: a value that is itself a quote mark is
      // fine inside the other kind, but ends the attribute early inside its own.
      const char quote = pick(2) ? '"' : '\'';
      out += quote;
      out += one_of(values);
      out += quote;
    }
    if (pick(3) == 0) out += one_of(spaces);
    if (pick(4) == 0) {
      out += "/>";
      return;
    }
    out += ">";
    children(out, depth + 1);
    out += "</" + name + (pick(5) == 0 ? " >" : ">");
  }

  std::string text() {
    std::string out;
    const unsigned count = pick(4) + 1;
    // Pieces can join into something new: "]]" then ">" forms the "]]>" that text may not contain,
    // and "\r" then "\n" forms a single line end.
    for (unsigned i = 0; i < count; ++i) out += one_of(text_pieces);
    return out;
  }

  std::string reference() { return std::string(one_of(references)); }

  void mutate(std::string& s) {
    // The position may equal the size, where insert appends and erase and substr still accept it.
    // It counts bytes, so an edit can split a UTF-8 character.
    const std::size_t at = s.empty() ? 0 : pick(static_cast<unsigned>(s.size() + 1));
    switch (pick(3)) {
      case 0:
        s.insert(at, one_of(noise));
        break;
      case 1:
        s.erase(at, pick(4));
        break;
      default:
        // Doubles up to seven bytes in place: in "<b>", position 2 with length 3 copies just ">"
        // and gives "<b>>".
        s.insert(at, s.substr(at, pick(8)));
    }
  }

  static constexpr std::string_view names[] = {
      "b",      "w",       "note", "x:b",  "y:w",   "p:q",     "r",
      "\u00e9", "a.b-c_d", "_x",   "root", "xml:b", "xmlns:a", "A1"};
  // With x and y bound to the same namespace name, x:a and y:a are the same attribute, a duplicate
  // that shows only after prefixes are resolved.
  static constexpr std::string_view attribute_names[] = {
      "strong",  "a",       "x:a",       "y:a",         "xml:lang", "xmlns", "xmlns:x",
      "xmlns:y", "xmlns:p", "xmlns:xml", "xmlns:xmlns", "a:xmlns",  "\u03b1"};
  // Literal line ends and tabs in a value are normalized to spaces, "\r\n" to one, while "&#9;"
  // and "&#13;" keep their characters.
  static constexpr std::string_view values[] = {"",
                                                "G1 H2",
                                                "urn:a",
                                                "urn:b",
                                                "http://www.w3.org/XML/1998/namespace",
                                                "http://www.w3.org/2000/xmlns/",
                                                "a&amp;b",
                                                "&#9;&#13;",
                                                "line\nend\r\nx\ry\tz",
                                                "&lt;&gt;&quot;&apos;",
                                                "'",
                                                "\"",
                                                ">",
                                                "]]>",
                                                "\u00e9",
                                                "&nbsp;",
                                                "<",
                                                "&",
                                                "&#0;"};
  static constexpr std::string_view spaces[] = {" ", "\t", "\n", "\r\n", "  "};
  static constexpr std::string_view text_pieces[] = {"word",
                                                     " ",
                                                     "\t",
                                                     "\n",
                                                     "\r",
                                                     "\r\n",
                                                     "\u00e9",
                                                     "\U0001F600",
                                                     "\u00a0",
                                                     "]",
                                                     "]]",
                                                     ">",
                                                     "'",
                                                     "\"",
                                                     "\x7f",
                                                     "\u0085",
                                                     "\ufffd",
                                                     "\uffff",
                                                     "\x01",
                                                     "\xff",
                                                     "\xed\xa0\x80",
                                                     "\xc0\xaf",
                                                     "\xf4\x90\x80\x80",
                                                     "]]>"};
  // "&#99999999999;" does not fit in 32 bits, so a reader that let the number wrap could take it
  // for a valid character.
  static constexpr std::string_view references[] = {
      "&amp;",          "&lt;",   "&gt;", "&quot;", "&apos;",   "&#233;",   "&#xE9;",
      "&#x1F600;",      "&#X41;", "&#0;", "&#10;",  "&#xD800;", "&#65534;", "&#x110000;",
      "&#99999999999;", "&nbsp;", "&amp", "& ",     "&#;",      "&a:b;",    "&#x0041;"};
  static constexpr std::string_view raw_texts[] = {"",      "x<y>&z", "]]",
                                                   "\r\nx", "--",     "\x01"};
  static constexpr std::string_view comment_texts[] = {"",   " c ",    "-",  " - ",
                                                       "--", "a\r\nb", "x-", "\x02"};
  static constexpr std::string_view targets[] = {"pi", "xml", "XmL", "xml-x", "a:b", "p"};
  static constexpr std::string_view pi_data[] = {"",        " d", "  d e ",
                                                 "\td\r\n", "d",  " ?"};
  // "</root>" closes the wrapper early in Expat's input, so the reader under test has to refuse it
  // too, though it is given no wrapper.
  static constexpr std::string_view noise[] = {
      "<",       ">",      "&",   "/",         "=",    "'",
      "\"",      ":",      "]]>", "<!--",      "-->",  "<?",
      "?>",      "</b>",   "<b>", "<![CDATA[", "\x01", "xmlns:x='urn:a'",
      "</root>", "<root>", " ",   "\xff"};

  std::mt19937 random_;
};

// The text with line ends and other control bytes shown as escapes.
std::string shown(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // A newline becomes "\x0a". Bytes from 0x20 up, invalid UTF-8 included, pass unchanged.
    if (b < 0x20) {
      out +=
          "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Expat's reading of the wrapped text. (Values hold no "&#10;": Expat
// refuses a namespace name holding its name separator, which is our
// choice, not a rule of XML.)
Result<XmlTree> expat_reading(std::string_view content) {
  return markup::parse_document("<root>" + std::string(content) + "</root>");
}

void expect_same_tree(const XmlTree& ours, const XmlTree& expat,
                      std::size_t content_size) {
  const auto a = ours.nodes();
  const auto b = expat.nodes();
  // Fatal, since the loop indexes both lists by the same i.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].parent, b[i].parent);
    EXPECT_EQ(a[i].end, b[i].end);
    EXPECT_EQ(ours.name(a[i]), expat.name(b[i]));
    EXPECT_EQ(ours.space(a[i]), expat.space(b[i]));
    EXPECT_EQ(ours.text(a[i]), expat.text(b[i]));
    // Node 0 is the root. Ours spans the bare content, while Expat's includes the wrapper's tags,
    // so its bytes are checked against the content size instead.
    if (i == 0) {
      EXPECT_EQ(a[i].begin_byte, 0u);
      EXPECT_EQ(a[i].end_byte, content_size);
    } else {
      // "<root>" is 6 bytes long: for the content "<b/>", ours runs from 0 to 4 and Expat's from 6
      // to 10.
      EXPECT_EQ(a[i].begin_byte + 6, b[i].begin_byte);
      EXPECT_EQ(a[i].end_byte + 6, b[i].end_byte);
    }
    ASSERT_EQ(a[i].attribute_count, b[i].attribute_count);
    for (std::uint32_t k = 0; k < a[i].attribute_count; ++k) {
      EXPECT_EQ(ours.attribute(a[i], k).name, expat.attribute(b[i], k).name);
      EXPECT_EQ(ours.attribute(a[i], k).space, expat.attribute(b[i], k).space);
      EXPECT_EQ(ours.attribute(a[i], k).value, expat.attribute(b[i], k).value);
    }
  }
}

TEST(XmlContent, ReadsAsExpatReadsTheWrappedText) {
  Generator generator(4242);
  int accepted = 0;
  for (int round = 0; round < 12000; ++round) {
    const std::string content = generator.content();
    SCOPED_TRACE(shown(content));
    const Result<XmlTree> ours = markup::parse_wrapped(content);
    const Result<XmlTree> expat = expat_reading(content);
    // Only the verdicts must agree; the two error texts are not compared. On a mismatch, the
    // message comes from the side that refused.
    ASSERT_EQ(ours.has_value(), expat.has_value())
        << (ours ? "Expat: " + expat.error().text() : "ours: " + ours.error().text());
    if (!ours) continue;
    ++accepted;
    expect_same_tree(*ours, *expat, content.size());
    // A fatal assertion in expect_same_tree leaves only that function, so this stops the test at
    // the first text whose trees differ.
    if (testing::Test::HasFailure()) return;
  }
  // Both kinds of text must have been tried in number.
  EXPECT_GT(accepted, 1500);
  EXPECT_LT(accepted, 10000);
}

}  // namespace
