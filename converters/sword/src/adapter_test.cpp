// The mapping of SWORD modules as read onto the program's own module, over
// modules made in memory in a temporary library.
#include "adapter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert.h"
#include "markup/validate.h"
#include "sqlite/database.h"
#include "sword_markup.h"
#include "test_support.h"
#include "text/base64.h"
#include "verse_keys.h"

namespace orvane_sword::adapter {
namespace {

using testing::TempDir;
using testing::write_file;

// Sixty-four hexadecimal digits, the form the checksum rule asks for. ManifestRules makes it fail
// by cutting it to 63 digits, or by putting a "g" in the last place of 64.
const std::string digest(64, 'a');

// A temporary folder holding a module library ("lib") and, beside it, a
// manifest that lists the section "Test".
class Library {
 public:
  // The library folder is made one level below the temporary folder, because the build looks for
  // manifest.json in the folder above the library root.
  Library() {
    std::filesystem::create_directories(root());
    manifest(R"([{"module":"Test","sha256":")" + digest +
             R"(","url":"https://example.org/pub/Test.zip"}])");
  }
  std::filesystem::path root() const { return dir_.path() / "lib"; }
  // Writes the text over the manifest the constructor made, so a test can replace it after
  // construction and before it builds. It is const because what changes is on disk, not in the
  // object.
  void manifest(std::string_view text) const {
    write_file(dir_.path() / "manifest.json", text);
  }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // A module as read: the configuration lines after "[Test]" and the
  // records.
  Module module(std::string_view conf, std::vector<Entry> entries = {}) const {
    // The section name has to be the manifest's "module" value letter for letter: ManifestRules
    // shows that an entry for "test" does not serve "Test".
    auto config = conf::Config::parse("[Test]\n" + std::string(conf), root());
    // A fatal ASSERT needs a function that returns void, so a failed parse is recorded here and
    // the test goes on with an empty configuration.
    EXPECT_TRUE(config) << config.error().text();
    return Module{config ? *config : conf::Config{}, std::move(entries)};
  }

 private:
  TempDir dir_;
};

Entry record(std::string reference, std::string raw, std::string kind,
             std::string location = "") {
  // The analysis is made before `raw` is moved into the entry on the next statement; in the other
  // order it would parse a moved-from string.
  sword_markup::Markup analysis = sword_markup::parse_inner(raw, true);
  return Entry{std::move(reference), std::move(raw), std::move(analysis), std::move(kind),
               std::move(location)};
}

::module::Module built(const Library& library, std::string_view conf,
                       std::vector<Entry> entries = {},
                       const std::optional<std::string>& id = std::nullopt) {
  // Builds and expects success. On failure the test is marked failed and an empty module comes
  // back, so callers check a list's size with ASSERT before they index into it.
  auto out = build(library.module(conf, std::move(entries)), id);
  EXPECT_TRUE(out) << out.error().text();
  return out ? std::move(*out) : ::module::Module{};
}

// The sentence a build is refused with. A build that succeeds marks the test failed and gives an
// empty string, which then also differs from the sentence expected.
std::string refusal(const Library& library, std::string_view conf,
                    std::vector<Entry> entries = {}) {
  auto out = build(library.module(conf, std::move(entries)), std::nullopt);
  EXPECT_FALSE(out);
  return out ? std::string() : out.error().text();
}

// The rows pair near misses with matches. Drivers match in differing letter case (zLD and ZLD),
// but the feature "greekdef" is not GreekDef and leaves a dictionary. DailyDevotion outweighs the
// driver, so both a zCom and a RawText module become devotionals. Neither "Map" nor "Mapss" makes
// a map module; MapPictures uses "MAPS", which does. With no driver the kind is "bible".
TEST(AdapterBuild, KindFromDriverFeaturesAndCategory) {
  const Library library;
  const std::vector<std::pair<std::string, std::string>> rows{
      {"ModDrv=zLD\n", "dictionary"},
      {"ModDrv=ZLD\nFeature=GreekDef\n", "lexicon"},
      {"ModDrv=RawLD4\nFeature=GreekDef\nFeature=HebrewDef\n", "lexicon"},
      {"ModDrv=RawLD\nFeature=greekdef\n", "dictionary"},
      {"ModDrv=zCom\n", "commentary"},
      {"ModDrv=RawCOM4\n", "commentary"},
      {"ModDrv=zText\n", "bible"},
      {"Description=No driver\n", "bible"},
      {"ModDrv=zCom\nFeature=DailyDevotion\n", "devotional"},
      {"ModDrv=RawText\nFeature=DailyDevotion\n", "devotional"},
      {"ModDrv=RawGenBook\n", "book"},
      {"ModDrv=RawGenBook\nCategory=Map\n", "book"},
      {"ModDrv=RawGenBook\nCategory=Mapss\n", "book"},
  };
  for (const auto& [conf, kind] : rows) {
    SCOPED_TRACE(conf);
    EXPECT_EQ(built(library, conf).metadata.kind, kind);
  }
}

