// Real OSIS files by others, and the Zefania and Unbound files written from
// real texts, fetched and written into the build folder by the set-up test
// import_files (tests/fetch-import-files.sh): bibledit-data's KJV (milestone
// verses) and Hebrew Bible (container verses), SWORD's mod2osis of the
// Reina-Valera 1909 and of the KJV (not well-formed, and recovered by
// xmllint).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "file/testing_internal.h"
#include "import/import.h"
#include "markup/xml_tree.h"
#include "text/unicode.h"

namespace import {
namespace {

namespace fs = std::filesystem;

// The folder is fixed at compile time by a macro from the build, so each test names its fixtures
// relative to it.
const fs::path files = ORVANE_IMPORT_FILES;

// Reads one fixture for a test that expects success. A failure is recorded and an empty module
// handed back, so the test goes on and its count checks fail as well. These are EXPECT and
// ADD_FAILURE because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value.
module::Module read_or_fail(const fs::path& path) {
  EXPECT_TRUE(fs::exists(path)) << path << " is missing: run the test import_files";
  ::testing::internal::CaptureStderr();
  // Standard error is captured around this call and the text dropped, which keeps what the
  // importer prints out of the test log.
  auto read = import::read(path, std::nullopt, false);
  ::testing::internal::GetCapturedStderr();
  if (!read) {
    ADD_FAILURE() << path << ": " << read.error().text();
    return {};
  }
  // Moved out of the result, since returning it by name would copy tens of thousands of verses.
  return std::move(*read);
}

// Gives a pointer into the module's own verses, or null when none matches, so callers check it
// with ASSERT_NE before use. It stays good only while the module lives and its verse list is
// unchanged.
const module::Verse* find(const module::Module& module, std::string_view book,
                          std::uint32_t chapter, std::uint32_t number) {
  const auto found = std::ranges::find_if(module.verses, [&](const module::Verse& verse) {
    return verse.reference == reference::VerseRef::make(book, chapter, number);
  });
  return found == module.verses.end() ? nullptr : &*found;
}

// The Strong's numbers of every `w` element in a stored text.
std::size_t strong_numbers(std::string_view markup) {
  const auto tree = markup::parse_wrapped(markup);
  if (!tree) {
    ADD_FAILURE() << tree.error().text();
    return 0;
  }
  std::size_t count = 0;
  for (const auto& node : tree->nodes()) {
    // The walk is over the flat list of nodes, so a word inside red or bold markup counts like one
    // at the top.
    if (node.kind != markup::XmlTree::Kind::Element || tree->name(node) != "w") continue;
    if (const auto strong = tree->attribute(node, "strong"))
      count += text::split_white_space(*strong).size();
  }
  return count;
}

// Headings and notes are counted along with the verse text, because the totals the tests compare
// with are those of a whole file and a word can stand in any of the three.
std::size_t strong_numbers(const module::Module& module) {
  std::size_t count = 0;
  for (const module::Verse& verse : module.verses) {
    count += strong_numbers(verse.markup);
    for (const std::string& heading : verse.headings) count += strong_numbers(heading);
    for (const markup::Note& note : verse.notes) count += strong_numbers(note.markup);
  }
  return count;
}

// The "name N" lines of a .counts file beside a written fixture.
std::map<std::string, std::size_t> counts(const fs::path& path) {
  std::map<std::string, std::size_t> out;
  // The fixture's full name is kept, so kjv.xml is paired with kjv.xml.counts. A missing file
  // gives an empty map, and the at() calls of the tests then throw and fail the test.
  std::ifstream in(path.native() + ".counts");
  std::string name;
  std::size_t value;
  while (in >> name >> value) out[name] = value;
  return out;
}

TEST(XmlRealFiles, BibleditsOsisKjv) {
  const module::Module module = read_or_fail(files / "bibledit-sources" / "kjv.xml");
  EXPECT_EQ(module.verses.size(), 31102u);
  EXPECT_EQ(module.books.size(), 66u);
  EXPECT_EQ(module.metadata.versification, "eng");
  EXPECT_EQ(module.metadata.language, "en");
  EXPECT_EQ(module.metadata.direction, "ltr");
  EXPECT_EQ(module.metadata.title,
            "King James Version (1769) with Strongs Numbers and Morphology");
  EXPECT_EQ(module.metadata.source, "kjv.xml (Open Scripture Information Standard)");
  // The file's 374,048 numbers less the 140 of the fourteen colophons after
  // the epistles, which stand outside every verse.
  EXPECT_EQ(strong_numbers(module), 374048u - 140u);

  // Text that stands before the first verse, here the book's title and the chapter's, must arrive
  // as headings of that verse in source order.
  const module::Verse* first = find(module, "GEN", 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(
      first->headings,
      (std::vector<std::string>{"THE FIRST BOOK OF MOSES CALLED GENESIS", "CHAPTER 1."}));
  EXPECT_TRUE(first->markup.starts_with(
      R"(<w strong="H07225" lemma="strong:H07225" morph="">In the beginning</w>)"))
      << first->markup;
  // The red letters begin at Matthew 5:3. The pair of checks shows that the markup opens in that
  // verse and does not spill into 5:2, which is narrative.
  const module::Verse* blessed = find(module, "MAT", 5, 3);
  ASSERT_NE(blessed, nullptr);
  EXPECT_NE(blessed->markup.find("<red>"), std::string::npos) << blessed->markup;
  const module::Verse* before = find(module, "MAT", 5, 2);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->markup.find("<red>"), std::string::npos) << before->markup;
}

TEST(XmlRealFiles, TheHebrewBiblesGenesis) {
  const module::Module module =
      read_or_fail(files / "bibledit-sources" / "morphhb" / "Gen.xml");
  EXPECT_EQ(module.verses.size(), 1533u);
  EXPECT_EQ(module.metadata.language, "he");
  EXPECT_EQ(module.metadata.direction, "rtl");
  EXPECT_EQ(module.metadata.title, "Open Scriptures Hebrew Bible");
  EXPECT_EQ(module.metadata.licence, "Creative Commons Attribution 4.0");
}

TEST(XmlRealFiles, SwordsOsisOfTheReinaValeraAndTheKjv) {
  const module::Module spanish = read_or_fail(files / "sword" / "sparv.xml");
  EXPECT_EQ(spanish.verses.size(), 31085u);
  EXPECT_EQ(spanish.metadata.versification, "eng");
  EXPECT_EQ(spanish.metadata.language, "es");
  EXPECT_EQ(spanish.metadata.title, "Reina Valera 1909");
  EXPECT_EQ(strong_numbers(spanish), 390758u);

  // Called directly, not through read_or_fail, because the refusal is the expected result. The
  // exact text also pins the line and column of the first mismatched tag.
  const auto raw = import::read(files / "sword" / "kjv.xml", std::nullopt, false);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().text(),
            "Malformed XML (mismatched tag) at line 3449, column 453");

