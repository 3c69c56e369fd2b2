/*
 * Checks how references are carried between Bibles, through tables of requests run against a
 * handful of tiny modules. The fixture writes those modules and scans them before each test, and
 * the tests pass the keys it kept to the library. The modules hold only a few verses, so a row can
 * show whether the target's text was consulted: map drops places without text and explains an
 * empty answer, while study_references returns them unchecked.
 */
#include <gtest/gtest.h>

#include "json/writing.h"
#include "library/library.h"
#include "library/testing_internal.h"

namespace {

using library::Library;
using library::Mapped;
using library::testing::verse;
using reference::VerseRef;

// A whole verse has an empty part, which is what lets it match lettered rows in the target.
VerseRef ref(std::string_view book, std::uint32_t chapter, std::uint32_t number,
             std::string_view part = "") {
  return VerseRef{std::string(book), chapter, number, std::string(part)};
}

module::Module bible(std::string_view id, std::string_view numbering,
                     std::vector<module::Verse> verses) {
  module::Module m;
  m.metadata = module::Metadata::make(id, "bible", id);
  m.metadata.versification = std::string(numbering);
  // Runs before the verses are moved out below. add_book is called once per verse, so a book such
  // as PSA is passed repeatedly.
  for (const module::Verse& v : verses) m.add_book(v.reference.book, v.reference.book);
  m.verses = std::move(verses);
  return m;
}

class Mapping : public library::testing::Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    const auto root = base_ / "modules";
    library_ = Library({root});
    // An English-numbered Bible with psalm titles as verse 0.
    eng_ = write(root,
                 bible("eng-bible", "eng",
                       {verse("PSA", 51, 0, "For the leader"),
                        verse("PSA", 51, 1, "Have mercy"), verse("PSA", 51, 19, "Then"),
                        verse("MAL", 4, 1, "Behold"), verse("GEN", 1, 1, "In")}));
    // An original-numbered Bible that has the title's first verse only,
    // one row spanning PSA 51:4-6, and verse 3 split in two parts.
    org_ = write(root, bible("org-bible", "org",
                             {verse("PSA", 51, 1, "For the leader"),
                              verse("PSA", 51, 3, "Have mercy", 0, "a"),
                              verse("PSA", 51, 3, "upon me", 0, "b"),
                              verse("PSA", 51, 4, "Wash me", 6),
                              verse("MAL", 3, 19, "Behold"), verse("GEN", 1, 1, "In")}));
    // Two Bibles with a numbering the program does not know, one with a
    // custom numbering text it cannot read, and one more English one.
    own_ = write(root, bible("own", "house-numbering", {verse("PSA", 51, 1, "Mercy")}));
    // Shares its numbering text with own, which lets the tests tell equal text apart from a known
    // scheme.
    own2_ = write(root, bible("own2", "house-numbering", {verse("PSA", 51, 1, "Mercy")}));
    broken_vrs_ = write(root, bible("vrs", "vrs:GEN x", {verse("PSA", 51, 1, "Mercy")}));
    eng2_ = write(root, bible("eng-two", "eng", {verse("PSA", 51, 1, "Have mercy")}));
    // The count covers the modules written above, so one the scan passed over stops the test here
    // rather than failing rows later.
    ASSERT_EQ(library_.scan().modules.size(), 6u);
  }

  Library library_{{}};
  std::string eng_, org_, own_, own2_, broken_vrs_, eng2_;
};

TEST_F(Mapping, CarriesVersesBetweenBibles) {
  const std::string unknown(library::unknown_correspondence);
  const std::string missing(library::passage_missing);
  struct Row {
    std::string name;
    std::string from, to;
    VerseRef reference;
    Mapped expected;
  };
  // Between eng and org, PSA 51 shifts by two: verse 0 becomes 1 and 2, and verse 1 becomes 3. The
  // org module has no verse 2, so the title keeps one place, and eng verse 19 becomes 21, which it
  // lacks. Verse 3 is stored only as parts a and b, yet the whole verse is found. PSA 151 gives no
  // candidates at all. In the last row, passage_missing replaces the unknown-numbering message
  // because own holds only verse 1.
  const Row rows[] = {
      {"psalm title maps to two verses; the target has one",
       eng_,
       org_,
       ref("PSA", 51, 0),
       {{ref("PSA", 51, 1)}, std::nullopt}},
      {"first verse after a title",
       eng_,
       org_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 3)}, std::nullopt}},
      {"back from the original numbering to the title",
       org_,
       eng_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 0)}, std::nullopt}},
      {"a chapter numbered apart",
       eng_,
       org_,
       ref("MAL", 4, 1),
       {{ref("MAL", 3, 19)}, std::nullopt}},
      {"the same verse in both",
       eng_,
       org_,
       ref("GEN", 1, 1),
       {{ref("GEN", 1, 1)}, std::nullopt}},
      {"a verse the target lacks", eng_, org_, ref("PSA", 51, 19), {{}, missing}},
      {"a verse the numbering lacks", eng_, org_, ref("PSA", 151, 1), {{}, missing}},
      {"a verse inside a row of several",
       org_,
       org_,
       ref("PSA", 51, 5),
       {{ref("PSA", 51, 5)}, std::nullopt}},
      {"the Bible to itself",
       eng_,
       eng_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 1)}, std::nullopt}},
      {"the Bible to itself, verse missing",
       eng_,
       eng_,
       ref("PSA", 51, 2),
       {{}, missing}},
      {"the same known numbering",
       eng_,
       eng2_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 1)}, std::nullopt}},
      {"a part the target has",
       org_,
       org_,
       ref("PSA", 51, 3, "b"),
       {{ref("PSA", 51, 3, "b")}, std::nullopt}},
      {"a part the target lacks", org_, org_, ref("PSA", 51, 3, "c"), {{}, missing}},
      {"a numbering the program does not know",
       eng_,
       own_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 1)}, unknown}},
      {"the same unknown numbering",
       own_,
       own2_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 1)}, unknown}},
      {"an unreadable numbering text",
       broken_vrs_,
       org_,
       ref("PSA", 51, 1),
       {{ref("PSA", 51, 1)}, unknown}},
      {"unknown numbering and a missing verse",
       eng_,
       own_,
       ref("PSA", 51, 2),
       {{}, missing}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto mapped = library_.map(row.from, row.to, row.reference);
    // An absent verse is still a successful result, told by an empty list and a message; only a
    // failed call stops the test here.
    ASSERT_TRUE(mapped) << mapped.error().text();
    EXPECT_EQ(mapped->references, row.expected.references);
    EXPECT_EQ(mapped->message, row.expected.message);
  }
}