TEST(AdapterBuild, Metadata) {
  const Library library;
  const ::module::Module plain = built(library, "ModDrv=zText\n");
  const ::module::Metadata& m = plain.metadata;
  EXPECT_EQ(m.id, "test");
  EXPECT_EQ(m.title, "Test");
  EXPECT_EQ(m.short_name, "Test");
  EXPECT_EQ(m.language, "und");
  EXPECT_EQ(m.direction, "ltr");
  EXPECT_EQ(m.versification, "eng");
  EXPECT_EQ(m.content_version, "1");
  EXPECT_EQ(m.licence, "Not specified by source; personal use only");
  // The archive name is the last piece of the manifest's url. The text ends in "; " because the
  // TextSource value that would follow is not set.
  EXPECT_EQ(m.source, "CrossWire archive Test.zip; sha256=" + digest + "; ");
  EXPECT_FALSE(m.machine_read);

  const ::module::Module full =
      built(library,
            "ModDrv=zText\nDescription=Full Title\nDescription=\n"
            "Lang=pt_BR\nDirection=RtoL\nVersification=Leningrad\n"
            "Version=2.5\nTextSource=Somewhere\n",
            {}, "given-id");
  EXPECT_EQ(full.metadata.id, "given-id");
  // The last value counts, and an empty one gives the default.
  EXPECT_EQ(full.metadata.title, "Test");
  // The underscore of the configured "pt_BR" becomes the hyphen of a language tag.
  EXPECT_EQ(full.metadata.language, "pt-BR");
  EXPECT_EQ(full.metadata.direction, "rtl");
  EXPECT_EQ(full.metadata.versification, "org");
  EXPECT_EQ(full.metadata.content_version, "2.5");
  EXPECT_EQ(full.metadata.source,
            "CrossWire archive Test.zip; sha256=" + digest + "; Somewhere");

  // "RtoL" gave "rtl" above, whereas "RTL" is not recognised and falls back to "ltr".
  EXPECT_EQ(built(library, "Direction=RTL\nVersification=Synodal\n").metadata.direction,
            "ltr");
  // A versification without a counterpart among the program's own names is kept apart as "source:"
  // followed by the module's id, here "test".
  EXPECT_EQ(built(library, "Versification=Synodal\n").metadata.versification,
            "source:test");
}

TEST(AdapterBuild, LicenceLines) {
  const Library library;
  const ::module::Module out =
      built(library,
            "ShortCopyright=not taken\nCopyrightHolder=Holder\n"
            "About=About text\nDistributionLicense=Public Domain\n"
            "Copyright=One\nCopyright=Two\nLicenseNote=x\n");
  EXPECT_EQ(out.metadata.licence,
            "About: About text\nCopyright: One\nCopyright: Two\nCopyrightHolder: Holder\n"
            "DistributionLicense: Public Domain\nLicenseNote: x");
}

// The first rows show that list items which are not objects, or whose "module" is not a string,
// are passed over rather than refused. A checksum given as the number 64 counts as missing, while
// a string of the wrong length or with a digit outside hexadecimal counts as invalid. A url that
// ends in "/" has an empty last piece and so names no archive.
TEST(AdapterBuild, ManifestRules) {
  const std::string prefix = R"([{"module":"Test")";
  const std::vector<std::pair<std::string, std::string>> rows{
      {"{}", "Module is absent from source manifest"},
      {R"([{"module":"test","sha256":")" + digest + R"(","url":"a/b.zip"}])",
       "Module is absent from source manifest"},
      {R"([1,{"module":5},{"module":"Other"}])", "Module is absent from source manifest"},
      {prefix + R"(,"url":"a/b.zip"}])", "Missing source checksum"},
      {prefix + R"(,"sha256":64,"url":"a/b.zip"}])", "Missing source checksum"},
      {prefix + R"(,"sha256":")" + digest.substr(1) + R"(","url":"a/b.zip"}])",
       "Invalid source checksum"},
      {prefix + R"(,"sha256":")" + digest.substr(1) + R"(g","url":"a/b.zip"}])",
       "Invalid source checksum"},
      {prefix + R"(,"sha256":")" + digest + R"("}])", "Missing source archive filename"},
      {prefix + R"(,"sha256":")" + digest + R"(","url":"https://x/"}])",
       "Missing source archive filename"},
      {prefix + R"(,"sha256":")" + digest + R"(","url":""}])",
       "Missing source archive filename"},
  };
  for (const auto& [manifest, message] : rows) {
    SCOPED_TRACE(manifest);
    const Library library;
    library.manifest(manifest);
    EXPECT_EQ(refusal(library, "ModDrv=zText\n"), message);
  }

  // The refusal carries the system's reason after the fixed sentence; error 2 is "no such file" on
  // Linux, so this expectation is tied to that platform's wording.
  const Library missing;
  std::filesystem::remove(missing.folder() / "manifest.json");
  EXPECT_EQ(
      refusal(missing, "ModDrv=zText\n"),
      "Source manifest.json is required alongside the module directory: No such file or "
      "directory (os error 2)");

  // Text that is not complete JSON must be refused, but the wording is left open, so the parser's
  // message may change without touching this test.
  const Library broken;
  broken.manifest("[{");
  EXPECT_FALSE(refusal(broken, "ModDrv=zText\n").empty());

  // Capital hexadecimal digits are kept as written; a url without a folder
  // is a file name; only the first object of the module counts.
  const Library upper;
  // The second object for "Test" has neither checksum nor url. Were it used instead of the first,
  // the build would fail with "Missing source checksum".
  const std::string capitals(64, 'F');
  upper.manifest(R"([{"module":"Test","sha256":")" + capitals +
                 R"(","url":"Test.zip"},{"module":"Test"}])");
  EXPECT_EQ(built(upper, "ModDrv=zText\n").metadata.source,
            "CrossWire archive Test.zip; sha256=" + capitals + "; ");

  // The configuration is parsed directly here because Library's root has a folder above it, while
  // the file system root "/" has none in which a manifest could stand.
  const auto at_root = conf::Config::parse("[Test]\nModDrv=zText\n", "/");
  ASSERT_TRUE(at_root);
  const auto refused = build(Module{*at_root, {}}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Missing source manifest directory");
}

