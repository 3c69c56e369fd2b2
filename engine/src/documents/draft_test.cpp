/*
 * Checks how pages of text become proposed entries, how reviewed rows are read back from JSON, and
 * how a stored document is turned into a proposal. The proposal tests call `propose` directly on
 * pages built in memory, mostly through two helpers that wrap a text as page 1, and compare whole
 * `Draft` values, so page, reference, HTML and doubt are all pinned. Failures are compared by
 * their exact sentences. Only the last test needs a folder and a database: it stores pages through
 * the index connection and reads them back as entries.
 */
#include "documents/draft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/index.h"
#include "documents/scan.h"
#include "documents/testing_internal.h"

namespace {

using documents::Draft;
using documents::DraftPage;

// Ends each line with a newline, the last one too. The inner += returns `text` itself, so the
// newline lands behind the line just added.
std::string lines(std::initializer_list<std::string_view> each) {
  std::string text;
  for (std::string_view line : each) (text += line) += '\n';
  return text;
}

// A failed proposal is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The caller then compares against an empty list.
std::vector<Draft> proposed(std::string_view text, bool machine = false) {
  auto drafts = documents::propose({DraftPage{1, text, machine}});
  EXPECT_TRUE(drafts) << drafts.error().text();
  return drafts.value_or(std::vector<Draft>{});
}

// Answers a fixed text on success, so that a limit which did not strike shows up as a readable
// mismatch instead of an access to an absent error.
std::string failure(std::string_view text) {
  auto drafts = documents::propose({DraftPage{1, text, false}});
  return drafts ? "no failure" : drafts.error().text();
}

TEST(Propose, FindsHeadingsVersesAndWrittenReferences) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<Draft> expected;
  };
  // Each case is proposed on its own, so no book or chapter carries over from the one before.
  // Doubt depends on the verse expected next: after "Mark 1" that is verse 1, so "5 a < b" gets
  // its reference MRK 1:5 but is doubtful, while 31 after "Romans 8:28-30" is not. A bare "17"
  // after John 3:16 would be the expected number, but without text it becomes an entry with no
  // reference.
  const std::vector<Case> cases = {
      {"numbered verses under a book and a chapter heading",
       lines({"Genesis", "Chapter 1",
              "1 In the beginning God created the heaven and the earth",
              "2 And the earth was without form"}),
       {{1, "GEN 1:1", "<p>In the beginning God created the heaven and the earth</p>",
         false},
        {1, "GEN 1:2", "<p>And the earth was without form</p>", false}}},
      {"a verse that is not the one expected is doubtful, the next one follows it",
       lines({"Genesis", "Chapter 1", "1 In the beginning", "3 And God said",
              "4 And God saw"}),
       {{1, "GEN 1:1", "<p>In the beginning</p>", false},
        {1, "GEN 1:3", "<p>And God said</p>", true},
        {1, "GEN 1:4", "<p>And God saw</p>", false}}},
      {"a numbered line without a book or a chapter",
       lines({"1 In the beginning", "Genesis", "2 And the earth"}),
       {{1, "", "<p>1 In the beginning</p>", true},
        {1, "", "<p>2 And the earth</p>", true}}},
      {"a book and chapter line moves on without an entry; Chapter 0 falls through",
       lines({"Genesis 2", "1. Thus the heavens", "Genesis", "Chapter 0", "1: x"}),
       {{1, "GEN 2:1", "<p>Thus the heavens</p>", false},
        {1, "", "<p>Chapter 0</p>", true},
        {1, "", "<p>1: x</p>", true}}},
      {"a written reference sets book and chapter; a range is expected past its end",
       lines({"Romans 8:28-30 And we know", "31 What shall we then say",
              "1 Cor 13:4\tCharity suffereth long"}),
       {{1, "ROM 8:28-30", "<p>And we know</p>", false},
        {1, "ROM 8:31", "<p>What shall we then say</p>", false},
        {1, "1CO 13:4", "<p>Charity suffereth long</p>", false}}},
      {"a written reference alone, and a page number alone",
       lines({"John 3:16", "17", "John 3:17 2 kinds"}),
       {{1, "JHN 3:16", "<p></p>", true},
        {1, "", "<p>17</p>", true},
        {1, "JHN 3:17", "<p>2 kinds</p>", false}}},
      {"an unnumbered line joins the verse before it, not a book heading",
       lines({"Genesis", "Introduction", "Chapter 1", "1 In the beginning", "and after"}),
       {{1, "", "<p>Introduction</p>", true},
        {1, "GEN 1:1", "<p>In the beginning</p><p>and after</p>", true}}},
      {"a prefix ending inside a number is no reference; the text is escaped",
       lines({"John 3:99999999999 x", "Mark 1", "5 a < b & \"c\""}),
       {{1, "", "<p>John 3:99999999999 x</p>", true},
        {1, "MRK 1:5", "<p>a &lt; b &amp; &quot;c&quot;</p>", true}}},
      {"white space and carriage returns around lines, blank lines skipped",
       "  Exodus\r\n\r\n\u3000Chapter 3 \r\n 1 Now Moses\r\n",
       {{1, "EXO 3:1", "<p>Now Moses</p>", false}}},
  };
  for (const Case& one : cases) EXPECT_EQ(proposed(one.text), one.expected) << one.name;
}

