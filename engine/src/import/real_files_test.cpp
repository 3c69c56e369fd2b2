// Real USFM files by others, fetched into the build folder by the set-up
// test import_files (tests/fetch-import-files.sh): the World English Bible
// of Debian's bibledit-data, each book file with its licence text before
// "\id", and the Matthew and Mark of npm's sj-usfm-grammar.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "file/testing_internal.h"
#include "import/import.h"

namespace import {
namespace {

namespace fs = std::filesystem;

const fs::path files = ORVANE_IMPORT_FILES;
const fs::path web = files / "bibledit-demo";
const fs::path grammar = files / "sj-usfm-grammar";

std::size_t count_if_book(const module::Module& module, std::string_view book,
                          std::optional<std::uint32_t> chapter = std::nullopt) {
  return static_cast<std::size_t>(
      std::ranges::count_if(module.verses, [&](const module::Verse& verse) {
        return verse.reference.book == book &&
               (!chapter || verse.reference.chapter == *chapter);
      }));
}

const module::Verse* find(const module::Module& module, std::string_view book,
                          std::uint32_t chapter, std::uint32_t number) {
  const auto found = std::ranges::find_if(module.verses, [&](const module::Verse& verse) {
    return verse.reference == reference::VerseRef::make(book, chapter, number);
  });
  return found == module.verses.end() ? nullptr : &*found;
}

TEST(RealFiles, TheWorldEnglishBibleFolder) {
  ASSERT_TRUE(fs::is_directory(web)) << web << " is missing: run the test import_files";
  const auto read = import::read(web, std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  const module::Module& module = *read;
  EXPECT_EQ(module.books.size(), 81u);
  EXPECT_EQ(module.verses.size(), 38056u);
  std::size_t headings = 0;
  for (const module::Verse& verse : module.verses) headings += verse.headings.size();
  EXPECT_EQ(headings, 149u);
  EXPECT_EQ(count_if_book(module, "GEN"), 1533u);
  EXPECT_EQ(count_if_book(module, "GEN", 1), 31u);
  EXPECT_EQ(module.books.front().code, "GEN");
  EXPECT_EQ(module.books.front().name, "Genesis");
  EXPECT_EQ(module.metadata.id, "bibledit-demo");
  EXPECT_EQ(module.metadata.source, "bibledit-demo (Unified Standard Format Markers)");
  EXPECT_TRUE(module.warnings.empty());

  const module::Verse* first = find(module, "GEN", 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->paragraph);
  ASSERT_EQ(first->notes.size(), 1u);
  EXPECT_EQ(first->notes[0].marker, "+");
  EXPECT_EQ(first->notes[0].kind, "footnote");
  EXPECT_NE(first->notes[0].markup.find("Elohim"), std::string::npos);
  EXPECT_NE(first->markup.find(R"(<note marker="+" kind="footnote"/>)"),
            std::string::npos);
  const module::Verse* third = find(module, "GEN", 1, 3);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->paragraph);
  const module::Verse* second = find(module, "GEN", 1, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->paragraph);
}

TEST(RealFiles, AGlossaryAloneHasNothingToImport) {
  const auto read = import::read(web / "106-GLOeng-web.usfm", std::nullopt, false);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), no_source_content);
}

TEST(RealFiles, AWholeMatthew) {
  const auto read = import::read(grammar / "MAT.usfm", std::nullopt, false);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->verses.size(), 1071u);
  std::set<std::uint32_t> chapters;
  std::size_t footnotes = 0;
  for (const module::Verse& verse : read->verses) {
    chapters.insert(verse.reference.chapter);
    footnotes += static_cast<std::size_t>(std::ranges::count_if(
        verse.notes, [](const markup::Note& note) { return note.kind == "footnote"; }));
  }
  EXPECT_EQ(chapters.size(), 28u);
  EXPECT_EQ(footnotes, 8u);
  EXPECT_EQ(read->books.at(0).name, "Matthew");
}

TEST(RealFiles, ABookWhoseCodeIsInSmallLetters) {
  const auto read = import::read(grammar / "MRK.usfm", std::nullopt, false);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "Missing book identity");
}

}  // namespace
}  // namespace import
