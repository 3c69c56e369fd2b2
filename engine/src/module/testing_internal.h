// Helpers shared by the module tests: a temporary modules root and small
// modules of every kind built in memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/testing_internal.h"
#include "module/module.h"
#include "sqlite/database.h"

namespace module::testing {

// A modules root of its own for each test, removed afterwards.
class ModulesRoot : public ::testing::Test {
 protected:
  // Sets root_, so a derived fixture with its own SetUp has to call this one before using the
  // folder.
  void SetUp() override {
    root_ = file::testing::fresh_folder("orvane-module", file::testing::test_name());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The names in `folder`, sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception. The names are sorted below because directory iteration has no set order.
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Empty until SetUp has run.
  std::filesystem::path root_;
};

inline std::string contents(const std::filesystem::path& path) {
  // A path that does not open reads as an empty string, so a missing file looks the same as an
  // empty one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Changes a written module file with plain SQL, as a damaged or hostile
// file would be.
inline void alter(const std::filesystem::path& path, const char* sql) {
  auto db = sqlite::Connection::open_read_write(path, false);
  // A failed assertion returns from this helper but not from the calling test, which goes on with
  // the failure recorded.
  ASSERT_TRUE(db) << db.error().text();
  const auto done = db->execute(sql);
  ASSERT_TRUE(done) << done.error().text();
}

inline Verse verse(std::string_view book, std::uint32_t chapter, std::uint32_t number,
                   std::string markup, std::string_view part = "") {
  Verse v;
  v.reference =
      reference::VerseRef{std::string(book), chapter, number, std::string(part)};
  // A single verse ends at itself; a caller that wants a range raises end_verse afterwards, as
  // bible does. The schema refuses an end below the verse number.
  v.end_verse = number;
  v.markup = std::move(markup);
  return v;
}

// A Bible with headings, notes, a verse range, verse 0 and split verses.
inline Module bible(std::string_view id = "kjv") {
  Module m;
  m.metadata = Metadata::make(id, "bible", "King James Version");
  m.metadata.short_name = "KJV";
  m.metadata.language = "en";
  m.metadata.source = "kjv.bblx (e-Sword)";
  m.metadata.licence = "Public domain";
  // A fixed time rather than the clock, so the metadata is the same on each run.
  m.metadata.imported_at = 1700000000;
  // Verses refer to these codes by foreign key, so a book must be listed before a verse in it can
  // be stored. The writer accepts codes of exactly three capital letters or digits.
  m.add_book("GEN", "Genesis");
  m.add_book("PSA", "Psalms");
  m.add_book("ACT", "Acts");
  m.add_book("MAL", "Malachi");  // listed, but without verses

  // The markup holds a mark for note "a" but none for note "b", so the two notes differ in whether
  // the text points to them.
  Verse first = verse("GEN", 1, 1,
                      "In the <w strong=\"H7225\">beginning</w> God created"
                      "<note marker=\"a\" kind=\"footnote\"/> the heaven.");
  first.paragraph = true;
  first.headings = {"<h>The Creation</h>", "Day <i>one</i>"};
  first.notes = {markup::Note{"a", "footnote", "Or <i>at first</i>"},
                 markup::Note{"b", "crossref", "<ref target=\"JHN 1:1\">John 1:1</ref>"}};
  m.verses.push_back(first);
  // One row covers verses 2 and 3. The next row is verse 4, so verse 3 has no row of its own.
  Verse range = verse("GEN", 1, 2, "And the earth was without form &amp; void.");
  range.end_verse = 3;
  m.verses.push_back(range);
  m.verses.push_back(verse("GEN", 1, 4, "And God saw the light, that it was good."));
  m.verses.push_back(verse("GEN", 2, 1, "Thus the heavens and the earth were finished."));
  // The schema allows verse 0 but not chapter 0.
  m.verses.push_back(verse("PSA", 3, 0, "A Psalm of David, when he fled."));
  m.verses.push_back(verse("PSA", 3, 1, "LORD, how are they increased that trouble me!"));
  // Both rows are Acts 8:37 and differ in their part, which belongs to the primary key. Their
  // search keys become "ACT 8:37a" and "ACT 8:37b".
  m.verses.push_back(verse("ACT", 8, 37, "And Philip said,", "a"));
  m.verses.push_back(verse("ACT", 8, 37, "If thou believest… thou mayest.", "b"));
  m.warnings = {"Verse GEN 1:5 was empty and left out", "Second warning"};
  return m;
}

inline Commentary comment(reference::VerseRef start, reference::VerseRef end,
                          std::string markup) {
  return Commentary{std::move(start), std::move(end), std::move(markup)};
}

inline Module commentary() {
  Module m;
  m.metadata = Metadata::make("mhc", "commentary", "Matthew Henry's Commentary");
  m.add_book("GEN", "Genesis");
  m.add_book("EXO", "Exodus");
  using reference::VerseRef;
  // The first two rows start at the same verse, one running on to Genesis 2:3 and one ending where
  // it starts. The commentary table has no foreign key to books, so the rows naming XYZ can be
  // stored although that book is not listed. The writer numbers the rows 0 to 3 by their place
  // here.
  m.commentary = {
      comment(VerseRef::make("GEN", 1, 1), VerseRef::make("GEN", 2, 3),
              "<p>The creation of the world.</p>"),
      comment(VerseRef::make("GEN", 1, 1), VerseRef::make("GEN", 1, 1),
              "In the beginning: see <ref target=\"Jhn 1:1\">John 1:1</ref>."),
      comment(VerseRef::make("EXO", 1, 1), VerseRef::make("XYZ", 1, 1),
              "From Exodus on, to a book the program does not know."),
      comment(VerseRef::make("XYZ", 1, 1), VerseRef::make("XYZ", 9, 9),
              "Starts in an unknown book."),
  };
  return m;
}

inline Entry entry(std::string key, std::string sort_key, std::string strong,
                   std::string markup) {
  return Entry{std::move(key), std::move(sort_key), std::move(strong), std::move(markup)};
}

inline Module dictionary() {
  Module m;
  m.metadata = Metadata::make("easton", "dictionary", "Easton's Bible Dictionary");
  // The sort keys are the keys in lower case, and the empty third value means these entries carry
  // no Strong's number.
  m.entries = {
      entry("Aaron", "aaron", "", "<b>Aaron</b>, the brother of Moses."),
      entry("Abba", "abba", "",
            "Father; see <ref target=\"Mark 14:36\">Mark 14:36</ref>."),
  };
  return m;
}

inline Module lexicon() {
  Module m;
  m.metadata = Metadata::make("strongs-greek", "lexicon", "Strong's Greek Dictionary");
  m.metadata.language = "grc";
  // Padding the numbers to five digits makes text order match number order: 00025, 00026, 00250.
  // G250 begins with G25, so a lookup by bare prefix would wrongly find it, and G26 lists two
  // numbers in one field. The sort key "zz" puts "love" last, whatever its key says.
  m.entries = {
      entry("G25", "00025", "G25", "<foreign lang=\"grc\">ἀγαπάω</foreign> to love"),
      entry("G26", "00026", "G26 G25", "<foreign lang=\"grc\">ἀγάπη</foreign> love"),
      entry("G250", "00250", "G250", "Aloe"),
      entry("love", "zz", "", "See G25."),
  };
  return m;
}

inline Module topics() {
  Module m;
  m.metadata = Metadata::make("naves", "topics", "Nave's Topical Bible");
  m.metadata.short_name = "Nave";
  // CREATION refers to a range and again to a verse inside it, LIGHT refers to a verse within that
  // same range, and NOTHING has no reference at all. Genesis 1:3 is thus covered by two topics,
  // once through the range and once directly.
  m.entries = {
      entry("CREATION", "creation", "",
            "<ref target=\"Gen 1:1-3\">Ge 1:1-3</ref>; <ref target=\"Gen 1:1\">Ge "
            "1:1</ref>"),
      entry("LIGHT", "light", "", "<ref target=\"Gen 1:3\">Ge 1:3</ref>"),
      entry("NOTHING", "nothing", "", "No references here."),
  };
  return m;
}

// The bytes of a 1 by 1 pixel PNG picture.
inline std::string small_png() {
  // The length is given because the data holds zero bytes: without it the string would end at the
  // first one, after 8 bytes. Four rows of 16 and one of 6 make 70, which must be kept in step
  // with the data.
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
      "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
      "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
      "\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45"
      "\x4e\x44\xae\x42\x60\x82",
      70);
}

}  // namespace module::testing