// Six records give four verses: Genesis 0:0 becomes an introduction entry and Genesis 1:0, which
// has no heading text, is dropped. The other four stay in record order.
TEST(AdapterBuild, VersesWithNotesHeadingsAndVariants) {
  const Library library;
  const ::module::Module out = built(
      library, "ModDrv=zText\n",
      {record("Genesis 0:0", "<title>Genesis</title>", "heading"),
       record("Genesis 1:0", "<chapter osisID=\"Gen.1\"/> ", "heading"),
       record("Genesis 1:1",
              "<title>Creation</title><p>In the <w lemma=\"strong:H7225\">beginning</w>"
              "<note>Or, first.</note>",
              "verse"),
       record("Genesis 1:2",
              "The <seg type=\"x-variant\" subType=\"x-1\">earth</seg><seg "
              "type=\"x-variant\" "
              "subType=\"x-2\">land</seg> was",
              "verse"),
       record("Psalms 3:0", "<title>A Psalm</title>", "heading"),
       record("I Samuel 1:1", "see <scripRef>v. 3; 2:1</scripRef>", "verse")});
  ASSERT_EQ(out.verses.size(), 4u);
  const ::module::Verse& first = out.verses[0];
  EXPECT_EQ(first.reference, ::reference::VerseRef::make("GEN", 1, 1));
  EXPECT_EQ(first.end_verse, 1u);
  EXPECT_TRUE(first.paragraph);
  // The title moves to `headings` and leaves a space where it stood, hence the leading blank. The
  // strong attribute is taken from the lemma, and the note leaves an empty anchor whose marker "1"
  // leads to its body in `notes`.
  EXPECT_EQ(first.markup,
            " <p>In the <w strong=\"H7225\" lemma=\"strong:H7225\">beginning</w><note "
            "marker=\"1\" kind=\"footnote\"/></p>");
  EXPECT_EQ(first.headings, std::vector<std::string>{"Creation"});
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_EQ(first.notes[0].markup, "Or, first.");
  // The x-1 reading stays in the verse. The x-2 reading is taken out without a gap and is stored
  // as an entry, checked below.
  EXPECT_EQ(out.verses[1].markup, "The earth was");
  // A verse 0 with a heading is kept; an empty one is not.
  EXPECT_EQ(out.verses[2].reference, ::reference::VerseRef::make("PSA", 3, 0));
  EXPECT_EQ(out.verses[2].headings, std::vector<std::string>{"A Psalm"});
  // Bare scripRef pieces are completed from the verse; "v. 3" is no
  // reference and stays text.
  EXPECT_EQ(out.verses[3].markup, "see v. 3;<ref target=\"1SA 2:1\"> 2:1</ref>");

  ASSERT_EQ(out.entries.size(), 2u);
  // An introduction or variant shares the entry list with ordinary keys, so its key gets a
  // "__intro__:" or "__variant__:" prefix, while the sort key stays the plain verse key.
  EXPECT_EQ(out.entries[0].key, "__intro__:Genesis 0:0");
  EXPECT_EQ(out.entries[0].sort_key, "Genesis 0:0");
  EXPECT_EQ(out.entries[0].markup, "<h>Genesis</h>");
  EXPECT_EQ(out.entries[1].key, "__variant__:Genesis 1:2:1:x-2");
  EXPECT_EQ(out.entries[1].sort_key, "Genesis 1:2");
  EXPECT_EQ(out.entries[1].markup, "land");

  // Books are listed once, in the order met, also for a skipped verse 0.
  std::vector<std::string> codes;
  for (const auto& book : out.books) codes.push_back(book.code);
  // Psalms comes before 1 Samuel because the records do, not by the order of a printed Bible. The
  // name stored for the book is "1 Samuel" although the key spells it "I Samuel".
  EXPECT_EQ(codes, (std::vector<std::string>{"GEN", "PSA", "1SA"}));
  EXPECT_EQ(out.books[2].name, "1 Samuel");
  EXPECT_TRUE(out.warnings.empty());
}

