/*
 * Puts questions to study() and compares the JSON or the error sentence it returns with exact
 * expectations. Most tests go through ask(), which supplies the fixture's library and cache
 * folder, and name modules by short names that key() turns into module keys. Two tests need a
 * library of different content and build their own in a fresh folder, which they scan before
 * asking and remove at the end.
 */
#include "study/actions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/writing.h"
#include "study/testing_internal.h"

namespace study {
namespace {

using testing::expected_json;
using testing::ref;

class StudyActions : public testing::StudyLibrary {
 protected:
  static Result<Json> ask(std::string_view action, const std::string& key,
                          const reference::VerseRef& reference, std::string_view query) {
    return study(library(), action, key, reference, query, cache());
  }
  // Expected texts write a module key as "$" and its short name, such as "$eng", because the real
  // keys depend on where the fixture put the modules.
  static Json expected(std::string text) { return expected_json(std::move(text), keys_); }
};

TEST_F(StudyActions, FailuresCarryTheirOwnContext) {
  struct Row {
    std::string action;
    std::string key;
    reference::VerseRef reference;
    std::string query;
    std::string error;
  };
  // Lies under the modules folder but belongs to no installed module, so it serves both as an
  // unknown module key and as an unknown numbering in the query.
  const std::string missing = folder_ / "modules" / "bibles" / "gone.bible";
  // The rows fix which failures carry "Study query failed". Action names are compared exactly, so
  // "Keys" is unknown and gets it. For "align" the point of failure decides: "[]" is a readable
  // list that is refused later and gets it, while "GEN", "\"x\"" and "[1,2]" fail during reading
  // and do not. For "commentary" and "related-topics" the module itself exists, and the missing
  // one is named by the query.
  const std::vector<Row> rows = {
      {"Keys", key("names"), {}, "", "Study query failed: Unknown study action"},
      {"word", key("names"), {}, "", "Study query failed: Unknown study action"},
      {"", key("names"), {}, "", "Study query failed: Unknown study action"},
      {"keys", missing, {}, "", "This module is no longer installed"},
      {"entry", key("names"), {}, "Nowhere", "Query returned no rows"},
      {"align", key("eng"), ref("GEN", 1, 1), "[]",
       "Study query failed: Choose two to six Bibles"},
      {"align", key("eng"), ref("GEN", 1, 1), "GEN",
       "parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; "
       "last read: 'G'"},
      {"align", key("eng"), ref("GEN", 1, 1), "\"x\"",
       "invalid type: string \"x\", expected a sequence"},
      {"align", key("eng"), ref("GEN", 1, 1), "[1,2]",
       "invalid type: integer `1`, expected a string"},
      {"align", key("eng"), ref("GEN", 1, 1),
       Json::array({key("eng"), key("notes")}).dump(),
       "Study query failed: Comparison requires Bibles"},
      {"words", "", {}, "h430", "Invalid Strong’s number"},
      {"occurrences", key("eng"), {}, "H43a", "Invalid Strong’s number"},
      {"compare", missing, ref("GEN", 1, 1), "", "This module is no longer installed"},
      {"resource", key("places"), {}, "nowhere", "Query returned no rows"},
      {"commentary", key("notes"), ref("GEN", 1, 1), missing,
       "This module is no longer installed"},
      {"related-topics", key("topics"), ref("GEN", 1, 1), missing,
       "This module is no longer installed"},
      {"harmony-passage", key("eng"), {}, "Nowhere 3", "Unknown book: Nowhere"},
      {"harmony-passage", missing, {}, "Matt 3", "This module is no longer installed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action + " " + row.query);
    const Result<Json> answer = ask(row.action, row.key, row.reference, row.query);
    // Prints the answer when an action succeeds against expectation, and stops before error() is
    // asked of a success.
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error().text(), row.error);
  }
}

TEST_F(StudyActions, KeysAndEntries) {
  // A default string_view has a null data pointer. Bound as SQL NULL it would make instr yield
  // NULL and match no row, so both forms of empty must find every key. The expected list starts
  // with "Zion" because the order follows sort_key, not the alphabet.
  for (const std::string_view everything : {std::string_view(""), std::string_view()}) {
    EXPECT_EQ(ask("keys", key("names"), {}, everything).value(),
              Json::parse(R"(["Zion","Abraham","abram","Babel"])"));
  }
  // The capitals of the query match both "Abraham" and "abram", so case is ignored on both sides.
  EXPECT_EQ(ask("keys", key("names"), {}, "ABR").value(),
            Json::parse(R"(["Abraham","abram"])"));
  EXPECT_EQ(ask("keys", key("names"), {}, "nothing like it").value(), Json::array());
  EXPECT_EQ(ask("entry", key("names"), {}, "Zion").value(), Json("Mount <b>Zion</b>"));
}

TEST_F(StudyActions, EntryMarkupIsCheckedAgain) {
  const auto folder = testing::fresh_folder("entry-checked");
  // Element 6 of the study modules is "names", the one with entries; a change in that list's order
  // would make the at() below throw.
  auto keys = testing::write_modules(folder, {testing::study_modules()[6]});
  // The row is changed directly in the finished module file, so only a check made while reading
  // can notice the element.
  testing::alter(keys.at("names"),
                 "UPDATE entries SET markup='<script/>' WHERE key='Babel'");
  library::Library own({folder});
  (void)own.scan();
  const auto answer =
      study(own, "entry", keys.at("names"), {}, "Babel", folder / "cache");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Unsafe markup element: script");
  std::filesystem::remove_all(folder);
}

TEST_F(StudyActions, CompareListsEveryBible) {
  // Malachi 4:1 of the English numbering is 3:19 in the original one; the
  // plain Bible shares the English numbering but lacks the verse.
  EXPECT_EQ(ask("compare", key("eng"), ref("MAL", 4, 1), "").value(), expected(R"([
    {"key":"$eng","message":null,"title":"English Bible","verses":[
      {"reference":{"book":"MAL","chapter":4,"verse":1,"part":""},"end_verse":1,
       "markup":"For, behold, the day cometh","paragraph":false,"notes":[],"headings":[]}]},
    {"key":"$org","message":null,"title":"Original Bible","verses":[
      {"reference":{"book":"MAL","chapter":3,"verse":19,"part":""},"end_verse":19,
       "markup":"Org three nineteen","paragraph":false,"notes":[],"headings":[]}]},
    {"key":"$plain","message":"This passage does not exist in this Bible.",
     "title":"Plain Bible","verses":[]},
    {"key":"$short","message":"This passage does not exist in this Bible.",
     "title":"Short Bible","verses":[]}])"));

  // A row spanning verses 1-2 answers for verse 2, once.
  const Json plain = ask("compare", key("eng"), ref("GEN", 1, 2), "").value()[2];
  // Bibles are listed as eng, org, plain, short, so index 2 is the plain one; this check guards
  // the later ones against a changed order.
  EXPECT_EQ(plain["key"], key("plain"));
  ASSERT_EQ(plain["verses"].size(), 1u);
  EXPECT_EQ(plain["verses"][0]["end_verse"], 2);
}

TEST_F(StudyActions, ResourceAnswersItsRecord) {
  EXPECT_EQ(ask("resource", key("places"), {}, "jerusalem").value(), Json::parse(R"(
    {"key":"jerusalem","title":"Jerusalem","markup":"The <b>city</b>","picture":null,
     "passages":["Ps 122:1"]})"));
}

TEST_F(StudyActions, CommentaryInEitherNumbering) {
  // Verse 2 lies in both ranges, 1:1-1:3 and 1:2-2:3; the second shows that a range may run past
  // the end of its chapter.
  EXPECT_EQ(ask("commentary", key("notes"), ref("GEN", 1, 2), "").value(),
            Json::parse(R"([
    {"start":{"book":"GEN","chapter":1,"verse":1,"part":""},
     "end":{"book":"GEN","chapter":1,"verse":3,"part":""},"markup":"On creation"},
    {"start":{"book":"GEN","chapter":1,"verse":2,"part":""},
     "end":{"book":"GEN","chapter":2,"verse":3,"part":""},"markup":"On the days"}])"));
  // Malachi 3:19 of the original numbering is carried into the
  // commentary's English numbering first.
  const Json carried =
      ask("commentary", key("notes"), ref("MAL", 3, 19), key("org")).value();
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0]["markup"], "On the day of the LORD");
  // With an empty query the same 3:19 is taken as the commentary's own numbering, where no comment
  // covers it.
  EXPECT_EQ(ask("commentary", key("notes"), ref("MAL", 3, 19), "").value(),
            Json::array());
}

TEST_F(StudyActions, ReferencesFromTheCrossReferenceSource) {
  // The source numbers by the original numbering: Mal 4:1 is its 3:19, and
  // its Mal 3:20 comes back as Mal 4:2. Exodus is missing from the Bible.
  const Json answer = ask("references", key("eng"), ref("MAL", 4, 1), "").value();
  // Each found verse is reduced to one line with its verse count, so order, numbering and missing
  // verses are compared at once.
  std::vector<std::string> listed;
  for (const Json& found : answer) {
    listed.push_back(
        fmt::format("{} {}:{} ({} verses)", found["reference"]["book"].get<std::string>(),
                    found["reference"]["chapter"].get<int>(),
                    found["reference"]["verse"].get<int>(), found["verses"].size()));
  }
  // The order is that of first mention, neither alphabetical nor that of the books in the Bible.
  // EXO 1:1 stays listed with no verses instead of being dropped.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"GEN 1:1 (1 verses)", "GEN 1:2 (1 verses)",
                                      "MAL 4:2 (1 verses)", "EXO 1:1 (0 verses)"}));
  // Index 2 is MAL 4:2; its text shows that the verse was read after the reference had been
  // carried back.
  EXPECT_EQ(answer[2]["verses"][0]["markup"], "But unto you that fear my name");

  // GEN 1:1 is named by the source above, but references are followed in one direction only, so
  // asking about it finds nothing.
  EXPECT_EQ(ask("references", key("eng"), ref("GEN", 1, 1), "").value(), Json::array());
}

