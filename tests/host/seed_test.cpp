/*
 * Checks module seeding from both sides: a good description must survive the trip to disk and
 * back, and a bad one must fail with an exact sentence. The first test writes through write_module
 * and reads the file with the engine's own reader. The second calls module_from_json alone and
 * touches no disk.
 */
#include "seed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "module/reader.h"

namespace test_host {
namespace {

namespace fs = std::filesystem;

TEST(Seed, WritesAModuleTheReaderOpens) {
  const fs::path root =
      fs::temp_directory_path() / ("orvane-seed-" + std::to_string(getpid()));
  // Process ids are reused, and a failed ASSERT leaves the test before the removal at its end, so
  // a folder from an earlier run may still be here.
  fs::remove_all(root);
  const Json module = Json::parse(R"({
    "metadata": {"id": "test-kjv", "kind": "bible", "title": "Test Bible", "short_name": "TB"},
    "verses": [
      {"book": "JHN", "chapter": 3, "verse": 16, "markup": "For God so loved the world", "paragraph": true},
      {"book": "JHN", "chapter": 3, "verse": 17, "markup": "For God sent not his Son",
       "headings": ["The Son"], "notes": [{"marker": "a", "kind": "footnote", "markup": "Or, judge"}]}
    ]})");
  const auto path = write_module(root, module);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, root / "bibles" / "test-kjv.bible");
  auto reader = module::ModuleReader::open(*path);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->metadata().short_name, "TB");
  const auto books = reader->books();
  ASSERT_TRUE(books);
  // The JSON has no "books" list, so books come from the verses: two verses of JHN must give one
  // book.
  ASSERT_EQ(books->size(), 1u);
  EXPECT_EQ((*books)[0].code, "JHN");
  const auto chapter = reader->chapter("JHN", 3);
  ASSERT_TRUE(chapter) << chapter.error().text();
  ASSERT_EQ(chapter->size(), 2u);
  EXPECT_TRUE((*chapter)[0].paragraph);
  EXPECT_EQ((*chapter)[1].headings, std::vector<std::string>{"The Son"});
  EXPECT_EQ((*chapter)[1].notes.at(0).markup, "Or, judge");
  fs::remove_all(root);
}

TEST(Seed, NamesTheMemberItCannotRead) {
  // Each row holds a single fault, so no other error can come first; the last key ends in a space,
  // which the sentence must keep.
  const std::pair<const char*, const char*> rows[] = {
      {R"([])", "A module must be a JSON object"},
      {R"({"metadata": {"id": "a", "kind": "bible"}})",
       "The module's metadata needs title"},
      {R"({"metadata": {"id": "a", "kind": "bible", "title": "A"}, "verse": []})",
       "The module has an unknown member verse"},
      {R"({"metadata": {"id": "a", "kind": "bible", "title": "A"},
           "verses": [{"book": "GEN", "chapter": "1", "verse": 1, "markup": "x"}]})",
       "A verse chapter: invalid type: string \"1\", expected u32"},
      {R"({"metadata": {"id": "a", "kind": "bible", "title": "A"},
           "entries": [{"key": "G1", "markup": "x", "strong ": "G1"}]})",
       "An entry has an unknown member strong "},
  };
  for (const auto& [text, sentence] : rows) {
    SCOPED_TRACE(text);
    const auto read = module_from_json(Json::parse(text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), sentence);
  }
}

}  // namespace
}  // namespace test_host