// Neighbouring verses that share both text and data location become one range. Seven records give
// five comments: verses 1 to 3 join; verse 5 has the same text and location but stands alone,
// because no record for verse 4 links it to them; verses 6 and 7 differ in location; the chapter
// heading is a comment of its own at verse 0.
TEST(AdapterBuild, CommentaryRanges) {
  const Library library;
  const ::module::Module out =
      built(library, "ModDrv=zCom\n",
            {record("Genesis 1:1", "Shared <note>n</note>", "commentary", "ot:0:0:9"),
             record("Genesis 1:2", "Shared <note>n</note>", "commentary", "ot:0:0:9"),
             record("Genesis 1:3", "Shared <note>n</note>", "commentary", "ot:0:0:9"),
             record("Genesis 1:5", "Shared <note>n</note>", "commentary", "ot:0:0:9"),
             record("Genesis 1:6", "Other", "commentary", "ot:0:9:5"),
             record("Genesis 1:7", "Other", "commentary", "ot:0:14:5"),
             record("Genesis 2:0", "<title>Chapter 2</title>", "heading", "ot:0:19:9")});
  ASSERT_EQ(out.commentary.size(), 5u);
  EXPECT_EQ(out.commentary[0].start, ::reference::VerseRef::make("GEN", 1, 1));
  EXPECT_EQ(out.commentary[0].end, ::reference::VerseRef::make("GEN", 1, 3));
  // Unlike a verse, which keeps its notes in a list of their own, a comment is a single text, so
  // the note's body stands inside the note element.
  EXPECT_EQ(out.commentary[0].markup,
            "Shared <note marker=\"1\" kind=\"footnote\">n</note>");
  EXPECT_EQ(out.commentary[1].start, out.commentary[1].end);
  EXPECT_EQ(out.commentary[1].start.verse, 5u);
  // The same text at another place in the data is another comment.
  EXPECT_EQ(out.commentary[3].start.verse, 7u);
  EXPECT_EQ(out.commentary[4].start, ::reference::VerseRef::make("GEN", 2, 0));
  EXPECT_EQ(out.commentary[4].markup, "<h>Chapter 2</h>");
  EXPECT_TRUE(out.verses.empty());
}

// Records with a repeated key are kept, each under a key of its own. The suffix goes on the key
// alone: the sort key remains "SIN", so the repeats still sort beside the first. The fourth key is
// unique, so its quote, backslash and line break cause no warning.
TEST(AdapterBuild, KeyedEntriesAndTheirWarnings) {
  const Library library;
  const ::module::Module dictionary =
      built(library, "ModDrv=zLD\n",
            {record("SIN", "one", "entry"), record("SIN", "two", "entry"),
             record("SIN", "three", "entry"), record("A\"B\\C\n", "x", "entry")});
  ASSERT_EQ(dictionary.entries.size(), 4u);
  EXPECT_EQ(dictionary.entries[0].key, "SIN");
  EXPECT_EQ(dictionary.entries[1].key, "SIN [source record 2]");
  EXPECT_EQ(dictionary.entries[2].key, "SIN [source record 3]");
  EXPECT_EQ(dictionary.entries[2].sort_key, "SIN");
  EXPECT_EQ(dictionary.entries[2].markup, "three");
  EXPECT_EQ(dictionary.warnings,
            (std::vector<std::string>{
                "Duplicate source key \"SIN\", record 2 retained with a suffix",
                "Duplicate source key \"SIN\", record 3 retained with a suffix"}));

  // GreekDef supplies the "G", and the number loses its leading zeros: "00026" becomes G26. For
  // "05625a" the letter is dropped from the number but kept in the key, and "FRONT" has no number
  // at all. The last two are kept with a warning.
  const ::module::Module lexicon =
      built(library, "ModDrv=zLD\nFeature=GreekDef\n",
            {record("00026", "love", "entry"), record("05625a", "sub", "entry"),
             record("FRONT", "matter", "entry")});
  EXPECT_EQ(lexicon.entries[0].strong, "G26");
  EXPECT_EQ(lexicon.entries[1].strong, "G5625");
  EXPECT_EQ(lexicon.entries[2].strong, "");
  EXPECT_EQ(
      lexicon.warnings,
      (std::vector<std::string>{
          "Lexicon subdivision \"05625a\" retains its full key and uses base Strong's "
          "number G5625",
          "Lexicon front matter \"FRONT\" retained without a Strong's number"}));

  // The first record of a day has its key rewritten from "01.15" to "01-15", with the source form
  // kept for sorting. The second keeps the dotted form and takes the suffix instead.
  const ::module::Module devotional =
      built(library, "ModDrv=RawLD4\nFeature=DailyDevotion\n",
            {record("01.15", "<title>Morning</title>text", "entry"),
             record("01.15", "again", "entry")});
  EXPECT_EQ(devotional.entries[0].key, "01-15");
  EXPECT_EQ(devotional.entries[0].sort_key, "01.15");
  EXPECT_EQ(devotional.entries[0].markup, "<h>Morning</h>text");
  EXPECT_EQ(devotional.entries[1].key, "01.15 [source record 2]");

  // A line break has a short escape; the control character 1 has none and is written as its
  // hexadecimal number in braces, without leading zeros.
  EXPECT_EQ(string_literal("A\"B\\C\n\x01"), "\"A\\\"B\\\\C\\n\\u{1}\"");
}