TEST_F(StudyActions, NoCrossReferenceSourceGivesNothing) {
  const auto folder = testing::fresh_folder("no-source");
  // Element 0 is the English Bible. As the only module it leaves no commentary to act as a source,
  // and the answer must be an empty array, not a failure or null.
  auto keys = testing::write_modules(folder, {testing::study_modules()[0]});
  library::Library own({folder});
  (void)own.scan();
  EXPECT_EQ(
      study(own, "references", keys.at("eng"), ref("MAL", 4, 1), "", folder).value(),
      Json::array());
  std::filesystem::remove_all(folder);
}

TEST_F(StudyActions, RelatedTopicsSortedOnce) {
  // The two keys differ only in case and are separate topics; byte order puts the capital first.
  EXPECT_EQ(ask("related-topics", key("topics"), ref("GEN", 1, 2), "").value(),
            Json::parse(R"(["Creation","creation"])"));
  EXPECT_EQ(ask("related-topics", key("topics"), ref("GEN", 1, 3), "").value(),
            Json::parse(R"(["Creation","Light"])"));
  // The query names the English Bible, so MAL 4:1 is carried from that numbering into the topical
  // module's before the index is searched.
  EXPECT_EQ(ask("related-topics", key("topics"), ref("MAL", 4, 1), key("eng")).value(),
            Json::parse(R"(["Malachi"])"));
  // A book code in lower case matches no topic and gives an empty array instead of a failure.
  EXPECT_EQ(ask("related-topics", key("topics"), ref("gen", 1, 1), "").value(),
            Json::array());
}

