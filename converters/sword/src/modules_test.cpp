// What the reader gets from particular real modules: Debian's packaged ones
// and those the test-module script makes with the SWORD utilities.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "reader.h"
#include "test_support.h"

namespace orvane_sword {
namespace {

// A function that returns a value can't use ASSERT_TRUE, so a failed load is recorded here and an
// empty Module goes back to the test, which runs on. The error text is only asked for when the
// check fails.
Module load_ok(const std::filesystem::path& conf) {
  auto module = load(conf);
  EXPECT_TRUE(module) << conf << ": " << module.error().text();
  return module ? std::move(*module) : Module{};
}

// Gives the first entry whose key matches exactly, case included, or null. The pointer leads into
// the module's own entries, so the module must outlive it.
const Entry* find(const Module& module, std::string_view reference) {
  for (const Entry& entry : module.entries) {
    if (entry.reference == reference) return &entry;
  }
  return nullptr;
}

// Only builds the path; a module that was not made shows up as a failed load.
std::filesystem::path made(std::string_view conf) {
  return testing::test_modules() / "mods.d" / std::string(conf);
}

TEST(PackagedModules, KjvHasEveryVerseInOrder) {
  const Module kjv = load_ok(testing::packaged("engKJV2006eb.conf"));
  std::map<std::string, int> kinds;
  // Counting by kind catches a kind that should not occur as well as a wrong number of verses.
  for (const Entry& entry : kjv.entries) ++kinds[entry.kind];
  EXPECT_EQ(kinds["verse"], 31102);
  // Asking for "verse" above would itself add a zero count, so that check is what shows there are
  // verses; this one leaves room for a single other kind.
  EXPECT_EQ(kinds.size(), 2u);  // verses and headings only
  // The first entry is the testament's heading slot, so this module gives nothing for the module
  // heading, "__heading__:ot:0".
  EXPECT_EQ(kjv.entries.front().reference, "__heading__:ot:1");
  EXPECT_EQ(kjv.entries.back().reference, "Revelation of John 22:21");
  // The last verse of the longest psalm: a slip in counting the verses before it would put other
  // text under this key.
  const Entry* psalm = find(kjv, "Psalms 119:176");
  ASSERT_NE(psalm, nullptr);
  EXPECT_TRUE(psalm->raw_markup.find("servant") != std::string::npos);
}

TEST(PackagedModules, StrongsHebrewWithoutEncodingIsReadAsUtf8) {
  const Module hebrew = load_ok(testing::packaged("strongshebrew.conf"));
  // Guards the premise: with an Encoding line in the configuration, the rest would no longer test
  // the default.
  EXPECT_TRUE(hebrew.metadata.get("Encoding").empty());
  const Entry* first = find(hebrew, "00001");
  ASSERT_NE(first, nullptr);
  // Alef and bet take two bytes each in UTF-8, so reading the record as Latin-1 would give four
  // characters here and the search would fail.
  EXPECT_NE(first->raw_markup.find("<orth>\u05D0\u05D1</orth>"), std::string::npos)
      << first->raw_markup;
  EXPECT_EQ(first->kind, "entry");
}

// The kind follows from the place as well as the module: verse 0 is the chapter's introduction and
// becomes a "heading" even in a commentary. That is separate from markup.headings, which holds
// headings found inside an entry's text, here in a note of kind "commentary".
TEST(PackagedModules, CommentaryKinds) {
  const Module scofield = load_ok(testing::packaged("scofield.conf"));
  const Entry* note = find(scofield, "Genesis 1:1");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->kind, "commentary");
  EXPECT_EQ(note->markup.headings.front(), "Book Introduction - Genesis");
  const Entry* heading = find(scofield, "Genesis 1:0");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->kind, "heading");
}