TEST(AdapterBuild, MapPictures) {
  const Library library;
  // DataPath ends in the stem of the data files, not in a folder, so the pictures are looked for
  // in the folder that holds "maps", which is the one made below.
  const std::string conf =
      "ModDrv=RawGenBook\nCategory=MAPS\nDataPath=./modules/genbook/rawgenbook/maps/"
      "maps\n";
  const std::filesystem::path folder = library.root() / "modules/genbook/rawgenbook/maps";
  std::filesystem::create_directories(folder);
  const std::string png = *text::base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
      "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
  write_file(folder / "map.png", png);
  write_file(folder / "notes.txt", "not a picture");
  // A real picture one level above the library root. Because it exists, the refusal of the "../"
  // path further down comes from the check on the path and not from a missing file.
  write_file(library.folder() / "outside.png", png);

  // The first record names the same picture twice, once in an img and once in a figure, and gives
  // two resources. The second has an img without a src and gives neither a resource nor an entry,
  // yet does not fail the build.
  const ::module::Module out = built(
      library, conf,
      {record("Region", "<p>Caption</p><img src=\"map.png\"><figure src='map.png'/>",
              "entry"),
       record("No picture", "<img alt=\"x\">text", "entry")});
  ASSERT_EQ(out.resources.size(), 2u);
  EXPECT_EQ(out.metadata.kind, "map");
  EXPECT_EQ(out.resources[0].key, "1 \u00B7 Region");
  EXPECT_EQ(out.resources[1].key, "2 \u00B7 Region");
  EXPECT_EQ(out.resources[0].title, "Region");
  // Each picture element is taken out of the caption, and the text of the record is repeated for
  // both of its pictures.
  EXPECT_EQ(out.resources[0].markup, " <p>Caption</p> ");
  EXPECT_TRUE(out.resources[0].picture->starts_with("data:image/png;base64,iVBORw0KGgo"));
  ASSERT_EQ(out.entries.size(), 2u);
  EXPECT_EQ(out.entries[1].key, "2 \u00B7 Region");
  // The key counts pictures from 1, the sort key from 0. Nine digits with leading zeros keep the
  // order right when sort keys are compared as text: 000000002 comes before 000000010, whereas "2"
  // would come after "10".
  EXPECT_EQ(out.entries[1].sort_key, "000000001");

  // A web address, an absolute path and a drive prefix are refused by their form alone. Five "../"
  // steps lead from the maps folder through rawgenbook, genbook, modules and lib to the folder
  // above the library. In the last row no record has a picture, which fails the whole build.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"<img src=\"https://example.org/map.png\">",
       "Map picture must be a local module file"},
      {"<img src=\"/usr/share/map.png\">", "Map picture must be a local module file"},
      {"<img src=\"c:map.png\">", "Map picture must be a local module file"},
      {"<img src=\"../../../../../outside.png\">", "Data file escapes module library"},
      {"<img src=\"notes.txt\">", "Unsupported map picture format"},
      {"<p>no picture</p>", "No supported map pictures in this module"},
  };
  for (const auto& [raw, message] : refused) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(refusal(library, conf, {record("Region", raw, "entry")}), message);
  }
}

