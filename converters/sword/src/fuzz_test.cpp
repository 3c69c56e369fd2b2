// Bounded random-mutation runs over the scanners of outside text, the
// configuration reader, the markup analysis and the conversion into stored
// markup, and over whole modules on disk (dictionary link chains, general
// books nested deep or in rings, compressed blocks named by every record,
// FIFOs in place of files): many mutated inputs, a fixed seed so that a
// failure repeats, and checks that hold for every input.
// Under the sanitizer build they also catch out-of-range reads and undefined
// behaviour.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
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
#include "test_support.h"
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
// Whole tags, entities and configuration lines, many of them one half of a pair, so that an
// insertion can open an element without closing it or close one that was not opened. Single
// characters alone would rarely spell these.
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

// Damages a text with random edits. The generator lives on between calls, so an input depends on
// all the calls before it: to repeat a failure, run again from the seed instead of starting at the
// failing index. The edits work on bytes and may cut a UTF-8 character apart, which is why the
// markup tests decode the result first.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  std::string mutate(std::string text) {
    // One to eight edits. The edits that need existing text do nothing on an empty one, so a text
    // may also come back unchanged.
    const int steps = 1 + below(8);
    for (int i = 0; i < steps; ++i) {
      switch (below(5)) {
        case 0:
          // One position more than there are bytes, so that the very end can be chosen and an
          // empty text can grow.
          text.insert(below(text.size() + 1), pick(alphabet));
          break;
        case 1:
          text.insert(below(text.size() + 1), pick(tokens));
          break;
        case 2:
          if (!text.empty()) {
            const std::size_t at = below(text.size());
            // Erases at most 16 bytes and stays inside the text: with 5 bytes left, min(5, 16) + 1
            // gives a length from 0 to 5.
            text.erase(at, below(std::min<std::size_t>(text.size() - at, 16) + 1));
          }
          break;
        case 3:
          if (!text.empty()) {
            const std::size_t at = below(text.size());
            // Takes 1 to 32 bytes, cut short by substr at the end of the text, and pastes them
            // anywhere. This is how doubled and nested tags arise from a seed that has each only
            // once.
            const std::string copy = text.substr(at, below(32) + 1);
            text.insert(below(text.size() + 1), copy);
          }
          break;
        default:
          // Any byte value may be written, zero and lone UTF-8 bytes included.
          if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
      }
    }
    return text;
  }

 private:
  // A number from 0 to n - 1. Zero is answered apart, because n - 1 would wrap round to the
  // largest value and the result would be an index far outside.
  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  // Taking the array by reference lets N follow from the list, so a new entry needs no count
  // changed. It does shift the picks, and with them the inputs that a seed gives.
  template <std::size_t N>
  std::string_view pick(const std::string_view (&list)[N]) {
    return list[below(N)];
  }
  std::mt19937 random_;
};

// The assertion leaves only this helper and not the test that called it. Callers that must stop at
// a bad input ask HasFailure afterwards.
void expect_valid(std::string_view text) {
  ASSERT_TRUE(text::is_valid_utf8(text)) << text;
}

void check_markup(const sword_markup::Markup& m) {
  expect_valid(m.plain_text);
  // The plain text must already be in normal form, so normalizing it once more changes nothing.
  // The sanitized text is then checked as a pure function of the plain text.
  EXPECT_EQ(m.plain_text, markup::normalize(m.plain_text));
  EXPECT_EQ(m.sanitized, sword_markup::sanitize_text(m.plain_text));
  for (const auto& list :
       {m.strongs, m.footnotes, m.morphology, m.headings, m.red_letter}) {
    for (const std::string& item : list) expect_valid(item);
  }
  for (const std::string& number : m.strongs) {
    // An empty number fails here too, as it starts with neither letter.
    ASSERT_TRUE(number.starts_with('G') || number.starts_with('H')) << number;
  }
  for (const sword_markup::Word& word : m.words) expect_valid(word.text);
  for (const sword_markup::Variant& variant : m.variants) {
    expect_valid(variant.raw_markup);
    // Variants do not nest, so the recursion below goes one level deep and holds each reading to
    // the same rules as the main text.
    EXPECT_TRUE(variant.reading.variants.empty());
    check_markup(variant.reading);
  }
}

