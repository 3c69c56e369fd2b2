// Bounded random-mutation runs over the scanners of outside text, the
// configuration reader, the markup analysis and the conversion into stored
// markup: many mutated inputs, a fixed seed so that a failure repeats, and
// checks that hold for every input.
// Under the sanitizer build they also catch out-of-range reads and undefined
// behaviour.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "adapter.h"
#include "conf.h"
#include "encoding.h"
#include "markup/plain.h"
#include "markup/validate.h"
#include "reader.h"
#include "rich.h"
#include "sword_markup.h"
#include "text/unicode.h"

namespace orvane_sword {
namespace {

// Characters that matter to the scanners, several bytes of UTF-8 among them.
constexpr std::string_view alphabet[] = {"<",
                                         ">",
                                         "/",
                                         "&",
                                         ";",
                                         "#",
                                         "x",
                                         "\"",
                                         "'",
                                         "=",
                                         " ",
                                         "\t",
                                         "\n",
                                         "\r",
                                         "\\",
                                         "[",
                                         "]",
                                         "!",
                                         "-",
                                         "?",
                                         "w",
                                         "q",
                                         "G",
                                         "H",
                                         "1",
                                         "0",
                                         ":",
                                         "+",
                                         "\xC2\xA0",
                                         "\xE2\x80\xA8",
                                         "\xEF\xBB\xBF",
                                         "\xFF",
                                         "\xC3",
                                         {"\0", 1}};
constexpr std::string_view tokens[] = {"<w lemma=\"strong:G26\" morph=\"N-NSF\">",
                                       "</w>",
                                       "<note>",
                                       "</note>",
                                       "<note/>",
                                       "<title>",
                                       "</title>",
                                       "<seg type=\"x-variant\" subType=\"x-1\">",
                                       "<seg type=\"x-variant\" subType=\"x-2\">",
                                       "<seg>",
                                       "</seg>",
                                       "<q who=\"Jesus\">",
                                       "</q>",
                                       "<FR>",
                                       "<Fr>",
                                       "<RF>",
                                       "<Rf>",
                                       "<TS>",
                                       "<Ts>",
                                       "<WH7225>",
                                       "<WTN-FS>",
                                       "<script>",
                                       "</script>",
                                       "<!--",
                                       "-->",
                                       "<![CDATA[",
                                       "]]>",
                                       "&amp;",
                                       "&#x41;",
                                       "&#65;",
                                       "&nbsp;",
                                       "<br/>",
                                       "<sync type=\"Strongs\" value=\"H1\"/>",
                                       "< ",
                                       "<scripRef>",
                                       "</scripRef>",
                                       "1:2, 3; Gen 4:5-6",
                                       "<reference osisRef=\"Gen.1.1-Gen.1.3\">",
                                       "</reference>",
                                       "<note type=\"crossReference\">Gen.0.1",
                                       "<foreign xml:lang=\"he\" dir=\"rtl\">",
                                       "<hi rend=\"italic\">",
                                       "</hi>",
                                       "<l sID=\"a\"/>",
                                       "<l eID=\"a\"/>",
                                       "<q sID=\"b\" who=\"#Jesus\"/>",
                                       "<q eID=\"b\"/>",
                                       "<div type=\"paragraph\">",
                                       "</div>",
                                       "<CM>",
                                       "<FI>",
                                       "<Fi>",
                                       "<svg>",
                                       "</svg>",
                                       "<b>",
                                       "</b>",
                                       "<w morph=\"a\tb\">",
                                       "[Module]\n",
                                       "Key=Value\n",
                                       "CipherKey=\n",
                                       "\\\n",
                                       "# comment\n",
                                       "DataPath=./x/\n"};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  std::string mutate(std::string text) {
    const int steps = 1 + below(8);
    for (int i = 0; i < steps; ++i) {
      switch (below(5)) {
        case 0:
          text.insert(below(text.size() + 1), pick(alphabet));
          break;
        case 1:
          text.insert(below(text.size() + 1), pick(tokens));
          break;
        case 2:
          if (!text.empty()) {
            const std::size_t at = below(text.size());
            text.erase(at, below(std::min<std::size_t>(text.size() - at, 16) + 1));
          }
          break;
        case 3:
          if (!text.empty()) {
            const std::size_t at = below(text.size());
            const std::string copy = text.substr(at, below(32) + 1);
            text.insert(below(text.size() + 1), copy);
          }
          break;
        default:
          if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
      }
    }
    return text;
  }