TEST_F(StudyActions, HarmonyPassageKeepsOverlappingRows) {
  // Reduces each row to its first and last verse, which is all that the range filter looks at.
  const auto verses_of = [](const Json& answer) {
    std::vector<std::pair<int, int>> rows;
    for (const Json& v : answer) {
      rows.emplace_back(v["reference"]["verse"].get<int>(), v["end_verse"].get<int>());
    }
    return rows;
  };
  using Rows = std::vector<std::pair<int, int>>;
  // Without a verse the whole chapter comes back, including the row that joins verses 12 and 13.
  EXPECT_EQ(verses_of(ask("harmony-passage", key("eng"), {}, "Matt 3").value()),
            (Rows{{1, 1}, {12, 13}, {14, 14}, {17, 17}, {18, 18}}));
  // Row 12-13 stays because its end reaches 13, though it starts before the range; rows 1 and 18
  // lie wholly outside.
  EXPECT_EQ(verses_of(ask("harmony-passage", key("eng"), {}, "Matt 3:13-17").value()),
            (Rows{{12, 13}, {14, 14}, {17, 17}}));
  // A single verse is both ends of its range, so the row for 17 already falls away.
  EXPECT_EQ(verses_of(ask("harmony-passage", key("eng"), {}, "Matt 3:18").value()),
            (Rows{{18, 18}}));
}

TEST_F(StudyActions, WordStudyThroughTheAction) {
  // The module key is empty because "words" studies every Bible; the count of four matches the
  // Bibles listed by "compare".
  const Json words = ask("words", "", {}, "H430").value();
  EXPECT_EQ(words["entry"], "<b>elohim</b> God");
  EXPECT_EQ(words["bibles"].size(), 4u);
  const Json occurrences = ask("occurrences", key("org"), {}, "H430").value();
  // The same number asked as "occurrences" is narrowed to the one Bible given as key.
  ASSERT_EQ(occurrences["bibles"].size(), 1u);
  EXPECT_EQ(occurrences["bibles"][0]["key"], key("org"));
}

TEST_F(StudyActions, AnswersAreWrittenWithSortedMembers) {
  const Json compare = ask("compare", key("eng"), ref("GEN", 1, 1), "").value();
  // The written text is compared up to the opening of the verses, which pins the order key,
  // message, title, verses. The module key is inserted as it is, so it must contain no character
  // that JSON would escape.
  EXPECT_TRUE(json::write_compact(compare[2])
                  .starts_with(R"({"key":")" + key("plain") +
                               R"(","message":null,"title":"Plain Bible","verses":[)"));
}

}  // namespace
}  // namespace study
