/*
 * Exercises aligned_chapter against the small library shared by the study tests. The fixture's
 * align turns module ids into keys, makes the call and hands the rows to summary, which folds the
 * nested JSON into one short text line per row, so a whole comparison can be checked as a list of
 * strings. Keys are file paths in a temporary folder, so they are mapped back to ids before the
 * lines are compared. One test pins the complete JSON of a row, and the last one pins the failure
 * sentences and which of them wins.
 */
#include "study/aligned_chapter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "study/testing_internal.h"

namespace study {
namespace {

using testing::ref;

class AlignedChapter : public testing::StudyLibrary {
 protected:
  // Searches keys_ backwards, from key to id. An unknown key comes back as it is, so it shows up
  // in the compared line instead of stopping the test.
  static std::string id_of(const std::string& key) {
    for (const auto& [id, k] : keys_) {
      if (k == key) return id;
    }
    return key;
  }

  static std::string verse_text(const Json& r) {
    return fmt::format("{} {}:{}", r["book"].get<std::string>(), r["chapter"].get<int>(),
                       r["verse"].get<int>());
  }

  // One line per row: "anchor (origin): cell | cell…", a cell listing its
  // verses (a range as "1-2"), or "-" with the missing-passage message.
  static std::vector<std::string> summary(const Json& rows) {
    std::vector<std::string> lines;
    for (const Json& row : rows) {
      std::string line = fmt::format("{} ({}):", verse_text(row["reference"]),
                                     id_of(row["origin"].get<std::string>()));
      for (const Json& cell : row["columns"]) {
        line += " " + id_of(cell["key"].get<std::string>()) + "=";
        // The message is tested here rather than printed, since it must agree with the verses: the
        // sentence for an empty cell, null for any other.
        if (cell["verses"].empty()) {
          EXPECT_EQ(cell["message"], "This passage does not exist in this Bible.");
          line += "-";
        } else {
          EXPECT_TRUE(cell["message"].is_null());
        }
        for (const Json& v : cell["verses"]) {
          line += "[" + verse_text(v["reference"]);
          // A single verse has end_verse equal to its own number and prints as "[GEN 1:3]";
          // plain's first row starts at 1 and ends at 2, so it prints as "[GEN 1:1-2]".
          if (v["end_verse"] != v["reference"]["verse"]) {
            line += fmt::format("-{}", v["end_verse"].get<int>());
          }
          line += "]";
        }
      }
      lines.push_back(line);
    }
    return lines;
  }