// 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds, so it is refused
// instead of wrapping round to chapter 0. An empty number after the colon is refused too.
TEST(AdapterReference, VerseKeys) {
  const std::vector<std::pair<std::string, std::string>> refused{
      {"Genesis", "Invalid source reference: Genesis"},
      {"Genesis 1", "Missing verse"},
      {"Nowhere 1:1", "Unknown source book: Nowhere"},
      {"Genesis x:1", "Invalid chapter"},
      {"Genesis 4294967296:1", "Invalid chapter"},
      {"Genesis 1:-1", "Invalid verse"},
      {"Genesis 1:", "Invalid verse"},
  };
  for (const auto& [key, message] : refused) {
    SCOPED_TRACE(key);
    const auto read = reference(key);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), message);
  }
  // Splitting at the last space keeps book names of several words whole: "Song of Solomon" and
  // "2:+3".
  EXPECT_EQ(reference("Song of Solomon 2:+3"), ::reference::VerseRef::make("SNG", 2, 3));
  EXPECT_EQ(reference("Prayer of Azariah 1:1"), ::reference::VerseRef::make("S3Y", 1, 1));
  EXPECT_EQ(debug_text(::reference::VerseRef::make("GEN", 1, 2)),
            "VerseRef { book: \"GEN\", chapter: 1, verse: 2, part: \"\" }");
}

TEST(AdapterCheckVerses, NamesTheFirstVerseWhoseMarkupIsRefused) {
  ::module::Module module;
  // Verses 2 and 3 are both refused by the validator, so the expected message shows that checking
  // stops at the first of them.
  for (const auto& [verse, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "<b>fine</b>"}, {2, "<b>open"}, {3, "<script/>"}}) {
    ::module::Verse row;
    row.reference = ::reference::VerseRef::make("GEN", 1, verse);
    row.end_verse = verse;
    row.markup = text;
    module.verses.push_back(std::move(row));
  }
  const auto checked = check_verses(module);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(),
            "VerseRef { book: \"GEN\", chapter: 1, verse: 2, part: \"\" }: " +
                markup::validate("<b>open").error().outermost());
  // Cuts the module down to verse 1, the one with valid markup, to show that the same check then
  // passes.
  module.verses.resize(1);
  EXPECT_TRUE(check_verses(module));
}

TEST(AdapterInlined, HeadingsAndNotesFoldIntoOneText) {
  rich::Converted converted;
  converted.headings = {"One", "Two"};
  converted.markup =
      "a<note marker=\"1\" kind=\"footnote\"/>b<note marker=\"2\" "
      "kind=\"cross-reference\"/>";
  // The third note has no anchor in the markup, so its body must not appear in the result. The
  // second holds a ref element, which has to come through as markup and not as escaped text.
  converted.notes = {{"1", "footnote", "x"},
                     {"2", "cross-reference", "<ref target=\"GEN 1:1\">y</ref>"},
                     {"3", "footnote", "never anchored"}};
  EXPECT_EQ(
      inlined(converted),
      "<h>One</h><h>Two</h>a<note marker=\"1\" kind=\"footnote\">x</note>b<note "
      "marker=\"2\" kind=\"cross-reference\"><ref target=\"GEN 1:1\">y</ref></note>");
}

// The records of a Bible long enough to be converted on several threads:
// intros, headings, notes, a variant and bare references among 400 verses
// of three books; `bad`, when given, is the key of the 300th record.
std::vector<Entry> long_bible(std::string bad = "") {
  std::vector<Entry> entries{
      record("Genesis 0:0", "<title>Genesis</title>", "heading"),
      record("Genesis 1:1", "<title>Creation</title><p>In the <note>Or, first.</note>",
             "verse"),
      record("Genesis 1:2",
             "The <seg type=\"x-variant\" subType=\"x-1\">earth</seg><seg "
             "type=\"x-variant\" subType=\"x-2\">land</seg> was",
             "verse")};
  for (int i = 1; i <= 200; ++i) {
    // Fifty verses to a chapter: i = 1 gives 1:2, 49 gives 1:50, 50 gives 2:1 and 200 gives 5:1.
    // No key repeats. Several numbers go beyond the real chapters, which the build accepts.
    entries.push_back(record(fmt::format("Exodus {}:{}", 1 + i / 50, 1 + i % 50),
                             fmt::format("<w lemma=\"strong:H{}\">word</w> {}", i, i),
                             "verse"));
  }
  entries.push_back(record("Psalms 3:0", "<title>A Psalm</title>", "heading"));
  for (int i = 1; i <= 200; ++i) {
    entries.push_back(record(fmt::format("I Samuel 2:{}", i),
                             fmt::format("see <scripRef>v. 3; 2:{}</scripRef>", i),
                             "verse"));
  }
  // Three opening records, 200 of Exodus and one of Psalms make 204, so index 300 holds "I Samuel
  // 2:97". It lies many runs of records_per_run into the Bible, so a stream has verses to hand on
  // before it meets the bad key.
  if (!bad.empty()) entries[300].reference = bad;
  return entries;
}