// Page 5 begins with verse 2 and has no heading of its own, so its reference shows that book,
// chapter and expected verse outlive a page. PSA 23:2 is doubtful because a line was joined to it;
// PSA 23:3 follows in order and is doubtful only because its page is machine read.
TEST(Propose, CarriesStateAcrossPagesAndMarksRecognisedPages) {
  const std::string first = lines({"Psalms", "Chapter 23", "1 The LORD is my shepherd"});
  const std::string second = lines({"2 He maketh me", "to lie down"});
  const std::string third = lines({"3 He restoreth"});
  auto drafts =
      documents::propose({DraftPage{4, first, false}, DraftPage{5, second, false},
                          DraftPage{6, third, true}});
  ASSERT_TRUE(drafts) << drafts.error().text();
  EXPECT_EQ(*drafts, (std::vector<Draft>{
                         {4, "PSA 23:1", "<p>The LORD is my shepherd</p>", false},
                         {5, "PSA 23:2", "<p>He maketh me</p><p>to lie down</p>", true},
                         {6, "PSA 23:3", "<p>He restoreth</p>", true},
                     }));
}

TEST(Propose, KeepsToItsLimits) {
  std::string numbers;
  // A number without text makes an entry of its own, so this gives exactly one entry per line and
  // reaches the entry limit with little text.
  for (int n = 1; n <= 40'000; ++n) (numbers += std::to_string(n)) += '\n';
  EXPECT_EQ(proposed(numbers).size(), 40'000U);
  EXPECT_EQ(failure(numbers + "40001\n"), documents::too_many_entries);

  EXPECT_EQ(failure(std::string(documents::max_draft_text + 1, 'x')),
            documents::too_much_text);
  // Each line fits; the second does not fit beside the first once escaped.
  const std::string half(documents::max_draft_text / 2, 'x');
  EXPECT_EQ(failure(half + "\n" + half + "\n"), documents::too_much_text);
  // Each & grows to the five bytes of &amp;. 6,710,886 of them make 33,554,430 bytes, which alone
  // would fit; the 7 bytes of the tags carry the paragraph over the limit.
  EXPECT_EQ(failure(std::string(documents::max_draft_text / 5, '&')),
            documents::too_much_text);

  // A start 11 seconds in the past exceeds the limit of 10 at once, so the test need not wait.
  const auto late =
      documents::propose({DraftPage{1, "Genesis\n", false}},
                         std::chrono::steady_clock::now() - std::chrono::seconds(11));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), documents::too_long);
  // Empty lines are not timed.
  EXPECT_TRUE(
      documents::propose({DraftPage{1, "\n \n", false}},
                         std::chrono::steady_clock::now() - std::chrono::seconds(11)));
}

TEST(DraftJson, ReadsObjectsAndArraysOfTheFourFields) {
  const Draft row{3, "GEN 1:1", "<p>x</p>", true};
  // Compares the written text, not the parsed value, because the order of the keys is part of what
  // is promised.
  EXPECT_EQ(documents::to_json(row).dump(),
            R"({"page":3,"reference":"GEN 1:1","html":"<p>x</p>","doubtful":true})");
  struct Case {
    Json value;
    std::string expected;  // the failure, or "" for `row`
  };
  Json repeated = Json::object();
  const std::vector<Case> cases = {
      {documents::to_json(row), ""},
      {Json::parse(R"({"doubtful":true,"html":"<p>x</p>","page":3,"reference":"GEN 1:1",
                       "other":1})"),
       ""},
      {Json::parse(R"([3,"GEN 1:1","<p>x</p>",true])"), ""},
      {Json::parse(R"({"page":3,"reference":"GEN 1:1","html":"<p>x</p>"})"),
       "missing field `doubtful`"},
      {Json::parse(R"([3,"GEN 1:1","<p>x</p>"])"),
       "invalid length 3, expected struct Draft with 4 elements"},
      {Json("row"), "invalid type: string \"row\", expected struct Draft"},
      {Json::parse(R"({"page":-1,"reference":"","html":"","doubtful":false})"),
       "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& one : cases) {
    const auto read = documents::draft_from_json(one.value);
    // ASSERT ends the test at the first wrong outcome, because the next line reads the value or
    // the error, and only one of them exists.
    if (one.expected.empty()) {
      ASSERT_TRUE(read) << one.value.dump() << ": " << read.error().text();
      EXPECT_EQ(*read, row);
    } else {
      ASSERT_FALSE(read) << one.value.dump();
      EXPECT_EQ(read.error().text(), one.expected) << one.value.dump();
    }
  }
  // An object is refused even when empty; it is not taken for an empty list of rows.
  const auto not_rows = documents::drafts_from_json(Json::object());
  ASSERT_FALSE(not_rows);
  EXPECT_EQ(not_rows.error().text(), "invalid type: map, expected a sequence");
}

// Adds nothing to the base fixture. The plain name `Draft` is already taken in this namespace by
// the using declaration above.
class Draft_ : public documents::testing::Folders {};

TEST_F(Draft_, ReadsTheStoredPagesOfOneDocument) {
  auto index = documents::Index::open(data_).value();
  // The pages are handed over in the order 2, 1, and the entries must still come out by page
  // number. Both pages repeat the heading "Genesis 1", as a running header would; verse 2 is
  // expected without doubt, so repeating the current chapter must not start the count again at
  // verse 1.
  ASSERT_TRUE(documents::store(index.connection(), "/doc.txt", "1:1s", "Ready",
                               {{2, "Genesis 1\n2 And the earth\n", false},
                                {1, "Genesis 1\n1 In the beginning\n", false}}));
  EXPECT_EQ(index.draft("/doc.txt").value(),
            (std::vector<Draft>{{1, "GEN 1:1", "<p>In the beginning</p>", false},
                                {2, "GEN 1:2", "<p>And the earth</p>", false}}));
  // An unknown path answers an empty list, not a failure.
  EXPECT_EQ(index.draft("/unknown.txt").value(), std::vector<Draft>{});
}

}  // namespace