 private:
  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  template <std::size_t N>
  std::string_view pick(const std::string_view (&list)[N]) {
    return list[below(N)];
  }
  std::mt19937 random_;
};

void expect_valid(std::string_view text) {
  ASSERT_TRUE(text::is_valid_utf8(text)) << text;
}

void check_markup(const sword_markup::Markup& m) {
  expect_valid(m.plain_text);
  EXPECT_EQ(m.plain_text, markup::normalize(m.plain_text));
  EXPECT_EQ(m.sanitized, sword_markup::sanitize_text(m.plain_text));
  for (const auto& list :
       {m.strongs, m.footnotes, m.morphology, m.headings, m.red_letter}) {
    for (const std::string& item : list) expect_valid(item);
  }
  for (const std::string& number : m.strongs) {
    ASSERT_TRUE(number.starts_with('G') || number.starts_with('H')) << number;
  }
  for (const sword_markup::Word& word : m.words) expect_valid(word.text);
  for (const sword_markup::Variant& variant : m.variants) {
    expect_valid(variant.raw_markup);
    EXPECT_TRUE(variant.reading.variants.empty());
    check_markup(variant.reading);
  }
}

TEST(MutationRuns, MarkupAnalysisNeverFails) {
  const std::vector<std::string> seeds{
      R"(In the <w lemma="strong:H7225" morph="x">beginning</w> God.<note type="x-study">Heb. <hi>tohu</hi>.</note>)",
      R"(<title>Psalm <hi>1</hi></title><q who="Jesus">I am</q> &amp; <seg type="x-variant" subType="x-1">A</seg><seg type="x-variant" subType="x-2">B</seg>)",
      "<FR>Jesus wept.<Fr><RF>note<Rf><TS>T<Ts><WH430><WTN-FS><CM>a < b &#x41;&#65;",
      "<entryFree n=\"1\">\n\t<orth>\xD7\x90\xD7\x91</orth><lb/><def>x</def></entryFree>",
  };
  Mutator mutator(20240601);
  const conf::Config no_encoding = *conf::Config::parse("[M]\n", "/library");
  for (int i = 0; i < 50000; ++i) {
    const std::string bytes = mutator.mutate(seeds[i % seeds.size()]);
    // The reader hands the analysis only decoded text; decoding itself takes
    // any bytes.
    const auto text = decode(no_encoding, bytes);
    ASSERT_TRUE(text) << text.error().text();
    expect_valid(*text);
    const sword_markup::Markup top = sword_markup::parse_inner(*text, true);
    check_markup(top);
    check_markup(sword_markup::parse_inner(*text, false));
    expect_valid(sword_markup::entities(*text));
    for (const auto& [name, value] : sword_markup::attributes(*text)) {
      expect_valid(name);
      expect_valid(value);
    }
    if (HasFatalFailure() || HasFailure()) {
      ADD_FAILURE() << "input " << i << ": " << ::testing::PrintToString(bytes);
      return;
    }
  }
}

// Every stored-markup text of one conversion passes the validator, and each
// note is anchored exactly once, in the text or in a heading.
void check_converted(const rich::Converted& converted) {
  EXPECT_TRUE(markup::validate(converted.markup)) << converted.markup;
  std::string anchored = converted.markup;
  for (const std::string& heading : converted.headings) {
    EXPECT_TRUE(markup::validate(heading)) << heading;
    anchored += heading;
  }
  for (std::size_t i = 0; i < converted.notes.size(); ++i) {
    const markup::Note& note = converted.notes[i];
    EXPECT_EQ(note.marker, std::to_string(i + 1));
    EXPECT_TRUE(markup::validate(note.markup)) << note.markup;
    const std::string anchor =
        "<note marker=\"" + note.marker + "\" kind=\"" + note.kind + "\"/>";
    const std::size_t first = anchored.find(anchor);
    EXPECT_NE(first, std::string::npos) << anchor;
    EXPECT_EQ(anchored.find(anchor, first + 1), std::string::npos) << anchor;
  }
  EXPECT_TRUE(markup::validate(adapter::inlined(converted)));
}

TEST(MutationRuns, MarkupConversionAlwaysGivesStoredMarkup) {
  const std::vector<std::string> seeds{
      R"(In the <w lemma="strong:H7225" morph="x">beginning</w> God.<note type="x-study">Heb. <hi>tohu</hi>.</note>)",
      R"(<title>Psalm <hi type="bold">1</hi></title><q who="Jesus">I am</q> &amp; <seg type="x-variant" subType="x-1">A</seg><seg type="x-variant" subType="x-2">B</seg>)",
      "<FR>Jesus wept.<Fr><RF>note<Rf><TS>T<Ts>word<WH430><WTN-FS><CM>a < b &#x41;&#65;",
      "see <scripRef>2:4, 6; Exodus 3:1-2</scripRef>. <reference osisRef=\"Ps.23\">Ps "
      "23</reference>",
      "<lg><l sID=\"x\"/>line<l eID=\"x\"/></lg><div type=\"paragraph\"><p>a</p></div>",
  };
  Mutator mutator(31337);
  const conf::Config no_encoding = *conf::Config::parse("[M]\n", "/library");
  const auto verse = ::reference::VerseRef::make("GEN", 1, 1);
  for (int i = 0; i < 30000; ++i) {
    const std::string bytes = mutator.mutate(seeds[i % seeds.size()]);
    const auto text = decode(no_encoding, bytes);
    ASSERT_TRUE(text) << text.error().text();
    const rich::Converted converted = rich::convert(*text);
    check_converted(converted);
    if (const auto rewritten = rich::contextual_references(*text, verse)) {
      expect_valid(*rewritten);
      check_converted(rich::convert(*rewritten));
    }
    if (HasFailure()) {
      ADD_FAILURE() << "input " << i << ": " << ::testing::PrintToString(bytes);
      return;
    }
  }
}

TEST(MutationRuns, ConfigurationReaderNeverCrashes) {
  const std::vector<std::string> seeds{
      "[KJV]\nDataPath=./modules/texts/ztext/kjv/\nModDrv=zText\nAbout=a \\\n b\n# c\n",
      "\xEF\xBB\xBF[M]\r\nKey = value = more\r\n;comment\r\n=empty\r\n",
      "Before=1\n[]\n[Name]\nFeature=A\nFeature=B\n",
  };
  Mutator mutator(7);
  for (int i = 0; i < 30000; ++i) {
    const std::string bytes = mutator.mutate(seeds[i % seeds.size()]);
    // Every decoder the reader may choose takes any bytes.
    expect_valid(encoding::windows_1252(bytes));
    expect_valid(encoding::utf16(bytes, i % 2 == 0));
    if (auto marked = encoding::decode_by_mark(bytes)) expect_valid(*marked);
    if (const auto error = text::find_invalid_utf8(bytes)) {
      ASSERT_LT(error->index, bytes.size());
      ASSERT_LE(error->length, 3u);
    }
    const auto config = conf::Config::parse(text::to_valid_utf8(bytes), "/library");
    if (config) {
      ASSERT_FALSE(config->name.empty());
      ASSERT_FALSE(config->fields.contains("CipherKey"));
    }
  }
}

}  // namespace
}  // namespace orvane_sword
