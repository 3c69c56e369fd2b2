/*
 * Checks the verse tables and the key lists built from them. Published totals are kept as text,
 * parsed into rows and compared in order with totals summed from books(). A book's total can be
 * right while its chapters are wrong, so further tests pin single chapter counts, the slot total
 * of each index, the first and last keys and the two error texts.
 */
#include "verse_keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace orvane_sword::verse_keys {
namespace {

// The published chapters/verses of every book, as "Name chapters/verses"
// separated by "; ".
constexpr std::string_view kjv_ot =
    "Genesis 50/1533; Exodus 40/1213; Leviticus 27/859; Numbers 36/1288; Deuteronomy "
    "34/959; Joshua 24/658; Judges 21/618; Ruth 4/85; I Samuel 31/810; II Samuel 24/695; "
    "I "
    "Kings 22/816; II Kings 25/719; I Chronicles 29/942; II Chronicles 36/822; Ezra "
    "10/280; "
    "Nehemiah 13/406; Esther 10/167; Job 42/1070; Psalms 150/2461; Proverbs 31/915; "
    "Ecclesiastes 12/222; Song of Solomon 8/117; Isaiah 66/1292; Jeremiah 52/1364; "
    "Lamentations 5/154; Ezekiel 48/1273; Daniel 12/357; Hosea 14/197; Joel 3/73; Amos "
    "9/146; Obadiah 1/21; Jonah 4/48; Micah 7/105; Nahum 3/47; Habakkuk 3/56; Zephaniah "
    "3/53; Haggai 2/38; Zechariah 14/211; Malachi 4/55";
// Also the starting point for the LXX New Testament, which the first test derives from it by
// changing four totals, so an edit here affects both comparisons.
constexpr std::string_view kjv_nt =
    "Matthew 28/1071; Mark 16/678; Luke 24/1151; John 21/879; Acts 28/1007; Romans "
    "16/433; "
    "I Corinthians 16/437; II Corinthians 13/257; Galatians 6/149; Ephesians 6/155; "
    "Philippians 4/104; Colossians 4/95; I Thessalonians 5/89; II Thessalonians 3/47; I "
    "Timothy 6/113; II Timothy 4/83; Titus 3/46; Philemon 1/25; Hebrews 13/303; James "
    "5/108; I Peter 5/105; II Peter 3/61; I John 5/105; II John 1/13; III John 1/14; "
    "Jude "
    "1/25; Revelation of John 22/404";
constexpr std::string_view lxx_ot =
    "Genesis 50/1539; Exodus 40/1190; Leviticus 27/876; Numbers 36/1305; Deuteronomy "
    "34/965; Joshua 24/676; Judges 21/620; Ruth 4/85; I Samuel 31/814; II Samuel 24/699; "
    "I "
    "Kings 22/915; II Kings 25/726; I Chronicles 29/958; II Chronicles 36/837; I Esdras "
    "9/448; Ezra 10/280; Nehemiah 13/412; Esther 16/309; Judith 16/340; Tobit 14/250; I "
    "Maccabees 16/925; II Maccabees 15/556; III Maccabees 7/228; IV Maccabees 18/485; "
    "Psalms 151/2574; Prayer of Manasses 1/15; Proverbs 31/1028; Ecclesiastes 12/224; "
    "Song "
    "of Solomon 8/120; Job 42/1096; Wisdom 19/442; Sirach 51/1436; Psalms of Solomon "
    "18/338; Hosea 14/202; Amos 9/147; Micah 7/106; Joel 4/94; Obadiah 1/21; Jonah 4/49; "
    "Nahum 3/48; Habakkuk 3/56; Zephaniah 3/54; Haggai 2/39; Zechariah 14/216; Malachi "
    "4/61; Isaiah 66/1295; Jeremiah 52/1557; Baruch 5/141; Lamentations 5/154; Epistle "
    "of "
    "Jeremiah 1/73; Ezekiel 48/1281; Prayer of Azariah 1/68; Susanna 1/64; Daniel "
    "12/428; "
    "Bel and the Dragon 1/42; I Enoch 108/1080; Odes 14/643";
// The order matters as much as the numbers: this numbering puts Isaiah straight after II Kings and
// ends with Nehemiah, and the comparison goes row by row.
constexpr std::string_view leningrad_ot =
    "Genesis 50/1533; Exodus 40/1213; Leviticus 27/859; Numbers 36/1289; Deuteronomy "
    "34/959; Joshua 24/658; Judges 21/618; I Samuel 31/811; II Samuel 24/695; I Kings "
    "22/817; II Kings 25/719; Isaiah 66/1291; Jeremiah 52/1364; Ezekiel 48/1273; Hosea "
    "14/197; Joel 4/73; Amos 9/146; Obadiah 1/21; Jonah 4/48; Micah 7/105; Nahum 3/47; "
    "Habakkuk 3/56; Zephaniah 3/53; Haggai 2/38; Zechariah 14/211; Malachi 3/55; I "
    "Chronicles 29/943; II Chronicles 36/822; Psalms 150/2527; Job 42/1070; Proverbs "
    "31/915; Ruth 4/85; Song of Solomon 8/117; Ecclesiastes 12/222; Lamentations 5/154; "
    "Esther 10/167; Daniel 12/357; Ezra 10/280; Nehemiah 13/405";

// The defaulted comparison covers all three fields, so comparing two vectors of these also checks
// book names and book order.
struct Total {
  std::string name;
  std::size_t chapters;
  std::size_t verses;
  bool operator==(const Total&) const = default;
};

// Splits each item at its last space and the slash after it, because names may hold spaces: "II
// Samuel 24/695" gives "II Samuel", 24 and 695.
std::vector<Total> parse_totals(std::string_view list) {
  std::vector<Total> totals;
  while (!list.empty()) {
    // The last item has no separator after it; find then returns npos, and the minimum turns that
    // into the end of the list.
    const std::size_t end = std::min(list.find("; "), list.size());
    const std::string_view item = list.substr(0, end);
    const std::size_t space = item.rfind(' ');
    const std::size_t slash = item.find('/', space);
    totals.push_back({std::string(item.substr(0, space)),
                      std::stoul(std::string(item.substr(space + 1, slash - space - 1))),
                      std::stoul(std::string(item.substr(slash + 1)))});
    // After the last item `end + 2` lies past the end, and remove_prefix must not be given more
    // than the size. The minimum empties the list, which ends the loop.
    list.remove_prefix(std::min(end + 2, list.size()));
  }
  return totals;
}

// Reduces the table to the same rows parse_totals makes. The size_t seed sets the type of the sum,
// so it is not held to the 16 bits of a single count.
std::vector<Total> table_totals(Numbering numbering, bool new_testament) {
  std::vector<Total> totals;
  for (const Book& book : books(numbering)) {
    if (book.new_testament != new_testament) continue;
    totals.push_back({std::string(book.name), book.verses_per_chapter.size(),
                      std::accumulate(book.verses_per_chapter.begin(),
                                      book.verses_per_chapter.end(), std::size_t{0})});
  }
  return totals;
}

TEST(VerseKeys, TablesAgreeWithEveryPublishedBookTotal) {
  // LXX's New Testament is KJV's except four books.
  std::vector<Total> lxx_nt = parse_totals(kjv_nt);
  for (Total& total : lxx_nt) {
    // Against the KJV list these add 1 verse to John, 3 to Romans, 1 to III John and 2 to
    // Revelation of John, 7 in all.
    if (total.name == "John") total.verses = 880;
    if (total.name == "Romans") total.verses = 436;
    if (total.name == "III John") total.verses = 15;
    if (total.name == "Revelation of John") total.verses = 406;
  }
  EXPECT_EQ(table_totals(Numbering::Kjv, false), parse_totals(kjv_ot));
  EXPECT_EQ(table_totals(Numbering::Kjv, true), parse_totals(kjv_nt));
  EXPECT_EQ(table_totals(Numbering::Lxx, false), parse_totals(lxx_ot));
  EXPECT_EQ(table_totals(Numbering::Lxx, true), lxx_nt);
  EXPECT_EQ(table_totals(Numbering::Leningrad, false), parse_totals(leningrad_ot));
  EXPECT_TRUE(table_totals(Numbering::Leningrad, true).empty());
  // Counting the parsed rows guards the lists themselves: a book missing from both the list and
  // the table would still compare equal above.
  EXPECT_EQ(parse_totals(kjv_ot).size(), 39u);
  EXPECT_EQ(parse_totals(lxx_ot).size(), 57u);
}

// Copies a run of chapter counts; `first` is zero-based, so chapter 119 is index 118. A `count` of
// 0 means the book's full length and therefore goes with `first` 0. An unknown name gives an empty
// vector, which fails the comparison.
std::vector<std::uint16_t> chapters(Numbering numbering, std::string_view name,
                                    std::size_t first = 0, std::size_t count = 0) {
  for (const Book& book : books(numbering)) {
    if (book.name != name) continue;
    const auto all = book.verses_per_chapter;
    const std::size_t n = count == 0 ? all.size() : count;
    return std::vector<std::uint16_t>(all.begin() + first, all.begin() + first + n);
  }
  return {};
}

TEST(VerseKeys, TellingChapterCounts) {
  using V = std::vector<std::uint16_t>;
  EXPECT_EQ(chapters(Numbering::Kjv, "Genesis", 0, 10),
            (V{31, 25, 24, 26, 32, 22, 24, 22, 29, 32}));
  EXPECT_EQ(chapters(Numbering::Kjv, "Genesis", 48, 2), (V{33, 26}));
  EXPECT_EQ(chapters(Numbering::Kjv, "Psalms", 118, 1), (V{176}));
  // KJV and Leningrad both reach 55 verses here, 14 + 17 + 18 + 6 and 14 + 17 + 24, with the
  // chapters divided differently. LXX has the 24 and the 6, making 61.
  EXPECT_EQ(chapters(Numbering::Kjv, "Malachi"), (V{14, 17, 18, 6}));
  EXPECT_EQ(chapters(Numbering::Leningrad, "Malachi"), (V{14, 17, 24}));
  EXPECT_EQ(chapters(Numbering::Lxx, "Malachi"), (V{14, 17, 24, 6}));
  EXPECT_EQ(chapters(Numbering::Kjv, "Joel"), (V{20, 32, 21}));
  // KJV's second chapter of 32 verses is split here into 27 and 5, so both numberings total 73.
  EXPECT_EQ(chapters(Numbering::Leningrad, "Joel"), (V{20, 27, 5, 21}));
  EXPECT_EQ(chapters(Numbering::Kjv, "Psalms", 0, 10),
            (V{6, 12, 8, 8, 12, 10, 17, 9, 20, 18}));
  EXPECT_EQ(chapters(Numbering::Leningrad, "Psalms", 0, 10),
            (V{6, 12, 9, 9, 13, 11, 18, 10, 21, 18}));
  EXPECT_EQ(chapters(Numbering::Lxx, "Psalms", 0, 10),
            (V{6, 13, 9, 9, 13, 11, 18, 10, 40, 8}));
  EXPECT_EQ(chapters(Numbering::Kjv, "Daniel"),
            (V{21, 49, 30, 37, 31, 28, 28, 27, 27, 21, 45, 13}));
}

TEST(VerseKeys, SlotTotalsPerIndex) {
  struct Row {
    std::string_view numbering;
    std::string_view testament;
    std::size_t slots;
  };
  // A total is 2 headings plus one slot per book, per chapter and per verse: for KJV "ot", 2 + 39
  // + 929 + 23145 = 24115. LXX "nt" exceeds KJV "nt" by the 7 extra verses. The upper-case and
  // empty names cover the lower-casing and the default.
  const std::vector<Row> rows{
      {"kjv", "ot", 24115},       {"kjv", "nt", 8246},    {"KJV", "ot", 24115},
      {"", "ot", 24115},          {"lxx", "ot", 32941},   {"LXX", "nt", 8253},
      {"leningrad", "ot", 24183}, {"Leningrad", "nt", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.numbering, row.testament));
    const auto keys = references(row.numbering, row.testament);
    // Asserting stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(keys) << keys.error().text();
    EXPECT_EQ(keys->size(), row.slots);
  }
}

