/*
 * Checks reading and applying ranges, mostly through tables of range texts with the entries or the
 * error message each must give. Every row is parsed against the same current reference and traced
 * by its text, so a failure names the row. Expected runs of books are built from the engine's own
 * book table, with fixed counts beside them as an independent check.
 */
#include "search/range.h"

#include <gtest/gtest.h>

#include "reference/books.h"

namespace search {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeEntry, outside the unnamed one. Without it a failed comparison would print raw bytes.
void PrintTo(const RangeEntry& entry, std::ostream* out) {
  *out << "(" << entry.book << ", " << entry.first_chapter << ", " << entry.last_chapter
       << ")";
}

namespace {

// Only the book and chapter matter to the presets: "Current chapter" gives JHN 3 to 3, and verse
// 16 leaves no trace.
const reference::VerseRef john_3_16 = reference::VerseRef::make("JHN", 3, 16);

// Built separately because the matching helper in range.cpp is hidden in an unnamed namespace.
RangeEntry whole(std::string_view code) {
  return RangeEntry{std::string(code), 0, last_chapter};
}

// Whole-book entries for the books `first` to `last` in book order.
std::vector<RangeEntry> books_from(std::string_view first, std::string_view last) {
  std::vector<RangeEntry> entries;
  // Both codes must be in the book table, since the positions are dereferenced unchecked.
  const auto from = *reference::position(first);
  const auto to = *reference::position(last);
  // The last book is included: GEN to DEU gives five entries.
  for (auto at = from; at <= to; ++at)
    entries.push_back(whole(reference::books()[at].code));
  return entries;
}

TEST(Range, Presets) {
  struct Row {
    std::string text;
    std::vector<RangeEntry> entries;
  };
  // The second row ends in a no-break space, so trimming has to reach beyond ASCII white space.
  const Row rows[] = {
      {"Whole Bible", {}},
      {" \tWhole Bible\u00a0 ", {}},
      {"One book", {whole("JHN")}},
      {"Current chapter", {{"JHN", 3, 3}}},
      {"Torah", books_from("GEN", "DEU")},
      {"Tanakh", books_from("GEN", "MAL")},
      {"Wisdom", {whole("JOB"), whole("PSA"), whole("PRO"), whole("ECC"), whole("SNG")}},
      {"Foretelling", {whole("REV")}},
      {"Apostolic Writings", books_from("MAT", "REV")},
      {"Pre-Canonical Scriptures", books_from("TOB", "JUB")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto range = Range::parse(row.text, john_3_16);
    // An assertion rather than an expectation, because the next line dereferences the result.
    ASSERT_TRUE(range) << range.error().text();
    EXPECT_EQ(range->entries, row.entries);
  }
  // A book absent from the table would be absent from both sides of the comparisons above; the
  // literal counts catch that.
  EXPECT_EQ(Range::parse("Tanakh", john_3_16)->entries.size(), 39u);
  EXPECT_EQ(Range::parse("Apostolic Writings", john_3_16)->entries.size(), 27u);
  EXPECT_EQ(Range::parse("Pre-Canonical Scriptures", john_3_16)->entries.size(), 26u);
}

TEST(Range, CustomRanges) {
  struct Row {
    std::string text;
    std::vector<RangeEntry> entries;
  };
  // Besides the three dash forms, the rows pin edge cases: equal ends are a valid span, "Matt 50"
  // passes although Matthew has 28 chapters, 4294967295 is the highest end, and "Gen, Gen 1" keeps
  // both entries unmerged.
  const Row rows[] = {
      {"Gen–Deut", books_from("GEN", "DEU")},
      {"Gen—Deut", books_from("GEN", "DEU")},
      {"Gen-Deut", books_from("GEN", "DEU")},
      {"Genesis - Deuteronomy", books_from("GEN", "DEU")},
      {"Gen-Gen", {whole("GEN")}},
      {"Matt 5–7", {{"MAT", 5, 7}}},
      {"Matt 5", {{"MAT", 5, 5}}},
      {"Matt 5-+7", {{"MAT", 5, 7}}},
      {"Matt 5-5", {{"MAT", 5, 5}}},
      {"Matt 50", {{"MAT", 50, 50}}},
      {"Ps 1-4294967295", {{"PSA", 1, last_chapter}}},
      {"Gen, Matt 5–7; Rev", {whole("GEN"), {"MAT", 5, 7}, whole("REV")}},
      {"Gen, Gen 1", {whole("GEN"), {"GEN", 1, 1}}},
      {"song of songs", {whole("SNG")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto range = Range::parse(row.text, john_3_16);
    ASSERT_TRUE(range) << range.error().text();
    EXPECT_EQ(range->entries, row.entries);
  }
}

TEST(Range, Refusals) {
  // The messages are spelled out here instead of shared with the code, so a change of wording
  // fails the test.
  const std::string enter =
      "Invalid custom range: enter books or chapters, for example Gen–Deut, Matt 5–7";
  const std::string chapters = "Custom ranges use whole chapters; use Matt 5–7";
  struct Row {
    std::string text;
    std::string error;
  };
  // "Torah, Gospels" fails on Torah, not Gospels, because a preset counts only as the whole text.
  // "Gen, Matt 7-5, Rev" shows that one bad piece in the middle refuses the good ones around it.
  const Row rows[] = {
      {"", enter},
      {"  \t ", enter},
      {"Gen,", enter},
      {",Gen", enter},
      {"Gen,,Rev", enter},
      {"whole bible", "Invalid custom range: whole bible"},
      {"Deut-Gen", "Invalid custom range: books are reversed"},
      {"Matt 7-5", "Invalid custom range: chapters are reversed"},
      {"Matt 5-", "Invalid end chapter: Matt 5-"},
      {"Matt 5-+", "Invalid end chapter: Matt 5-+"},
      {"Matt 5-4294967296", "Invalid end chapter: Matt 5-4294967296"},
      {"Matt 5-7-9", "Invalid custom range: Matt 5-7-9"},
      {"Matt 5–7–9", "Invalid custom range: Matt 5-7-9"},
      {"Matt 5:3", chapters},
      {"Matt 5:3-7", chapters},
      {"Matt 0", "Invalid custom range: Matt 0"},
      {"Gen 1-Exod", "Invalid end chapter: Gen 1-Exod"},
      {"Gospels", "Invalid custom range: Gospels"},
      {"Torah, Gospels", "Invalid custom range: Torah"},
      {"Gen, Matt 7-5, Rev", "Invalid custom range: chapters are reversed"},
      {"Gen\xff", "Invalid custom range: Gen\uFFFD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto range = Range::parse(row.text, john_3_16);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().text(), row.error);
  }
}

TEST(Range, Keeps) {
  const Range none;
  // With no entries even a record without a book is kept; the last check below shows the same
  // record dropped once a limit exists.
  EXPECT_TRUE(none.keeps("", 0));
  EXPECT_TRUE(none.keeps("GEN", 1));
  // One bounded span and one whole book: 5 and 7 test the included ends, 4 and 8 their outer
  // neighbours, and REV 0 the zero at which a whole book starts.
  const Range some{{{"MAT", 5, 7}, whole("REV")}};
  EXPECT_TRUE(some.keeps("MAT", 5));
  EXPECT_TRUE(some.keeps("MAT", 7));
  EXPECT_FALSE(some.keeps("MAT", 8));
  EXPECT_FALSE(some.keeps("MAT", 4));
  EXPECT_TRUE(some.keeps("REV", 0));
  // Book codes are compared byte for byte, so lower case does not match.
  EXPECT_FALSE(some.keeps("rev", 1));
  EXPECT_FALSE(some.keeps("", 0));
}

}  // namespace
}  // namespace search