// A Bible built a few verses at a time is the Bible build_produced makes:
// the head lists every book before the first verse, the runs give every
// verse and line in order, the rest ends in the tail.
TEST(AdapterBuild, StreamedBibleIsTheWholeBuild) {
  const Library library;
  const Module bible = library.module("ModDrv=zText\n", long_bible());
  const auto whole = build_produced(bible, "kjv");
  ASSERT_TRUE(whole) << whole.error().text();
  // Length 1 hands verses on whenever the stream looks, 7 is less than one run of 16 records, and
  // 1000 is more than the 403 verses here, so everything arrives in the call at the end.
  for (const std::size_t length : {1, 7, 1000}) {
    SCOPED_TRACE(length);
    const auto head = stream_head(bible, "kjv");
    ASSERT_TRUE(head) << head.error().text();
    ASSERT_TRUE(*head);
    ::module::Metadata metadata = (*head)->metadata;
    // Each build takes its own import time, so it is copied over before the metadata are compared
    // as a whole.
    metadata.imported_at = whole->module.metadata.imported_at;  // the clock moves on
    EXPECT_EQ(metadata, whole->module.metadata);
    EXPECT_EQ((*head)->books, whole->module.books);
    ::module::Module tail;
    std::vector<::module::Verse> verses;
    std::vector<std::string> plain;
    const auto streamed =
        build_streamed(bible, **head, tail, length, [&](::module::VerseRun& run) {
          // The stream must not call the writer with nothing to store, and each verse needs its
          // plain line at the same index.
          EXPECT_FALSE(run.verses.empty());
          EXPECT_EQ(run.verses.size(), run.plain.size());
          verses.insert(verses.end(), run.verses.begin(), run.verses.end());
          plain.insert(plain.end(), run.plain.begin(), run.plain.end());
          return Result<void>{};
        });
    ASSERT_TRUE(streamed) << streamed.error().text();
    EXPECT_EQ(verses, whole->module.verses);
    EXPECT_EQ(plain, whole->produced.plain);
    // The introduction and the variant never pass through `emit`; they are complete in the tail
    // once the stream has ended.
    EXPECT_EQ(tail.entries, whole->module.entries);
  }
}

// Only a Bible of verse-keyed records streams; a record that fails stops
// the stream with build's own sentence.
TEST(AdapterBuild, StreamedBibleRefusals) {
  const Library library;
  // A module that cannot be streamed is no failure: the result succeeds but holds nothing, which
  // tells the caller to use build_produced.
  for (const std::string conf : {"ModDrv=zCom\n", "ModDrv=zLD\n"}) {
    const auto head = stream_head(library.module(conf, long_bible()), std::nullopt);
    ASSERT_TRUE(head) << head.error().text();
    EXPECT_FALSE(*head) << conf;
  }
  const Module bad = library.module("ModDrv=zText\n", long_bible("Nowhere 1:1"));
  EXPECT_EQ(refusal(library, "ModDrv=zText\n", long_bible("Nowhere 1:1")),
            "Unknown source book: Nowhere");
  const auto head = stream_head(bad, std::nullopt);
  // The head is made even though one key names an unknown book. The failure appears when
  // build_streamed reaches that record, so a caller cannot take a good head as proof that the
  // build will succeed.
  ASSERT_TRUE(head && *head);
  ::module::Module tail;
  std::size_t given = 0;
  const auto streamed =
      build_streamed(bad, **head, tail, 16, [&](::module::VerseRun& run) {
        given += run.verses.size();
        return Result<void>{};
      });
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().text(), "Unknown source book: Nowhere");
  // Of the 300 records before the bad one, Genesis 0:0 is an entry and not a verse, so 299 verses
  // at most can have been handed over.
  EXPECT_LT(given, 300u);
  // A writer that stops stops the stream with its own failure.
  const auto stopped = build_streamed(bad, **head, tail, 16, [](::module::VerseRun&) {
    return Result<void>(fail("The writer stopped"));
  });
  // The writer refuses the first run it is given, well before the record with the unknown book, so
  // its own sentence is the one returned.
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "The writer stopped");
}

// A Bible whose conversion fails while it is being written fails with the
// sentence of a conversion made whole first, and leaves no folder behind.
TEST(ConvertModule, FailureWhileWritingABible) {
  const Library library;
  const auto out = library.folder() / "out";
  const auto converted =
      convert_module(library.module("ModDrv=zText\n", long_bible("Nowhere 1:1")), out,
                     "kjv", std::nullopt);
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error().text(), "Unknown source book: Nowhere");
  EXPECT_FALSE(std::filesystem::exists(out));

  // Converts into the same folder name as the failed attempt, so nothing left from that attempt
  // may stand in the way.
  const auto good = convert_module(library.module("ModDrv=zText\n", long_bible()), out,
                                   "kjv", std::nullopt);
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(good->path, (out / "bibles/kjv.bible").native());
}