// The four seeds take turns, each mutated afresh from its original text, so damage does not build
// up from one input to the next. Both settings of the parser's flag see the same text.
TEST(MutationRuns, MarkupAnalysisNeverFails) {
  const std::vector<std::string> seeds{
      R"(In the <w lemma="strong:H7225" morph="x">beginning</w> God.<note type="x-study">Heb. <hi>tohu</hi>.</note>)",
      R"(<title>Psalm <hi>1</hi></title><q who="Jesus">I am</q> &amp; <seg type="x-variant" subType="x-1">A</seg><seg type="x-variant" subType="x-2">B</seg>)",
      "<FR>Jesus wept.<Fr><RF>note<Rf><TS>T<Ts><WH430><WTN-FS><CM>a < b &#x41;&#65;",
      "<entryFree n=\"1\">\n\t<orth>\xD7\x90\xD7\x91</orth><lb/><def>x</def></entryFree>",
  };
  Mutator mutator(20240601);
  // This configuration holds nothing but a module name, so decode has no declared encoding to go
  // by and must cope with the bytes alone.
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
    // The whole text is passed as it is, so the attribute scanner meets angle brackets and
    // unpaired quotes as well as proper name and value pairs.
    for (const auto& [name, value] : sword_markup::attributes(*text)) {
      expect_valid(name);
      expect_valid(value);
    }
    // Failures inside the helpers do not end this loop by themselves. Stopping at the first bad
    // input keeps the report to one case, printed with its unprintable bytes escaped.
    if (HasFatalFailure() || HasFailure()) {
      ADD_FAILURE() << "input " << i << ": " << ::testing::PrintToString(bytes);
      return;
    }
  }
}

