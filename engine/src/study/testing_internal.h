// The small library the study tests share, written by the program's own
// module writer into a temporary folder:
//   bibles/eng.bible        "English Bible", numbering eng, Strong's-tagged
//                           Genesis 1 (one word tagged "H0430 H1254"),
//                           Malachi 3:18 and 4:1-2, Matthew 3 with a row 12-13
//   bibles/org.bible        "Original Bible", numbering org, tagged Genesis 1:1,
//                           Malachi 3:18-20
//   bibles/plain.bible      "Plain Bible", numbering eng, no tags, a row
//                           Genesis 1:1-2 and verse 1:3
//   bibles/short.bible      "Short Bible", its own numbering with Genesis 1
//                           of two verses
//   commentaries/notes.commentary   "Study Notes" (eng): Gen 1:1-3, Gen 1:2-2:3,
//                           Mal 4:1-6
//   commentaries/tsk.commentary     short name "TSK" (org): Mal 3:19 naming
//                           Gen 1:1-2, Mal 3:20 and Exod 1:1
//   dictionaries/names.dictionary   entries Abraham, abram, Babel, Zion
//   lexicons/hebrew.lexicon         entry H430
//   topics/topics.topics    (org) Creation, creation, Light, Malachi
//   maps/places.map         resource "jerusalem"
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/testing_internal.h"
#include "json/json.h"
#include "library/library.h"
#include "module/module.h"
#include "module/writer.h"
#include "reference/verse_ref.h"
#include "sqlite/database.h"