TEST(VerseKeys, KeysInIndexOrder) {
  using Keys = std::vector<std::string>;
  const auto ot = references("KJV", "ot");
  ASSERT_TRUE(ot);
  EXPECT_EQ(Keys(ot->begin(), ot->begin() + 5),
            (Keys{"__heading__:ot:0", "__heading__:ot:1", "Genesis 0:0", "Genesis 1:0",
                  "Genesis 1:1"}));
  // The last key ties the end of the list to the table, where KJV's Malachi has four chapters and
  // the fourth has 6 verses.
  EXPECT_EQ(ot->back(), "Malachi 4:6");
  const auto nt = references("kjv", "nt");
  ASSERT_TRUE(nt);
  EXPECT_EQ(Keys(nt->begin(), nt->begin() + 5),
            (Keys{"__heading__:nt:0", "__heading__:nt:1", "Matthew 0:0", "Matthew 1:0",
                  "Matthew 1:1"}));
  EXPECT_EQ(nt->back(), "Revelation of John 22:21");
  const auto leningrad = references("leningrad", "nt");
  ASSERT_TRUE(leningrad);
  // A testament the numbering has no books for is a success with just the headings, not an error.
  EXPECT_EQ(*leningrad, (Keys{"__heading__:nt:0", "__heading__:nt:1"}));
}

TEST(VerseKeys, RefusesOtherNumberingsAndTestaments) {
  const auto nrsv = references("NRSV", "ot");
  ASSERT_FALSE(nrsv);
  // The message carries the lower-cased name, not the caller's spelling.
  EXPECT_EQ(nrsv.error().text(), "unsupported versification: nrsv");
  // The numbering is checked first, so it has to be a valid one here for the testament's error to
  // appear. The testament is matched exactly and quoted as given.
  const auto upper = references("kjv", "OT");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().text(), "unknown testament: OT");
}

}  // namespace
}  // namespace orvane_sword::verse_keys