// Every stored-markup text of one conversion passes the validator, its plain
// line is the one markup::plain reads from its markup (the module writer
// stores both without reading the markup again), and each note is anchored
// exactly once, in the text or in a heading.
void check_converted(const rich::Converted& converted) {
  EXPECT_TRUE(markup::validate(converted.markup)) << converted.markup;
  // Markup that cannot be read yields the placeholder, so it shows up as a mismatch and is not
  // taken for an empty plain line.
  EXPECT_EQ(markup::plain(converted.markup).value_or("(not well-formed)"),
            converted.plain)
      << converted.markup;
  // Headings are stored apart from the text. Joining them before the search means that a note
  // anchored once in the text and once in a heading counts as anchored twice.
  std::string anchored = converted.markup;
  for (const std::string& heading : converted.headings) {
    EXPECT_TRUE(markup::validate(heading)) << heading;
    anchored += heading;
  }
  for (std::size_t i = 0; i < converted.notes.size(); ++i) {
    const markup::Note& note = converted.notes[i];
    // Markers count from 1 in the order of the notes, so notes[0] carries "1".
    EXPECT_EQ(note.marker, std::to_string(i + 1));
    EXPECT_TRUE(markup::validate(note.markup)) << note.markup;
    const std::string anchor =
        "<note marker=\"" + note.marker + "\" kind=\"" + note.kind + "\"/>";
    const std::size_t first = anchored.find(anchor);
    EXPECT_NE(first, std::string::npos) << anchor;
    // The second search starts one byte after the first hit. When there was no hit, npos + 1 wraps
    // to 0 and the search finds nothing again, so a missing anchor is reported only by the check
    // above.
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
  // The verse against which references without a book or chapter are read, such as the "2:4, 6" in
  // the fourth seed.
  const auto verse = ::reference::VerseRef::make("GEN", 1, 1);
  for (int i = 0; i < 30000; ++i) {
    const std::string bytes = mutator.mutate(seeds[i % seeds.size()]);
    const auto text = decode(no_encoding, bytes);
    ASSERT_TRUE(text) << text.error().text();
    const rich::Converted converted = rich::convert(*text);
    check_converted(converted);
    // A value comes back only for some texts. Rewriting takes place before conversion, so its
    // result must be valid UTF-8 and must convert under the same rules as the text it came from.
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
    // The byte order alternates while the three seeds take turns, so over six rounds each seed is
    // read in both orders.
    expect_valid(encoding::utf16(bytes, i % 2 == 0));
    if (auto marked = encoding::decode_by_mark(bytes)) expect_valid(*marked);
    if (const auto error = text::find_invalid_utf8(bytes)) {
      // The index must point at a real byte, even when the text breaks off inside a character. A
      // length of zero is allowed, since it marks such an incomplete sequence.
      ASSERT_LT(error->index, bytes.size());
      ASSERT_LE(error->length, 3u);
    }
    const auto config = conf::Config::parse(text::to_valid_utf8(bytes), "/library");
    // A refusal is a fair outcome for damaged input, so only successful parses are checked. The
    // CipherKey rule is put to work by the token list, which can insert a line with that key.
    if (config) {
      ASSERT_FALSE(config->name.empty());
      ASSERT_FALSE(config->fields.contains("CipherKey"));
    }
  }
}

// ---------------------------------------------------------------------------
// Whole modules on disk: random structures where a crafted module does its
// harm (chains of dictionary links, general books nested deep or in rings,
// compressed blocks named by every record, FIFOs in the place of files),
// each load compared with the plain rules it must follow.

std::string le16(std::uint16_t v) {
  // Low byte first, whatever the order of the machine running the test: 0x1234 becomes 34 12.
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
std::string zlib_bytes(std::string_view bytes) {
  // compressBound gives the worst-case size for the buffer. compress then overwrites `size` with
  // the length really used, and the resize below cuts off the unused rest.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()),
           static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

class Dice {
 public:
  explicit Dice(unsigned seed) : random_(seed) {}
  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  // below(100) gives 0 to 99, so 15 is true for 15 of the 100 values, 0 never and 100 always.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

 private:
  std::mt19937 random_;
};

// Replaces one of `files` (paths below the library) by a FIFO, now and then.
std::optional<std::filesystem::path> maybe_fifo(Dice& dice,
                                                const std::filesystem::path& root,
                                                const std::vector<std::string>& files) {
  if (!dice.chance(15)) return std::nullopt;
  const std::filesystem::path path = root / files[dice.below(files.size())];
  // mkfifo refuses a name that exists, so the real file has to go first. Nobody writes to the
  // FIFO, so a load that opened it in the plain way would hang the test instead of failing it.
  std::filesystem::remove(path);
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

// What the dictionary rules say the entries' texts are: every "@LINK" entry
// follows its chain (one walk per entry) to the first text that is no link.
Result<std::vector<std::string>> linked_texts(
    const std::vector<std::pair<std::string, std::string>>& records) {
  std::map<std::string, std::size_t> positions;
  // A repeated key keeps its last position: with K1 at records 0 and 4, "@LINK K1" leads to record
  // 4. The loader is held to the same choice.
  for (std::size_t i = 0; i < records.size(); ++i) positions[records[i].first] = i;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::size_t current = i;
    std::set<std::size_t> visited;
    while (records[current].second.starts_with("@LINK ")) {
      // Coming to a record a second time means the chain is a ring; a record that links to itself
      // is caught on its second visit. The first entry in record order whose chain fails decides
      // which sentence is returned, and the test compares that sentence exactly.
      if (!visited.insert(current).second) return fail("Cyclic dictionary link");
      // Skips the six characters of "@LINK ", leaving the key.
      const auto found = positions.find(records[current].second.substr(6));
      if (found == positions.end()) return fail("Broken dictionary link");
      current = found->second;
    }
    texts.push_back(records[current].second);
  }
  return texts;
}

// Writes random dictionaries to disk, loads them and compares the outcome with linked_texts, which
// walks each chain anew and so stays simple enough to trust as the measure. Repeated keys, rings
// and links to absent keys can all come up, so failures are compared as well as texts.
TEST(MutationRuns, DictionaryLinksResolveAsTheirChainsSay) {
  Dice dice(4242);
  for (int run = 0; run < 200; ++run) {
    // About one run in ten may have up to 2,000 records, for long chains; the others stay at 40 or
    // fewer to keep the test quick.
    const std::size_t count = 1 + dice.below(dice.chance(10) ? 2000 : 40);
    std::vector<std::pair<std::string, std::string>> records;
    for (std::size_t i = 0; i < count; ++i) {
      // Keys come from a range a quarter wider than the count: 40 records share 50 possible names,
      // so some names repeat and others are left without a record for links to miss.
      const std::string key = fmt::format("K{}", dice.below(count + count / 4));
      std::string text;
      switch (dice.below(4)) {
        case 0:
          text = fmt::format("text {}", i);
          break;
        case 1:  // a chain onwards, the common shape of a long chain
          text = fmt::format("@LINK K{}", i + 1);
          break;
        case 2:
          text = fmt::format("@LINK K{}", dice.below(count + 2));
          break;
        default:
          text = fmt::format("@LINK K{}", dice.below(i + 1));
      }
      records.emplace_back(key, text);
    }
    testing::TempDir dir;
    std::string index, data;
    for (const auto& [key, text] : records) {
      const std::string record = key + "\n" + text;
      // An index entry is the record's offset and size, taken before the data grows. A first
      // record "K1\ntext 0" has 9 bytes, so its entry is 0 and 9 and the next one starts at 9.
      index += le32(static_cast<std::uint32_t>(data.size())) +
               le32(static_cast<std::uint32_t>(record.size()));
      data += record;
    }
    testing::write_file(dir.path() / "modules/d/dict.idx", index);
    testing::write_file(dir.path() / "modules/d/dict.dat", data);
    testing::write_file(dir.path() / "mods.d/d.conf",
                        "[D]\nDataPath=./modules/d/dict\nModDrv=RawLD4\n");
    const auto fifo = maybe_fifo(
        dice, dir.path(), {"modules/d/dict.idx", "modules/d/dict.dat", "mods.d/d.conf"});
    const auto loaded = load(dir.path() / "mods.d/d.conf", Analysis::Variants);
    SCOPED_TRACE(fmt::format("run {}, {} records", run, count));
    // The FIFO is looked at before the expected texts, because the load must stop at the file
    // whatever the records say.
    if (fifo) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text(), fifo->native() + ": Not a regular file");
      continue;
    }
    const auto expected = linked_texts(records);
    if (!expected) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text(), expected.error().text());
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_EQ(loaded->entries.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Linked entries must carry the text at the end of their chain, not their own "@LINK" line.
      ASSERT_EQ(loaded->entries[i].raw_markup, (*expected)[i]) << i;
    }
  }
}