TEST_F(Mapping, BothTargetVersesWhenBothExist) {
  // The title of PSA 51 in English numbering is two verses of the original;
  // a target with both answers both.
  const auto full =
      write(base_ / "modules", bible("full", "org",
                                     {verse("PSA", 51, 1, "For the leader"),
                                      verse("PSA", 51, 2, "When Nathan came")}));
  // The fixture's scan ran before this module was written, so the library scans again before its
  // key is used.
  static_cast<void>(library_.scan());
  const auto mapped = library_.map(eng_, full, ref("PSA", 51, 0));
  ASSERT_TRUE(mapped) << mapped.error().text();
  // Order counts in this comparison: 51:1 must come before 51:2.
  EXPECT_EQ(mapped->references, (std::vector{ref("PSA", 51, 1), ref("PSA", 51, 2)}));
  EXPECT_EQ(mapped->message, std::nullopt);
}

TEST_F(Mapping, UnknownKeysFail) {
  // The first pair spells out its type so that the second can be plain braces. Source and target
  // are looked up separately, so each is unknown in turn.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"gone", org_}, {eng_, "gone"}}) {
    SCOPED_TRACE(from + " → " + to);
    const auto mapped = library_.map(from, to, ref("GEN", 1, 1));
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error().text(), "This module is no longer installed");
    const auto carried = library_.study_references(from, to, ref("GEN", 1, 1));
    ASSERT_FALSE(carried);
    EXPECT_EQ(carried.error().text(), "This module is no longer installed");
  }
}

TEST_F(Mapping, MappedJson) {
  const auto mapped = library_.map(eng_, org_, ref("PSA", 51, 0));
  ASSERT_TRUE(mapped);
  // PSA 51:2 was dropped for want of text, which leaves one reference; the absent message is
  // written as null, not left out.
  EXPECT_EQ(
      json::write_compact(library::to_json(*mapped)),
      R"({"references":[{"book":"PSA","chapter":51,"verse":1,"part":""}],"message":null})");
  EXPECT_EQ(json::write_compact(library::to_json(Mapped{{}, "No."})),
            R"({"references":[],"message":"No."})");
}

TEST_F(Mapping, StudyReferencesDoNotAskTheTarget) {
  struct Row {
    std::string name;
    std::string from, to;
    VerseRef reference;
    std::vector<VerseRef> expected;
  };
  // Apart from org's 51:1, the target modules hold no text for the expected places, so a check
  // against the target would empty or shorten these lists. For the title, org lacks 51:2 and it is
  // still expected. PSA 151:1 comes back empty because the numbering itself gives it no place, and
  // that is not an error.
  const Row rows[] = {
      {"same numbering text, part kept",
       eng_,
       eng2_,
       ref("PSA", 51, 9, "b"),
       {ref("PSA", 51, 9, "b")}},
      {"same unknown numbering text",
       own_,
       own2_,
       ref("PSA", 51, 9),
       {ref("PSA", 51, 9)}},
      {"unreadable numbering text",
       broken_vrs_,
       eng_,
       ref("PSA", 51, 9),
       {ref("PSA", 51, 9)}},
      {"unknown numbering", eng_, own_, ref("PSA", 51, 9), {ref("PSA", 51, 9)}},
      {"title to two verses, neither checked",
       eng_,
       org_,
       ref("PSA", 51, 0),
       {ref("PSA", 51, 1), ref("PSA", 51, 2)}},
      {"a verse the target numbering lacks", eng_, org_, ref("PSA", 151, 1), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto carried = library_.study_references(row.from, row.to, row.reference);
    ASSERT_TRUE(carried) << carried.error().text();
    EXPECT_EQ(*carried, row.expected);
  }
}

}  // namespace