TEST(MadeModules, LatinOneTextIsDecoded) {
  const Module latin = load_ok(made("fxrawtext4.conf"));
  ASSERT_EQ(latin.entries.size(), 2u);
  EXPECT_EQ(latin.entries[0].markup.plain_text,
            "Au commencement, Dieu cr\u00E9a les cieux et la terre.");
  // Curly quotes are not in ISO 8859-1 proper, while Windows-1252 has them at 0x93 and 0x94.
  // Accented letters alone would read the same under both tables.
  EXPECT_EQ(latin.entries[1].markup.plain_text,
            "\u201CLa terre \u00E9tait informe et vide.\u201D");
}

TEST(MadeModules, DictionariesWithoutEncodingAndWithLinks) {
  const Module plain = load_ok(made("fxrawld.conf"));
  const Entry* love = find(plain, "G0026");
  ASSERT_NE(love, nullptr);
  // Greek with breathings and accents must come through whole though the module names no encoding,
  // as with the packaged Hebrew dictionary.
  EXPECT_EQ(love->markup.plain_text, "\u1F00\u03B3\u03AC\u03C0\u03B7 love");

  const Module linked = load_ok(made("fxzld.conf"));
  const Entry* aaron = find(linked, "AARON");
  const Entry* link = find(linked, "AARONITES");
  ASSERT_NE(aaron, nullptr);
  ASSERT_NE(link, nullptr);
  // A link entry keeps its own key but carries the target's text and source location. Left
  // unresolved, its raw markup would be the link record itself and differ from the target's.
  EXPECT_EQ(link->raw_markup, aaron->raw_markup);
  EXPECT_EQ(link->source_location, aaron->source_location);
  EXPECT_EQ(link->markup.plain_text, "The first high priest, brother of Moses.");

  const Module sensitive = load_ok(made("fxrawld4.conf"));
  // Lookup here is exact, so the pair of checks shows that this module's keys keep their case and
  // are not raised to capitals.
  EXPECT_NE(find(sensitive, "Aaron"), nullptr);
  EXPECT_EQ(find(sensitive, "AARON"), nullptr);
}