  // A failed call is reported with its error text and then gives an empty list, so the caller's
  // comparison fails too instead of reading a missing value.
  static std::vector<std::string> align(const std::string& base,
                                        const reference::VerseRef& reference,
                                        const std::vector<std::string>& ids) {
    std::vector<std::string> keys;
    for (const std::string& id : ids) keys.push_back(key(id));
    const Result<Json> rows = aligned_chapter(library(), key(base), reference, keys);
    EXPECT_TRUE(rows) << rows.error().text();
    return rows ? summary(*rows) : std::vector<std::string>{};
  }
};

using Lines = std::vector<std::string>;

TEST_F(AlignedChapter, RowsAcrossNumberings) {
  struct Row {
    std::string name;
    std::string base;
    reference::VerseRef reference;
    std::vector<std::string> ids;
    Lines lines;
  };
  // The expected lines follow from the verses in study_modules. For "short", whose Genesis 1 ends
  // at verse 2, eng's 1:3 has no place, so its row has origin eng and an empty short column. With
  // "org" given twice, asking for MAL 3:19 still lists 3:18 to 3:20, as only book and chapter
  // select the rows.
  const std::vector<Row> rows = {
      {"same numbering, a row spanning two verses listed under both",
       "eng",
       ref("GEN", 1, 1),
       {"eng", "plain"},
       {"GEN 1:1 (eng): eng=[GEN 1:1] plain=[GEN 1:1-2]",
        "GEN 1:2 (eng): eng=[GEN 1:2] plain=[GEN 1:1-2]",
        "GEN 1:3 (eng): eng=[GEN 1:3] plain=[GEN 1:3]"}},
      {"Mal 4:1 is 3:19 of the original numbering; its other verses add no rows",
       "eng",
       ref("MAL", 4, 1),
       {"eng", "org"},
       {"MAL 4:1 (eng): eng=[MAL 4:1] org=[MAL 3:19]",
        "MAL 4:2 (eng): eng=[MAL 4:2] org=[MAL 3:20]"}},
      {"the base is not a column: rows only where a column has a verse",
       "eng",
       ref("MAL", 4, 1),
       {"org", "plain"},
       {"MAL 4:1 (eng): org=[MAL 3:19] plain=-",
        "MAL 4:2 (eng): org=[MAL 3:20] plain=-"}},
      {"a base without the chapter carries the request's reference",
       "plain",
       ref("MAL", 4, 1),
       {"plain", "eng"},
       {"MAL 4:1 (plain): plain=- eng=[MAL 4:1]",
        "MAL 4:2 (plain): plain=- eng=[MAL 4:2]"}},
      {"a verse the base numbering lacks forms its own row",
       "short",
       ref("GEN", 1, 1),
       {"short", "eng"},
       {"GEN 1:1 (short): short=[GEN 1:1] eng=[GEN 1:1]",
        "GEN 1:2 (short): short=[GEN 1:2] eng=[GEN 1:2]",
        "GEN 1:3 (eng): short=- eng=[GEN 1:3]"}},
      {"a key given twice gives two identical columns",
       "org",
       ref("MAL", 3, 19),
       {"org", "org"},
       {"MAL 3:18 (org): org=[MAL 3:18] org=[MAL 3:18]",
        "MAL 3:19 (org): org=[MAL 3:19] org=[MAL 3:19]",
        "MAL 3:20 (org): org=[MAL 3:20] org=[MAL 3:20]"}},
      {"a commentary as base is read like a Bible: no verses, so the reference is "
       "carried",
       "notes",
       ref("GEN", 1, 2),
       {"eng", "org"},
       {"GEN 1:1 (notes): eng=[GEN 1:1] org=[GEN 1:1]",
        "GEN 1:2 (notes): eng=[GEN 1:2] org=-", "GEN 1:3 (notes): eng=[GEN 1:3] org=-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(align(row.base, row.reference, row.ids), row.lines);
  }
}

TEST_F(AlignedChapter, TheRowForm) {
  const std::vector<std::string> keys = {key("eng"), key("org")};
  const Json rows =
      aligned_chapter(library(), key("eng"), ref("MAL", 4, 1), keys).value();
  // Verse 4:1 of eng and 3:19 of org share the row, yet each cell keeps the reference of its own
  // Bible's numbering.
  EXPECT_EQ(rows[0], testing::expected_json(R"(
    {"columns":[
       {"key":"$eng","message":null,"title":"English Bible","verses":[
         {"reference":{"book":"MAL","chapter":4,"verse":1,"part":""},"end_verse":1,
          "markup":"For, behold, the day cometh","paragraph":false,"notes":[],"headings":[]}]},
       {"key":"$org","message":null,"title":"Original Bible","verses":[
         {"reference":{"book":"MAL","chapter":3,"verse":19,"part":""},"end_verse":19,
          "markup":"Org three nineteen","paragraph":false,"notes":[],"headings":[]}]}],
     "origin":"$eng",
     "reference":{"book":"MAL","chapter":4,"verse":1,"part":""}})",
                                            keys_));
}

TEST_F(AlignedChapter, Failures) {
  // Nothing is written to this path, so it serves as the key of a module that is not there.
  const std::string gone = folder_ / "modules" / "bibles" / "gone.bible";
  struct Row {
    std::string base;
    std::vector<std::string> keys;
    std::string error;
  };
  // Several rows hold two faults, to pin which is told first. With gone as base and one or seven
  // keys, the count wins over the missing module; with names ahead of gone, the wrong kind wins
  // because the keys are checked in turn.
  const std::vector<Row> rows = {
      {gone, {key("eng")}, "Choose two to six Bibles"},
      {gone, std::vector<std::string>(7, key("eng")), "Choose two to six Bibles"},
      {gone, {key("eng"), key("org")}, "This module is no longer installed"},
      {key("eng"), {key("eng"), gone}, "This module is no longer installed"},
      {key("eng"), {key("eng"), key("notes")}, "Comparison requires Bibles"},
      {key("eng"), {key("names"), gone}, "Comparison requires Bibles"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error + " " + std::to_string(row.keys.size()));
    const Result<Json> answer =
        aligned_chapter(library(), row.base, ref("GEN", 1, 1), row.keys);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), row.error);
  }
}

}  // namespace
}  // namespace study