  const module::Module recovered = read_or_fail(files / "sword" / "kjv-recovered.xml");
  EXPECT_EQ(recovered.verses.size(), 31102u);
}

TEST(XmlRealFiles, ZefaniaFilesWrittenFromThoseTexts) {
  const fs::path kjv_path = files / "zefania" / "kjv.xml";
  const module::Module kjv = read_or_fail(kjv_path);
  const auto kjv_counts = counts(kjv_path);
  EXPECT_EQ(kjv.verses.size(), 31102u);
  EXPECT_EQ(kjv.verses.size(), kjv_counts.at("verses"));
  EXPECT_EQ(strong_numbers(kjv), kjv_counts.at("strong"));
  // This counts verses that hold red text, not red spans: a verse with two spans adds one, and the
  // fixture's "red" count has to be made the same way.
  EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(
                kjv.verses,
                [](const module::Verse& verse) {
                  return verse.markup.find("<red>") != std::string::npos;
                })),
            kjv_counts.at("red"));
  EXPECT_EQ(kjv.metadata.language, "en");
  EXPECT_EQ(kjv.metadata.licence, "Public domain");
  EXPECT_EQ(kjv.metadata.source, "kjv.xml (Zefania XML)");
  const module::Verse* first = find(kjv, "GEN", 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->headings.size(), 2u);
  // The number is H7225 here, while the OSIS test above expects H07225 and a lemma for the same
  // word.
  EXPECT_TRUE(first->markup.starts_with(R"(<w strong="H7225">In the beginning</w>)"))
      << first->markup;

  // The UTF-8 file is the yardstick: the same text in two other encodings must give equal verses,
  // books and title, so any difference comes from decoding.
  const module::Module utf8 = read_or_fail(files / "zefania" / "rv1909-utf8.xml");
  EXPECT_EQ(utf8.verses.size(), 31085u);
  for (const char* name : {"rv1909-1252.xml", "rv1909-utf16.xml"}) {
    const module::Module other = read_or_fail(files / "zefania" / name);
    EXPECT_EQ(other.verses.size(), utf8.verses.size()) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not two lists of
    // 31,085 verses.
    EXPECT_TRUE(other.verses == utf8.verses) << name;
    EXPECT_EQ(other.books, utf8.books) << name;
    EXPECT_EQ(other.metadata.title, utf8.metadata.title) << name;
  }
}

TEST(XmlRealFiles, AZefaniaFileWithADocumentTypeIsRefused) {
  const fs::path folder =
      file::testing::fresh_folder("orvane-zefania-real", file::testing::test_name());
  std::ifstream in(files / "zefania" / "kjv.xml", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(text.empty());
  // An XML declaration must come first in a document, so the document type goes in just past its
  // closing "?>".
  const std::size_t declaration_end = text.find("?>") + 2;
  text.insert(declaration_end, "\n<!DOCTYPE XMLBIBLE SYSTEM \"zef2005.dtd\">");
  const fs::path path = folder / "kjv.xml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the import opens it.
  std::ofstream(path, std::ios::binary) << text;
  const auto read = import::read(path, std::nullopt, false);
  ASSERT_FALSE(read);
  // The message carries no byte position: the construct is well-formed and is refused by rule, not
  // by the XML reader.
  EXPECT_EQ(read.error().text(), "could not import: " + path.native() +
                                     ": document type declarations are not accepted");
  fs::remove_all(folder);
}

TEST(XmlRealFiles, AnUnboundTableWrittenFromTheKjv) {
  const module::Module module = read_or_fail(files / "unbound" / "kjv.txt");
  EXPECT_EQ(module.verses.size(), 31102u);
  EXPECT_EQ(module.books.size(), 66u);
  EXPECT_EQ(module.metadata.title,
            "King James Version (1769) with Strongs Numbers and Morphology");
  const module::Verse* first = find(module, "MAT", 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->markup.starts_with("The book of the generation")) << first->markup;
}

}  // namespace
}  // namespace import