// The same text is stored through four drivers, two for Bibles and two for commentaries, so the
// analysed markup must agree and only the kind may differ.
TEST(MadeModules, MarkupOfTheVerseModules) {
  for (const std::string_view conf :
       {"fxrawtext.conf", "fxztextverse.conf", "fxrawcom.conf", "fxrawcom4.conf"}) {
    SCOPED_TRACE(conf);
    const Module module = load_ok(made(conf));
    // The suffix ".conf" does not contain "com", so this is true for just the two commentary
    // names.
    const bool commentary = conf.find("com") != std::string_view::npos;
    ASSERT_EQ(module.entries.size(), 14u);
    EXPECT_EQ(module.entries[0].reference, "__heading__:ot:0");
    EXPECT_EQ(module.entries[0].kind, "heading");
    const Entry* first = find(module, "Genesis 1:1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, commentary ? "commentary" : "verse");
    // The vectors are compared whole, so order and number count: H7225 must come before H430, with
    // nothing added.
    EXPECT_EQ(first->markup.strongs, (std::vector<std::string>{"H7225", "H430"}));
    EXPECT_EQ(first->markup.morphology, (std::vector<std::string>{"strongMorph:TH8799"}));
    const Entry* second = find(module, "Genesis 1:2");
    ASSERT_NE(second, nullptr);
    // The note's words must land here and stay out of the plain text, which the next check
    // compares in full.
    EXPECT_EQ(second->markup.footnotes, (std::vector<std::string>{"Heb. tohu."}));
    EXPECT_EQ(
        second->markup.plain_text,
        "And the earth was without form; and darkness was upon the face of the deep "
        "& the waters.");
    // Both "<" and "&" belong to the text here: they must neither be taken for markup nor stay
    // escaped.
    EXPECT_EQ(find(module, "Genesis 1:3")->markup.plain_text,
              "And God said, Let there be light: 3 < 4 &c.");
    // Red letter text holds the marked words alone, without the rest of the verse or its
    // punctuation.
    EXPECT_EQ(find(module, "Matthew 5:3")->markup.red_letter,
              (std::vector<std::string>{"Blessed are the poor in spirit"}));
    EXPECT_EQ(find(module, "John 11:35")->markup.red_letter,
              (std::vector<std::string>{"Jesus wept."}));
    const Entry* variants = find(module, "Matthew 1:1");
    ASSERT_NE(variants, nullptr);
    EXPECT_EQ(variants->markup.plain_text, "The book of the generation of Jesus Christ.");
    // Both readings are kept, while the plain text above follows the one with "generation"; index
    // 1 is the second reading, "genealogy".
    ASSERT_EQ(variants->markup.variants.size(), 2u);
    EXPECT_EQ(variants->markup.variants[1].reading.plain_text, "genealogy");
    EXPECT_EQ(find(module, "Psalms 119:176")->markup.strongs,
              (std::vector<std::string>{"H8582"}));
  }
}

TEST(MadeModules, OtherNumberingsPlaceEveryKey) {
  const Module lxx = load_ok(made("fxlxx.conf"));
  std::vector<std::string> keys;
  for (const Entry& entry : lxx.entries) keys.push_back(entry.reference);
  // Books and chapters missing from the usual Protestant numbering, such as Psalm 151, I Enoch and
  // Odes, have to find their slots. As the lists are compared in order, a wrong book order fails
  // too.
  EXPECT_EQ(keys, (std::vector<std::string>{"Genesis 1:1", "Esther 10:3", "Psalms 151:1",
                                            "Malachi 4:6", "I Enoch 108:1", "Odes 14:1",
                                            "John 21:25", "Revelation of John 22:21"}));
  // A right key could still carry another slot's text or none. An entry shorter than four
  // characters fails the comparison without an exception.
  for (const Entry& entry : lxx.entries) {
    EXPECT_EQ(entry.markup.plain_text.substr(0, 4), "LXX ") << entry.reference;
  }
  const Module leningrad = load_ok(made("fxleningrad.conf"));
  ASSERT_EQ(leningrad.entries.size(), 4u);
  // The Hebrew numbering has three chapters in Malachi, so the verse known elsewhere as 4:6 is
  // 3:24. Nehemiah comes after it because the Hebrew order puts the Writings last.
  EXPECT_EQ(leningrad.entries[1].reference, "Malachi 3:24");
  EXPECT_EQ(leningrad.entries[3].reference, "Nehemiah 13:31");
}

TEST(MadeModules, CompressedWideModulesAndGeneralBooks) {
  const Module text = load_ok(made("fxztext4.conf"));
  const Entry* verse = find(text, "Genesis 2:1");
  ASSERT_NE(verse, nullptr);
  // Compressed records name testament, block, offset and size.
  EXPECT_EQ(std::ranges::count(verse->source_location, ':'), 3);
  const Module commentary = load_ok(made("fxzcom4.conf"));
  // One block per chapter: Genesis 2 lies in a later block than Genesis 1.
  EXPECT_NE(find(commentary, "Genesis 2:1")->source_location.substr(0, 5),
            find(commentary, "Genesis 1:1")->source_location.substr(0, 5));
  EXPECT_EQ(find(commentary, "Matthew 5:3")->kind, "commentary");

  // "Part 1" and "Part 2" appear only as the start of longer keys: nodes without a body give no
  // entry but still name the path of those below.
  const Module book = load_ok(made("fxgenbook.conf"));
  std::vector<std::string> keys;
  for (const Entry& entry : book.entries) keys.push_back(entry.reference);
  EXPECT_EQ(keys, (std::vector<std::string>{"Preface", "Part 1 / Chapter 1",
                                            "Part 1 / Chapter 2", "Part 2 / Appendix"}));
}

}  // namespace
}  // namespace orvane_sword