namespace study::testing {

// Builds one stored row. An end of 0 means a single verse, while verse("GEN", 1, 1, text, 2) gives
// one row that stands for verses 1 and 2 together.
inline module::Verse verse(std::string_view book, std::uint32_t chapter,
                           std::uint32_t number, std::string markup,
                           std::uint32_t end = 0) {
  module::Verse v;
  v.reference = reference::VerseRef::make(book, chapter, number);
  v.end_verse = end ? end : number;
  v.markup = std::move(markup);
  return v;
}

inline module::Commentary comment(reference::VerseRef start, reference::VerseRef end,
                                  std::string markup) {
  return module::Commentary{std::move(start), std::move(end), std::move(markup)};
}

// The numbering is either a name such as "eng" or the text of a numbering table after "vrs:", as
// for the Short Bible. The import time is a constant, so it does not vary from run to run.
inline module::Module bible(std::string_view id, std::string_view title,
                            std::string_view numbering) {
  module::Module m;
  m.metadata = module::Metadata::make(id, "bible", title);
  m.metadata.versification = std::string(numbering);
  m.metadata.imported_at = 1700000000;
  return m;
}

// Expected values in the tests rest on these contents: a fifth Bible would change the count in the
// word study, and another verse in Genesis 1 could add a row to an aligned chapter.
inline std::vector<module::Module> study_modules() {
  std::vector<module::Module> modules;

  module::Module eng = bible("eng", "English Bible", "eng");
  eng.add_book("GEN", "Genesis");
  eng.add_book("MAL", "Malachi");
  eng.add_book("MAT", "Matthew");
  // The tagging takes several forms: numbers with and without a leading zero, two numbers on one
  // word, markup inside a tagged word, and a word with a lemma but no number. Matthew goes from
  // the row for 12-13 to 14, so no row starts at 13.
  eng.verses = {
      verse("GEN", 1, 1,
            "<w strong=\"H7225\" lemma=\"reshit\">In the beginning</w> "
            "<w strong=\"H430\" lemma=\"elohim\">God</w> created"),
      verse("GEN", 1, 2,
            "the Spirit of <w strong=\"H0430 H1254\" lemma=\"elohim\">God</w>"),
      verse("GEN", 1, 3,
            "And <w strong=\"H430\" lemma=\"elohim\">God</w> said, "
            "<w strong=\"H430\">G<i>o</i>d </w> <w lemma=\"or\">light</w>"),
      verse("MAL", 3, 18, "Then shall ye return"),
      verse("MAL", 4, 1, "For, behold, the day cometh"),
      verse("MAL", 4, 2, "But unto you that fear my name"),
      verse("MAT", 3, 1, "In those days came John"),
      verse("MAT", 3, 12, "Whose fan is in his hand", 13),
      verse("MAT", 3, 14, "But John forbad him"),
      verse("MAT", 3, 17, "This is my beloved Son"),
      verse("MAT", 3, 18, "A verse beyond the passage"),
  };
  modules.push_back(std::move(eng));

  module::Module org = bible("org", "Original Bible", "org");
  org.add_book("GEN", "Genesis");
  org.add_book("MAL", "Malachi");
  // Malachi 3:19-20 here are the verses that eng numbers 4:1-2. Genesis holds verse 1 only, so a
  // comparison finds nothing in this Bible for 1:2 or 1:3.
  org.verses = {
      verse("GEN", 1, 1, "<w strong=\"H430\" lemma=\"אלהים\">אֱלֹהִים</w> bara"),
      verse("MAL", 3, 18, "Org three eighteen"),
      verse("MAL", 3, 19, "Org three nineteen"),
      verse("MAL", 3, 20, "Org three twenty"),
  };
  modules.push_back(std::move(org));

  module::Module plain = bible("plain", "Plain Bible", "eng");
  plain.add_book("GEN", "Genesis");
  // Verse 2 can be found only through the end of the first row, and Malachi is absent altogether.
  plain.verses = {verse("GEN", 1, 1, "In the beginning, and the earth", 2),
                  verse("GEN", 1, 3, "And there was light")};
  modules.push_back(std::move(plain));

  // With two verses in Genesis 1, this numbering has no counterpart for a verse 1:3 from another
  // Bible.
  module::Module short_bible = bible("short", "Short Bible", "vrs:GEN 1:2\n");
  short_bible.add_book("GEN", "Genesis");
  short_bible.verses = {verse("GEN", 1, 1, "Short one"), verse("GEN", 1, 2, "Short two")};
  modules.push_back(std::move(short_bible));

  module::Module notes;
  notes.metadata = module::Metadata::make("notes", "commentary", "Study Notes");
  notes.metadata.versification = "eng";
  notes.add_book("GEN", "Genesis");
  notes.add_book("MAL", "Malachi");
  // The first two ranges overlap: Genesis 1:2 and 1:3 lie in both, 1:1 only in the first. The
  // third reaches Malachi 4:6, although eng stores that chapter only up to verse 2.
  notes.commentary = {
      comment(reference::VerseRef::make("GEN", 1, 1),
              reference::VerseRef::make("GEN", 1, 3), "On creation"),
      comment(reference::VerseRef::make("GEN", 1, 2),
              reference::VerseRef::make("GEN", 2, 3), "On the days"),
      comment(reference::VerseRef::make("MAL", 4, 1),
              reference::VerseRef::make("MAL", 4, 6), "On the day of the LORD"),
  };
  modules.push_back(std::move(notes));

  module::Module tsk;
  tsk.metadata = module::Metadata::make("tsk", "commentary", "Cross references");
  tsk.metadata.short_name = "TSK";
  tsk.add_book("MAL", "Malachi");
  // Genesis 1:2 is named twice, once within 1:1-2 and once alone, and Exodus is a book that no
  // module here holds.
  tsk.commentary = {comment(
      reference::VerseRef::make("MAL", 3, 19), reference::VerseRef::make("MAL", 3, 19),
      "<ref target=\"Gen 1:1-2\">Gen 1:1-2</ref>; <ref target=\"Mal 3:20\">Mal "
      "3:20</ref>; "
      "<ref target=\"Gen 1:2\">Gen 1:2</ref>; <ref target=\"Exod 1:1\">Exod 1:1</ref>")};
  modules.push_back(std::move(tsk));

  module::Module names;
  names.metadata = module::Metadata::make("names", "dictionary", "Names");
  // Written out of alphabetical order, so a sorted answer cannot come from the order of writing: a
  // lookup of "ABR" gives Abraham before abram. Zion's second value, "a-zion", sorts ahead of the
  // others, unlike its headword.
  names.entries = {
      module::Entry{"Zion", "a-zion", "", "Mount <b>Zion</b>"},
      module::Entry{"abram", "abram", "", "Abram"},
      module::Entry{"Abraham", "abraham", "", "Father of many"},
      module::Entry{"Babel", "babel", "", "The tower"},
  };
  modules.push_back(std::move(names));

  module::Module lexicon;
  lexicon.metadata = module::Metadata::make("hebrew", "lexicon", "Hebrew Lexicon");
  lexicon.entries = {module::Entry{"H430", "h0430", "H430", "<b>elohim</b> God"}};
  modules.push_back(std::move(lexicon));

  module::Module topics;
  topics.metadata = module::Metadata::make("topics", "topics", "Topics");
  // "creation" and "Creation" differ only in case, share their second value and are not written
  // next to each other; their passages overlap at Genesis 1:2.
  topics.entries = {
      module::Entry{"creation", "creation", "", "<ref target=\"Gen 1:2\">Gen 1:2</ref>"},
      module::Entry{"Light", "light", "", "<ref target=\"Gen 1:3\">Gen 1:3</ref>"},
      module::Entry{"Creation", "creation", "", "<ref target=\"Gen 1:1-3\">Gen 1</ref>"},
      module::Entry{"Malachi", "malachi", "", "<ref target=\"Mal 3:19\">Mal 3:19</ref>"},
  };
  modules.push_back(std::move(topics));

  module::Module places;
  places.metadata = module::Metadata::make("places", "map", "Places");
  places.resources = {module::Resource{
      "jerusalem", "Jerusalem", "The <b>city</b>", std::nullopt, {"Ps 122:1"}}};
  modules.push_back(std::move(places));

  return modules;
}

// A folder of its own, removed afterwards.
inline std::filesystem::path fresh_folder(std::string_view name) {
  return file::testing::fresh_folder("orvane-study", name);
}

// Writes the modules into `root` and answers each one's key by id.
inline std::map<std::string, std::string> write_modules(
    const std::filesystem::path& root, const std::vector<module::Module>& ms) {
  std::map<std::string, std::string> keys;
  for (const module::Module& m : ms) {
    const auto path = module::write(root, m);
    EXPECT_TRUE(path) << path.error().text();
    // A module that cannot be written is reported and gets no key. If two modules had the same id,
    // only the key of the later one would remain.
    if (path) keys[m.metadata.id] = path->native();
  }
  return keys;
}

// The modules above, written once for every test of a suite and scanned
// into one library.
class StudyLibrary : public ::testing::Test {
 protected:
  // Runs before the first test of each suite built on this fixture and fills the static members
  // anew, with a folder named after the suite. The files must be written before scan can find
  // them.
  static void SetUpTestSuite() {
    folder_ =
        fresh_folder(::testing::UnitTest::GetInstance()->current_test_suite()->name());
    keys_ = write_modules(folder_ / "modules", study_modules());
    library_ = std::make_unique<library::Library>(
        std::vector<std::filesystem::path>{folder_ / "modules"});
    const library::Catalog catalog = library_->scan();
    // Reports a refused module here, where the cause is plain, rather than later as a missing
    // Bible or entry.
    EXPECT_TRUE(catalog.refused.empty());
  }
  static void TearDownTestSuite() {
    // The library is destroyed before the files it reads are removed.
    library_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Throws for an id that was not written, so a misspelt id cannot pass as an empty key.
  static const std::string& key(const std::string& id) { return keys_.at(id); }
  static library::Library& library() { return *library_; }
  static std::filesystem::path cache() { return folder_ / "cache" / "study"; }

  static inline std::filesystem::path folder_;
  static inline std::map<std::string, std::string> keys_;
  static inline std::unique_ptr<library::Library> library_;
};

// Changes a written module file with plain SQL.
inline void alter(const std::filesystem::path& path, const char* sql) {
  auto db = sqlite::Connection::open_read_write(path, false);
  // A failed ASSERT_TRUE returns from alter alone; the calling test goes on. A change to one of
  // the suite's shared module files also stays in place for its later tests.
  ASSERT_TRUE(db) << db.error().text();
  const auto done = db->execute(sql);
  ASSERT_TRUE(done) << done.error().text();
}

inline reference::VerseRef ref(std::string_view book, std::uint32_t chapter,
                               std::uint32_t verse) {
  return reference::VerseRef::make(book, chapter, verse);
}

// Replaces every "$id" in a JSON text with that module's key as a JSON
// string body, then reads it, keeping member order.
inline Json expected_json(std::string text,
                          const std::map<std::string, std::string>& keys) {
  for (const auto& [id, key] : keys) {
    // The closing quote belongs to the mark, so an id matches only up to its end and not as the
    // start of a longer one. Keys go in unescaped and so must hold no quote or backslash.
    const std::string mark = "$" + id + "\"";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), key + "\"");
      // Moves past the inserted key to the closing quote, so the key's own text is not searched
      // again for this id.
      at += key.size();
    }
  }
  return Json::parse(text);
}

}  // namespace study::testing
