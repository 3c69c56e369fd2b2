/*
 * Checks that a set of Jubilees topics, each a title with an RTF text, becomes a Bible module of
 * 50 chapters. chapters() makes a complete set, a test swaps or appends topics, and outcome()
 * sorts them by title, runs jubilees() and gives back "success" or the error's text, so one string
 * comparison covers both. The footnote test calls mark_topic_fields() directly, then follows notes
 * through the whole conversion. The last test goes through a database file and import(), whose
 * second argument decides whether the topics are read as a Bible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import/esword_internal.h"
#include "import/jubilees_internal.h"
#include "import/outside_testing_internal.h"

namespace import {
namespace {

// Takes the largest value that still fits, over and over, so the table must stay in falling order
// with the subtractive pairs among the rest: 49 gives XL, leaves 9, gives IX, and so XLIX. Zero or
// less gives an empty string.
std::string roman(int n) {
  static const std::pair<int, const char*> digits[] = {{100, "C"}, {90, "XC"}, {50, "L"},
                                                       {40, "XL"}, {10, "X"},  {9, "IX"},
                                                       {5, "V"},   {4, "IV"},  {1, "I"}};
  std::string out;
  for (const auto& [value, letters] : digits) {
    while (n >= value) {
      out += letters;
      n -= value;
    }
  }
  return out;
}

// The leading number is the chapter plus 11: chapter 1 is "12-Chapter 1" and chapter 50 is
// "61-Chapter 50". The expected messages below spell these titles out, so a change of the 11
// breaks them.
std::string title_of(int chapter) {
  return std::to_string(11 + chapter) + "-Chapter " + std::to_string(chapter);
}

// One topic per chapter: verse 1 headed by the chapter's numeral, verse 2
// printed as a number.
std::vector<Topic> chapters(int count) {
  std::vector<Topic> topics;
  for (int c = 1; c <= count; ++c) {
    const std::string numeral = roman(c);
    // The "p. 12" is a page mark inside verse 1. It must neither be read as verse 12 nor stay in
    // the text.
    topics.emplace_back(title_of(c), "{\\rtf1 (" + numeral + ". 1-2) " + numeral +
                                         ". In the first year p. 12 of it, 2 And then.}");
  }
  return topics;
}

// The topics in the order e-Sword's query gives them: by title as text.
std::vector<Topic> by_title(std::vector<Topic> topics) {
  std::ranges::sort(topics, {}, &Topic::first);
  return topics;
}

// Each call starts from an empty module, so a caller may pass the same `out` again without old
// verses or warnings piling up. `out` is filled on failure too, with whatever had been built by
// then.
std::string outcome(std::vector<Topic> topics, module::Module* out = nullptr) {
  module::Module module;
  const auto built = jubilees(module, by_title(std::move(topics)));
  if (out) *out = std::move(module);
  return built ? "success" : built.error().text();
}

TEST(Jubilees, BuildsOneBookOfFiftyChapters) {
  module::Module module;
  ASSERT_EQ(outcome(chapters(50), &module), "success");
  EXPECT_EQ(module.metadata.kind, "bible");
  EXPECT_EQ(module.books, (std::vector<module::Book>{{"JUB", "Jubilees"}}));
  // Two verses for each of 50 chapters. The check is an ASSERT because the lines after it index
  // into the list.
  ASSERT_EQ(module.verses.size(), 100u);
  // Topics in the order of their numbers, not their text order.
  EXPECT_EQ(module.verses[0].reference, reference::VerseRef::make("JUB", 1, 1));
  // The heading's "I. " and the page mark are gone, and the space before the "2" of the next verse
  // stays.
  EXPECT_EQ(module.verses[0].markup, "In the first year of it, ");
  EXPECT_EQ(module.verses[0].headings, std::vector<std::string>{"12-Chapter 1"});
  EXPECT_EQ(module.verses[1].reference, reference::VerseRef::make("JUB", 1, 2));
  EXPECT_EQ(module.verses[1].markup, "And then.");
  EXPECT_TRUE(module.verses[1].headings.empty());
  EXPECT_EQ(module.verses.back().reference, reference::VerseRef::make("JUB", 50, 2));
  EXPECT_TRUE(module.warnings.empty());

  // One chapter too few and one too many meet the same refusal, while an empty list fails earlier,
  // with a message of its own.
  EXPECT_EQ(outcome(chapters(49)), "Jubilees extraction must cover all 50 chapters");
  EXPECT_EQ(outcome(chapters(51)), "Jubilees extraction must cover all 50 chapters");
  EXPECT_EQ(outcome({}), "No chapter/verse ranges identified in Jubilees topics");
}

TEST(Jubilees, ReadsEachTopicsRangeAndVerses) {
  // The other 49 topics stay valid, so an outcome comes from the replaced one alone. The first two
  // cases share a body: "32" is taken as 23 in chapter 3 only, and the same slip in chapter 4 is
  // an error. A body that runs past the printed end, as in chapter 5, only warns, but one that
  // stops short fails.
  const struct {
    int chapter;  // the chapter whose topic is replaced
    std::string title;
    std::string text;
    std::string outcome;
    std::vector<std::string> warnings;
  } cases[] = {
      {3,
       title_of(3),
       "{\\rtf1 (III. 22-23) 22 And one. 32. And two.}",
       "success",
       {"Source verse warning: JUB 3:23 is printed as 32; original retained in topic "
        "14-Chapter 3"}},
      {4,
       title_of(4),
       "{\\rtf1 (IV. 22-23) 22 And one. 32. And two.}",
       "Missing numbered verse in 15-Chapter 4: found through 22, printed range ends at "
       "23",
       {}},
      {5,
       title_of(5),
       "{\\rtf1 (V. 1-1) V. One 2 And two 3 and three}",
       "success",
       {"Source heading warning: 16-Chapter 5 prints end verse 1; body continues through "
        "2"}},
      // A capital I among the verse digits reads as 1, as a small one does.
      {6, title_of(6), "{\\rtf1 (VI. I-2) VI. One 2 And two}", "success", {}},
      {7,
       title_of(7),
       "{\\rtf1 (VII. 1i-12) 11 And one 12 \\ldblquote And two}",
       "success",
       {}},
      {8,
       title_of(8),
       "{\\rtf1 (VIII. 5-6) no numbers here}",
       "Cannot identify scripture in topic 19-Chapter 8",
       {}},
      // A verse number before the heading that stands for verse 1.
      {9,
       title_of(9),
       "{\\rtf1 (IX. 1-2) 2 And two IX. one}",
       "Cannot identify scripture in topic 20-Chapter 9",
       {}},
      // A title below 12, or without a range, is no scripture.
      {10,
       "11-Introduction",
       "{\\rtf1 (X. 1-2) X. a 2 And b}",
       "Jubilees extraction must cover all 50 chapters",
       {}},
      {10,
       title_of(10),
       "{\\rtf1 no range}",
       "Jubilees extraction must cover all 50 chapters",
       {}},
  };
  for (const auto& c : cases) {
    std::vector<Topic> topics = chapters(50);
    // Chapters count from 1 and the list from 0. The title is replaced as well, which lets
    // "11-Introduction" take chapter 10's place and leave that chapter missing.
    topics[c.chapter - 1] = {c.title, c.text};
    module::Module module;
    EXPECT_EQ(outcome(topics, &module), c.outcome) << c.text;
    if (c.outcome == "success") {
      EXPECT_EQ(module.warnings, c.warnings) << c.text;
    }
  }
}

TEST(Jubilees, RepairsAndRefusesAcrossTopics) {
  // A topic that goes on with chapter 50 but prints chapter 4; it comes
  // after chapter 50's topic only in the order of the numbers: in text
  // order "100-" comes before "12-".
  module::Module module;
  // 51 topics are accepted here although chapters(51) is refused: what must come to 50 is the
  // chapters, not the topics. Chapter 50 ends at verse 2, so a topic that begins at verse 3
  // carries it on.
  std::vector<Topic> continued = chapters(50);
  continued.emplace_back("100-More", "{\\rtf1 (IV. 3-3) 3 And three}");
  ASSERT_EQ(outcome(continued, &module), "success");
  EXPECT_EQ(module.verses.back().reference, reference::VerseRef::make("JUB", 50, 3));
  EXPECT_EQ(module.warnings, std::vector<std::string>{
                                 "Source heading warning: 100-More prints chapter 4; "
                                 "continuous verse numbering places it in chapter 50"});

  // This topic begins again at verse 1 of chapter 1, so it continues nothing and collides with the
  // first topic. The error names both titles.
  std::vector<Topic> twice = chapters(50);
  twice.emplace_back("62-Again", "{\\rtf1 (I. 1-2) I. a 2 And b}");
  EXPECT_EQ(outcome(twice),
            "JUB 1:1 is given in both topic 12-Chapter 1 and topic 62-Again");
}

TEST(Jubilees, TurnsFootnoteFieldsIntoNotes) {
  // An "fn_" anchor is the reference in the text and an "fr_" anchor opens the note's body. The
  // four backslashes in the source are two in the RTF, which stand for one literal backslash.
  const std::string link3 =
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"fn_3\"}{\\fldrslt 3}}";
  const std::string body3 =
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"fr_3\"}{\\fldrslt 3}}";
  const std::string link9 =
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"fn_9\"}{\\fldrslt 9}}";
  EXPECT_EQ(mark_topic_fields("a " + link3 + " b"), "a [[fn:3]] b");
  // A field without a footnote anchor comes back unchanged.
  EXPECT_EQ(mark_topic_fields("{\\field{\\fldrslt x}} y"), "{\\field{\\fldrslt x}} y");
  // Beside four footnotes the source lost a verse number.
  const std::string link147 =
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"fn_147\"}{\\fldrslt 147}}";
  // The lost verse number 6 is put before the mark, and the stray period goes together with the
  // control word in front of it. For 148, which is not among the four, what follows the field
  // stays as it was.
  EXPECT_EQ(mark_topic_fields(link147 + "\\cf1 . And"), "6. [[fn:147]] And");
  const std::string link148 =
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"fn_148\"}{\\fldrslt 148}}";
  EXPECT_EQ(mark_topic_fields(link148 + "\\cf1 . And"), "[[fn:148]]\\cf1 . And");

  std::vector<Topic> topics = chapters(50);
  // Note 9 stands before the numeral, so it belongs to the heading, and note 3 lies inside verse
  // 1. After "Footnotes" the second "fn_3" opens no body; the text of note 3 starts only at
  // "fr_3".
  topics[0].second = "{\\rtf1 (I. 1-2) " + link9 + " I. In " + link3 +
                     " the year 2 And then.\\par Footnotes " + link3 + " not a body " +
                     body3 + " The body.}";
  module::Module module;
  ASSERT_EQ(outcome(topics, &module), "success");
  const module::Verse& first = module.verses[0];
  EXPECT_EQ(first.headings, std::vector<std::string>{
                                R"(12-Chapter 1<note marker="9" kind="footnote"/>)"});
  EXPECT_EQ(first.markup, R"(In <note marker="3" kind="footnote"/> the year )");
  // Notes come in the order of their marks, the heading's first. Note 9 has no body and gets a
  // placeholder text.
  EXPECT_EQ(first.notes, (std::vector<markup::Note>{
                             {"9", "footnote", "[Source footnote text is missing]"},
                             {"3", "footnote", "The body."}}));
  EXPECT_TRUE(module.warnings.empty());

  // Here the mark without a body stands in the verse itself, and a warning names its topic.
  // Chapter 1 still holds its own note 9 in this run and adds no warning.
  topics[1].second = "{\\rtf1 (II. 1-2) II. In " + link9 + " 2 And then.}";
  ASSERT_EQ(outcome(topics, &module), "success");
  EXPECT_EQ(module.warnings,
            std::vector<std::string>{"Source note warning: footnote 9 has no body in the "
                                     "supplied topics file (13-Chapter 2)"});
}

using JubileesFiles = testing::OutsideFiles;

TEST_F(JubileesFiles, AreReachedThroughTopicsReadAsABible) {
  // The titles and texts from chapters() hold no single quote, so they can be joined into the SQL
  // without escaping.
  std::string sql =
      "CREATE TABLE Details(Description); INSERT INTO Details VALUES ('The Book of "
      "Jubilees'); CREATE TABLE Topics(Title, Notes);";
  for (const auto& [title, notes] : chapters(50))
    sql += "INSERT INTO Topics VALUES ('" + title + "', '" + notes + "');";
  const auto path = database("jubilees.topx", sql.c_str());
  const auto topics = import(path);
  ASSERT_TRUE(topics) << topics.error().text();
  EXPECT_EQ(topics->metadata.kind, "topics");
  // The same file is read a second time, now as a Bible. The 50 topics are kept as entries beside
  // the 100 verses made from them.
  const auto bible = import(path, true);
  ASSERT_TRUE(bible) << bible.error().text();
  EXPECT_EQ(bible->metadata.kind, "bible");
  EXPECT_EQ(bible->metadata.title, "The Book of Jubilees");
  EXPECT_EQ(bible->verses.size(), 100u);
  EXPECT_EQ(bible->entries.size(), 50u);
}

}  // namespace
}  // namespace import