// A general book's nodes: (parent field, title, has a body).
struct BookNode {
  // The byte offset of the parent's entry in the index, at four bytes a node: node 3 is 12.
  // 0xFFFFFFFF marks a root.
  std::uint32_t parent;
  std::string title;
  bool body;
};

// What the general-book rules say the keys are: for every node with a body,
// in node order, a walk up to the root with its checks.
Result<std::vector<std::string>> book_keys(const std::vector<BookNode>& nodes) {
  std::vector<std::string> keys;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    // Nodes without a body give no key and are not walked, so a bad parent in one of them matters
    // only when a node with a body lies below it.
    if (!nodes[n].body) continue;
    std::set<std::size_t> visited;
    std::vector<std::string> titles;
    std::size_t m = n;
    while (true) {
      // Both checks must come before nodes[m] is read: the parent just followed may lie past the
      // end, and a ring would keep the loop going for ever.
      if (!visited.insert(m).second) return fail("Cycle in book index");
      if (m >= nodes.size()) return fail("Book parent outside index");
      if (!nodes[m].title.empty()) titles.push_back(nodes[m].title);
      if (nodes[m].parent == 0xFFFFFFFF) break;
      // Index entries are four bytes long, so an offset such as 10 would point into the middle of
      // node 2.
      if (nodes[m].parent % 4 != 0) return fail("Invalid book parent offset");
      m = nodes[m].parent / 4;
    }
    std::string key;
    // Titles were gathered from the node up to the root, so they are joined backwards: T5, T2, T0
    // become "T0 / T2 / T5". Untitled nodes were left out and add no separator; a path with no
    // titles gives an empty key, which still counts as an entry.
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
      if (!key.empty()) key += " / ";
      key += *it;
    }
    keys.push_back(key);
  }
  return keys;
}