// A plain verse-keyed Bible ("Test", UTF-8) in the library of `library`:
// 400 verses from Genesis 1:1 on; the record at `bad` (when set) holds
// `bad_text` instead, or points far beyond the data when `bad_offset`.
std::filesystem::path raw_bible(const Library& library,
                                std::optional<std::size_t> bad = {},
                                std::string_view bad_text = "", bool bad_offset = false) {
  const std::filesystem::path folder = library.root() / "modules/texts/rawtext/test";
  std::filesystem::create_directories(folder);
  // One key for each slot of the Old Testament index, headings included. The first four slots come
  // before Genesis 1:1, which is why the text starts at index 4.
  const auto keys = verse_keys::references("KJV", "ot");
  EXPECT_TRUE(keys);
  // The lowest `bytes` bytes of a number, least significant first: 258 in two bytes gives 2, then
  // 1.
  const auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string index, data;
  // Records are found by their position, so a slot without text still gets an index record, with
  // size 0. Leaving one out would shift every later verse to the wrong key.
  for (std::size_t i = 0; i < keys->size(); ++i) {
    std::string text;
    if (i >= 4 && i < 404) {
      text = fmt::format("<w lemma=\"strong:H0430\">God</w> saw {}", i);
      if (bad && i == *bad && !bad_offset) text = bad_text;
    }
    // An offset of 2 to the power 30 lies far past the few kilobytes of data. The record keeps its
    // ordinary text and size, so the reader really has to fetch from there.
    const std::uint32_t offset = bad && i == *bad && bad_offset
                                     ? static_cast<std::uint32_t>(1u << 30)
                                     : static_cast<std::uint32_t>(data.size());
    // Each index record is six bytes, a four-byte offset and a two-byte size, so Genesis 1:1
    // starts at byte 24. The offset is taken from the data's length before this text is appended.
    index += le(offset, 4) + le(static_cast<std::uint32_t>(text.size()), 2);
    data += text;
  }
  write_file(folder / "ot.vss", index);
  write_file(folder / "ot", data);
  const std::filesystem::path conf = library.root() / "mods.d/test.conf";
  std::filesystem::create_directories(conf.parent_path());
  write_file(conf,
             "[Test]\nDataPath=./modules/texts/rawtext/test/\nModDrv=RawText\n"
             "Encoding=UTF-8\n");
  return conf;
}

// The bytes of a written module file with its import time set to 0, the one
// thing two conversions of one module differ in.
std::string bytes_without_time(const std::filesystem::path& path) {
  {
    auto connection = sqlite::Connection::open_read_write(path, false);
    EXPECT_TRUE(connection) << connection.error().text();
    EXPECT_TRUE(connection->execute("UPDATE module SET imported_at=0"));
    // The connection is closed before the file is read as bytes, so that the update is in the file
    // by then and no handle is still open on it.
    EXPECT_TRUE(connection->close());
  }
  return testing::read_file(path);
}

// A Bible converted while it is read makes the file a conversion of the
// module read whole makes; a record that fails to read, first met after
// verses were written, fails with the load's own sentence and leaves no
// folder behind.
TEST(ConvertFile, ABibleReadWhileWrittenIsTheWholeConversion) {
  {
    const Library library;
    const auto conf = raw_bible(library);
    const auto streamed = convert_file(conf, library.folder() / "a", "kjv", std::nullopt);
    ASSERT_TRUE(streamed) << streamed.error().text();
    auto loaded = load(conf, Analysis::None);
    ASSERT_TRUE(loaded) << loaded.error().text();
    // The second conversion uses the same id, since that id is stored in the file, and a folder of
    // its own, since both files would otherwise have the same path.
    const auto whole =
        convert_module(std::move(*loaded), library.folder() / "b", "kjv", std::nullopt);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(streamed->chapter_rows, whole->chapter_rows);
    // Equal bytes ask for more than equal contents: rows must also be stored in the same order, so
    // a change to how the streamed path writes can fail here.
    EXPECT_EQ(bytes_without_time(streamed->path), bytes_without_time(whole->path));
  }
  // `bad` is the index slot to spoil. `text` replaces its content unless `offset` is set, in which
  // case the text is ignored and the offset is spoiled instead.
  struct Row {
    std::size_t bad;
    std::string_view text;
    bool offset;
  };
  // Slot 350 fails late, slot 403 is the last one with text, and slot 4 is the first verse. The
  // byte FF never occurs in UTF-8, and C3 opens a two-byte character whose second byte is absent.
  for (const Row& row :
       {Row{350, "bad \xFF", false}, Row{403, "", true}, Row{4, "\xC3", false}}) {
    SCOPED_TRACE(row.bad);
    const Library library;
    const auto conf = raw_bible(library, row.bad, row.text, row.offset);
    // The whole load supplies the expected sentence, so the streamed conversion is held to the
    // same wording without repeating it here.
    const auto loaded = load(conf, Analysis::None);
    ASSERT_FALSE(loaded);
    const auto out = library.folder() / "out";
    const auto converted = convert_file(conf, out, "kjv", std::nullopt);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().text(), loaded.error().text());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace orvane_sword::adapter