// Builds random trees, writes them as the three files of a general book and compares the loaded
// references with book_keys, in node order. Rings, parents outside the index and uneven offsets
// must fail with the same sentence as the plain walk.
TEST(MutationRuns, GeneralBookKeysAreTheirTitlePaths) {
  Dice dice(99);
  for (int run = 0; run < 200; ++run) {
    const std::size_t count = 1 + dice.below(dice.chance(10) ? 3000 : 30);
    std::vector<BookNode> nodes;
    for (std::size_t k = 0; k < count; ++k) {
      std::uint32_t parent = 0xFFFFFFFF;
      if (k > 0) {
        switch (dice.below(6)) {
          case 0:  // the previous node: deep chains
          case 1:
            parent = static_cast<std::uint32_t>(4 * (k - 1));
            break;
          case 2:
            parent = static_cast<std::uint32_t>(4 * dice.below(k));
            break;
          case 3:  // anywhere, later nodes and rings included
            // The range runs up to `count` itself, one node past the last, so that a parent
            // outside the index can come up.
            parent = static_cast<std::uint32_t>(4 * dice.below(count + 1));
            break;
          case 4:
            // Adding 2 to a multiple of four gives an offset that is never valid. It is kept rare,
            // since one such node can spoil the whole book; otherwise the node becomes another
            // root.
            parent = dice.chance(5) ? static_cast<std::uint32_t>(4 * dice.below(k) + 2)
                                    : 0xFFFFFFFF;
            break;
          default:
            parent = static_cast<std::uint32_t>(4 * dice.below(k));
        }
      }
      nodes.push_back(
          {parent, dice.chance(20) ? "" : fmt::format("T{}", k), dice.chance(70)});
    }
    testing::TempDir dir;
    std::string idx, dat, bdt;
    for (const BookNode& node : nodes) {
      idx += le32(static_cast<std::uint32_t>(dat.size()));
      // The node's offset goes into the index before its record is added. A record is three 32-bit
      // numbers, of which only the parent is set here, then the title with a closing zero byte,
      // then the descriptor after its 16-bit length. "T7" with a body takes 12 + 3 + 2 + 8 = 25
      // bytes.
      dat += le32(node.parent) + le32(0) + le32(0) + node.title + '\0';
      // The body's offset and its length of 1, built before the body's byte is added below so that
      // the offset points at it. A node without a body has a descriptor of length 0.
      const std::string descriptor =
          node.body ? le32(static_cast<std::uint32_t>(bdt.size())) + le32(1) : "";
      if (node.body) bdt += "b";
      dat += le16(static_cast<std::uint16_t>(descriptor.size())) + descriptor;
    }
    testing::write_file(dir.path() / "modules/b/book.idx", idx);
    testing::write_file(dir.path() / "modules/b/book.dat", dat);
    testing::write_file(dir.path() / "modules/b/book.bdt", bdt);
    testing::write_file(dir.path() / "mods.d/b.conf",
                        "[B]\nDataPath=./modules/b/book\nModDrv=RawGenBook\n");
    const auto fifo =
        maybe_fifo(dice, dir.path(),
                   {"modules/b/book.idx", "modules/b/book.dat", "modules/b/book.bdt"});
    const auto loaded = load(dir.path() / "mods.d/b.conf", Analysis::Variants);
    SCOPED_TRACE(fmt::format("run {}, {} nodes", run, count));
    if (fifo) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text(), fifo->native() + ": Not a regular file");
      continue;
    }
    const auto expected = book_keys(nodes);
    // When no node has a body, the walk succeeds with no keys, but the loader must refuse a module
    // without entries.
    if (!expected || expected->empty()) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text(),
                expected
                    ? "Module contains no readable entries (missing or empty indexes)"
                    : expected.error().text());
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_EQ(loaded->entries.size(), expected->size());
    for (std::size_t i = 0; i < expected->size(); ++i) {
      ASSERT_EQ(loaded->entries[i].reference, (*expected)[i]) << i;
    }
  }
}

// Unlike the two tests above, this one does not predict the result of each run. It accepts a load
// whose entries have the right size or a failure with a known sentence, and counts the outcomes to
// show that the interesting kinds were reached.
TEST(MutationRuns, CompressedBlocksLoadOrFailWithOneSentence) {
  Dice dice(2718);
  Mutator mutator(2718);
  const std::set<std::string> sentences{
      "Module text exceeds size limit",
      "Decompressed block length disagrees with index",
      "Decompressed block exceeds limit",
      "Module contains no readable entries (missing or empty indexes)",
      "Truncated compressed-block index",
      "Truncated verse index"};
  constexpr std::size_t slots = 8246;   // the kjv New Testament
  std::map<std::string, int> outcomes;  // how the runs ended, by kind
  for (int run = 0; run < 12; ++run) {
    // A few streams, some large when inflated; a block index whose blocks
    // reuse them; records that each name some block; then, now and then,
    // one damage: a block whose length is wrong, a damaged stream, a
    // truncated block index.
    const std::size_t damage = dice.below(10);
    std::vector<std::string> texts;
    std::string data;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> streams;  // offset, size
    const std::size_t stream_count = 1 + dice.below(4);
    for (std::size_t i = 0; i < stream_count; ++i) {
      // One repeated letter, 1 to 8 MiB of it, shrinks to a very small stream, so little data on
      // disk can stand for a great deal of text.
      std::string text = dice.chance(40) ? std::string((1 + dice.below(8)) << 20, 'v')
                                         : fmt::format("verse text {}", i);
      std::string stream = zlib_bytes(text);
      // The damage is done before the offset and size are noted, so both fit the damaged bytes and
      // the fault lies in the stream alone, not in the index.
      if (damage == 1 && i == 0) stream = mutator.mutate(stream);
      streams.emplace_back(static_cast<std::uint32_t>(data.size()),
                           static_cast<std::uint32_t>(stream.size()));
      data += stream;
      texts.push_back(std::move(text));
    }
    // Half the runs have at most four blocks, shared by many records; the others may have up to
    // one for each slot.
    const std::size_t block_count = 1 + dice.below(dice.chance(50) ? 4 : slots);
    std::string blocks;
    for (std::size_t b = 0; b < block_count; ++b) {
      const std::size_t s = dice.below(stream_count);
      const auto length = static_cast<std::uint32_t>(texts[s].size());
      // A block entry is the stream's offset, its stored size and its inflated length. Several
      // entries may name the same stream. For damage 2 the first block claims one byte more than
      // it inflates to.
      blocks += le32(streams[s].first) + le32(streams[s].second) +
                le32(damage == 2 && b == 0 ? length + 1 : length);
    }
    // Entries have 12 bytes, so dropping one leaves the last entry incomplete.
    if (damage == 3) blocks.pop_back();
    std::string index;
    // At 1 percent about 82 of the 8,246 slots hold a verse.
    const int density = dice.chance(50) ? 100 : 1;  // percent of slots filled
    for (std::size_t i = 0; i < slots; ++i) {
      // A slot is a block number, a start of 0 within the block and a size. Size 4 fits every text
      // above, as the shortest is far longer; size 0 leaves the slot empty.
      index += le32(static_cast<std::uint32_t>(dice.below(block_count))) + le32(0) +
               le16(dice.chance(density) ? 4 : 0);
    }
    testing::TempDir dir;
    testing::write_file(dir.path() / "modules/m/nt.vzv", index);
    testing::write_file(dir.path() / "modules/m/nt.vzs", blocks);
    testing::write_file(dir.path() / "modules/m/nt.vzz", data);
    testing::write_file(dir.path() / "mods.d/m.conf",
                        "[M]\nDataPath=./modules/m/\nModDrv=zText\nCompressType=ZIP\n"
                        "BlockType=VERSE\n");
    const auto fifo =
        maybe_fifo(dice, dir.path(), {"modules/m/nt.vzs", "modules/m/nt.vzz"});
    const auto loaded = load(dir.path() / "mods.d/m.conf", Analysis::Variants);
    SCOPED_TRACE(fmt::format("run {}", run));
    if (fifo) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text(), fifo->native() + ": Not a regular file");
      ++outcomes["fifo"];
      continue;
    }
    if (loaded) {
      // Each entry must have exactly the four bytes its slot named, so an empty slot that came
      // through as an entry would fail here.
      for (const Entry& entry : loaded->entries) ASSERT_EQ(entry.raw_markup.size(), 4u);
      ++outcomes["loaded"];
      continue;
    }
    const std::string error = loaded.error().text();
    // Cutting at the first colon counts failures of one kind together, whatever detail follows. A
    // sentence without a colon is kept whole, as find then returns npos.
    ++outcomes[error.substr(0, error.find(':'))];
    EXPECT_TRUE(sentences.contains(error) ||
                error.starts_with("Invalid compressed block: ") ||
                error.starts_with("Index outside data: "))
        << error;
  }
  // The seed makes runs of every kind: loaded, stopped at the limit, damaged.
  EXPECT_GT(outcomes["loaded"], 0);
  // Looking up a kind that did not occur creates it with the value 0, so the check fails as it
  // should. Adding or removing a random draw above shifts all later ones and may leave a kind out,
  // in which case another seed is needed.
  EXPECT_GT(outcomes["Module text exceeds size limit"], 0);
  EXPECT_GT(outcomes["fifo"], 0);
}

}  // namespace
}  // namespace orvane_sword
