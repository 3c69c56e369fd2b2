/*
 * Checks the query language, counting, paging, progress, cancelling and JSON reading against small
 * indexes built for each test. A fixture writes a made-up module, indexes it and keeps the open
 * connection, on which the tests call search(), or expression() and term() where the match text
 * itself matters. Most tests are tables of rows: each row becomes a request, and its hits, text or
 * error are compared with literal values. Hits are written as "GEN 2:1", so the expected lists
 * also check record order. The verse texts and their order are therefore part of the expectations.
 */
#include "search/query.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/strict.h"
#include "json/writing.h"
#include "search/testing_internal.h"
#include "sqlite/transaction.h"

namespace search {
namespace {

using testing::verse;
using Strings = std::vector<std::string>;

// A Bible made for the query language: each rule has verses it must find
// and verses it must pass over.
module::Module study_bible() {
  // Several tests lean on these exact words. "the" is in seven verses (three in GEN, one in EXO,
  // two in JHN, one in 1CO), which the paging test counts. GEN 1:2 and 1CO 13:7 hold "in", "the"
  // and "beginning" out of sequence, which separates "all" from "phrase". One God is tagged H430
  // and the other H0430, so both spellings must meet in one term.
  return testing::bible({
      verse("GEN", 1, 1,
            "In the beginning <w strong=\"H430\">God</w> created the heaven."),
      verse("GEN", 1, 2, "And the earth was in darkness; the beginning of days."),
      verse("GEN", 2, 1, "Grace and truth in the law."),
      verse("GEN", 3, 1, "\u03bb\u03cc\u03b3\u03bf\u03c2 \u039b\u039f\u0393\u039f\u03a3"),
      verse("EXO", 1, 1, "Grace alone."),
      verse("EXO", 2, 1, "The law was given."),
      verse("JHN", 1, 1, "In the beginning was the Word."),
      verse("JHN", 3, 16, "For <w strong=\"H0430\">God</w> so loved the world."),
      verse("JHN", 3, 17, "He that loveth not knoweth not."),
      verse("1CO", 13, 4, "Love suffereth long; <w strong=\"G26\">love</w>."),
      verse("1CO", 13, 5, "\u00c9l\u00e9phant caf\u00e9."),
      verse("1CO", 13, 6, "A cafe without accents."),
      verse("1CO", 13, 7, "Beginning in the end."),
      verse("1CO", 13, 8, "<l>grace</l><l>truth</l>"),
  });
}

std::string label(const Hit& hit) {
  return fmt::format("{} {}:{}", hit.reference.book, hit.reference.chapter,
                     hit.reference.verse);
}

Strings labels(const Results& results) {
  Strings out;
  for (const auto& hit : results.hits) out.push_back(label(hit));
  return out;
}

// Inside this namespace the fixture's name hides the request struct, which is why the tests write
// search::Query in full.
class Query : public testing::SearchFolder {
 protected:
  // The base class is set up first, since write() and cache_ come from it. A failed ASSERT here
  // keeps GoogleTest from running the test body, so a body may dereference db_ without checking
  // it.
  void SetUp() override {
    SearchFolder::SetUp();
    auto db = index(write(study_bible()), cache_, lowered_, {});
    ASSERT_TRUE(db) << db.error().text();
    db_.emplace(std::move(*db));
  }

  // Passes an empty progress callback, which report() skips; tests that watch progress or cancel
  // call search() directly.
  Result<Results> run(const search::Query& query) {
    return search(*db_, query, lowered_, {});
  }

  // Stays false throughout: indexing and searching both need a flag to poll, and the tests that
  // cancel bring their own.
  CancelFlag lowered_{false};
  std::optional<sqlite::Connection> db_;
};

// Range, reader's place, offset and limit keep the defaults of the struct, so an unadorned request
// covers the whole Bible and asks for the first 200 hits.
search::Query make(std::string text, std::string kind = "all", std::string excluded = "",
                   bool exact = false) {
  search::Query q;
  q.text = std::move(text);
  q.kind = std::move(kind);
  q.excluded = std::move(excluded);
  q.exact_accents = exact;
  return q;
}

TEST_F(Query, FindsWhatEachRuleOfTheLanguageAsksFor) {
  struct Row {
    std::string text;
    std::string kind;
    std::string excluded;
    bool exact;
    Strings hits;
  };
  const std::vector<Row> rows{
      // Words: every word, case folded; "any" wants one of them.
      {"grace", "all", "", false, {"GEN 2:1", "EXO 1:1", "1CO 13:8"}},
      {"Grace TRUTH", "all", "", false, {"GEN 2:1", "1CO 13:8"}},
      {"grace truth", "any", "", false, {"GEN 2:1", "EXO 1:1", "1CO 13:8"}},
      // Lines of one verse never merge into one word.
      {"gracetruth", "any", "", false, {}},
      // Exclusions, from the text and from the excluded words.
      {"grace -law", "all", "", false, {"EXO 1:1", "1CO 13:8"}},
      {"grace", "all", "law", false, {"EXO 1:1", "1CO 13:8"}},
      {"grace", "all", "law truth", false, {"EXO 1:1"}},
      {"god", "all", "lov*", false, {"GEN 1:1"}},
      {"grace -law", "any", "!!! * -", false, {"EXO 1:1", "1CO 13:8"}},
      // Phrases keep their order; "all" does not.
      {"in the beginning", "phrase", "", false, {"GEN 1:1", "JHN 1:1"}},
      {"In the, beginning!", "phrase", "", false, {"GEN 1:1", "JHN 1:1"}},
      {"in the beginning",
       "all",
       "",
       false,
       {"GEN 1:1", "GEN 1:2", "JHN 1:1", "1CO 13:7"}},
      {"in the beginning", "phrase", "world", false, {"GEN 1:1", "JHN 1:1"}},
      // Strong's numbers in any case and padding.
      {"H430", "all", "", false, {"GEN 1:1", "JHN 3:16"}},
      {"H0430", "all", "", false, {"GEN 1:1", "JHN 3:16"}},
      {"h0430", "any", "", false, {"GEN 1:1", "JHN 3:16"}},
      {"H430", "all", "", true, {"GEN 1:1", "JHN 3:16"}},
      {"g26 love", "all", "", false, {"1CO 13:4"}},
      // Wildcards over the vocabulary.
      {"lov*", "all", "", false, {"JHN 3:16", "JHN 3:17", "1CO 13:4"}},
      {"*eth", "all", "", false, {"JHN 3:17", "1CO 13:4"}},
      {"l?ve", "all", "", false, {"1CO 13:4"}},
      {"zz*", "all", "", false, {}},
      {"zz* grace", "any", "", false, {"GEN 2:1", "EXO 1:1", "1CO 13:8"}},
      // Accents folded away, or matched as typed.
      {"elephant", "all", "", false, {"1CO 13:5"}},
      {"\u00e9l\u00e9phant", "all", "", false, {"1CO 13:5"}},
      {"elephant", "all", "", true, {}},
      {"\u00c9L\u00c9PHANT", "all", "", true, {"1CO 13:5"}},
      {"cafe", "all", "", false, {"1CO 13:5", "1CO 13:6"}},
      {"cafe", "all", "", true, {"1CO 13:6"}},
      {"caf\u00e9", "all", "", true, {"1CO 13:5"}},
      {"cafe\u0301", "all", "", true, {"1CO 13:5"}},
      {"caf*", "all", "", true, {"1CO 13:5", "1CO 13:6"}},
      {"\u03bb\u03bf\u03b3\u03bf\u03c3", "all", "", false, {"GEN 3:1"}},
      {"\u03bb\u03bf\u03b3\u03bf\u03c2", "all", "", true, {"GEN 3:1"}},
      {"\u03bb\u03cc\u03b3\u03bf\u03c2", "all", "", true, {"GEN 3:1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text + " | " + row.kind + " | " + row.excluded +
                 (row.exact ? " | exact" : ""));
    auto results = run(make(row.text, row.kind, row.excluded, row.exact));
    ASSERT_TRUE(results) << results.error().text();
    EXPECT_EQ(labels(*results), row.hits);
    // No row sets an offset or comes near 200 matches, so the page holds all of them and the total
    // must equal its length.
    EXPECT_EQ(results->total, row.hits.size());
  }
}

TEST_F(Query, RefusesWhatTheLanguageCannotSearch) {
  struct Row {
    search::Query query;
    std::string error;
  };
  // One byte above max_search_bytes.
  const std::string too_long(4097, 'a');
  const std::string no_word = "Enter a word or Strong\u2019s number";
  const std::string phrase =
      "Exact phrase accepts words; use All words for wildcards or Strong\u2019s numbers";
  // Rows with two faults pin the order of the checks: the long text of kind "wrong" reports its
  // length, which is tested before the kind. "-law" yields an excluded term but no included one,
  // hence the request for a word. "?" and "*!" have no token either, yet pass the skip because
  // they hold a wildcard, and then fail in glob_pattern() for want of a letter or digit.
  const std::vector<Row> rows{
      {search::Query{}, no_word},
      {make(" \t\u00a0 "), no_word},
      {make("-law"), no_word},
      {make("!!!"), no_word},
      {make("grace", "All"), "Unknown search kind"},
      {make(too_long, "wrong"), "Search is too long"},
      {make("grace", "all", too_long), "Search is too long"},
      {make("H430", "phrase"), phrase},
      {make("in the h0430", "phrase"), phrase},
      {make("lov*", "phrase"), phrase},
      {make("in the -beginning", "phrase"), phrase},
      {make("?"), "A wildcard needs at least one letter or number"},
      {make("grace *!"), "A wildcard needs at least one letter or number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.text.substr(0, 40) + " | " + row.query.kind + " | " +
                 row.query.excluded.substr(0, 40));
    auto results = run(row.query);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().text(), row.error);
  }
  // Exactly 4096 bytes are allowed.
  EXPECT_TRUE(run(make(std::string(4096, 'a'))));
}

TEST_F(Query, BuildsFlatMatchExpressions) {
  struct Row {
    search::Query query;
    std::string expression;
  };
  // "h0430" and "H430" must give the same strong term, also with exact accents, since that column
  // is chosen before exact or folded. "don't" splits into two tokens and becomes a phrase of them.
  // In the NOT list, words with "-" come before those of the excluded field. A wildcard without
  // any token still gives a valid term, so it can be joined like the others.
  const std::vector<Row> rows{
      {make("grace"), "(folded : \"x6772616365\")"},
      {make("grace", "all", "", true), "(exact : \"x6772616365\")"},
      {make("grace truth", "any"),
       "(folded : \"x6772616365\" OR folded : \"x7472757468\")"},
      {make("grace truth"), "(folded : \"x6772616365\" AND folded : \"x7472757468\")"},
      {make("grace -law"), "(folded : \"x6772616365\") NOT (folded : \"x6c6177\")"},
      {make("grace", "all", "law"),
       "(folded : \"x6772616365\") NOT (folded : \"x6c6177\")"},
      {make("grace -law", "all", "truth"),
       "(folded : \"x6772616365\") NOT (folded : \"x6c6177\" OR folded : "
       "\"x7472757468\")"},
      {make("h0430"), "(strong : \"x48343330\")"},
      {make("H430", "any", "", true), "(strong : \"x48343330\")"},
      {make("don't"), "(folded : \"x646f6e x74\")"},
      {make("in the beginning", "phrase"),
       "(folded : \"x696e x746865 x626567696e6e696e67\")"},
      {make("lov*"),
       "(folded : (\"x6c6f7665\" OR \"x6c6f766564\" OR \"x6c6f76657468\"))"},
      {make("zz*"), "(folded : \"nomatchingtoken\")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.text);
    auto built = expression(*db_, row.query);
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(*built, row.expression);
  }
}

// Makes 201 excluded terms: 100 from the excluded field, 100 with "-" in the text, and "law".
// Joined by nested operators they could pass the parser's depth limit; as one flat OR list they
// must parse. "law" is the one that changes the outcome, by removing GEN 2:1.
TEST_F(Query, AHundredExcludedWordsStillSearch) {
  std::string excluded;
  for (int i = 0; i < 100; ++i) excluded += fmt::format("word{} ", i);
  std::string text = "grace";
  for (int i = 100; i < 200; ++i) text += fmt::format(" -word{}", i);
  auto results = run(make(text, "all", excluded + "law"));
  ASSERT_TRUE(results) << results.error().text();
  // The inner parentheses keep the macro from splitting its arguments at the comma between the
  // braces.
  EXPECT_EQ(labels(*results), (Strings{"EXO 1:1", "1CO 13:8"}));
}

TEST_F(Query, CountsEveryInRangeMatchAndPagesThem) {
  auto all = run(make("the"));
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->total, 7u);
  // The counts come in byte order of the book, so 1CO leads here although its verses are last in
  // record order.
  EXPECT_EQ(json::write_compact(to_json(*all)["books"]),
            R"({"1CO":1,"EXO":1,"GEN":3,"JHN":2})");

  struct Row {
    std::uint64_t offset, limit;
    std::string range;
    std::uint64_t total;
    Strings hits;
  };
  // Offset counts in-range matches: "Gen 2; John" keeps GEN 2:1, JHN 1:1 and JHN 3:16, and offset
  // 1 drops the first of these. The total ignores offset and limit, even when the page lies past
  // the end. "Current chapter" falls back on the default place, GEN 1.
  for (const Row& row : std::initializer_list<Row>{
           {0, 0, "Whole Bible", 7, {"GEN 1:1"}},
           {2, 3, "Whole Bible", 7, {"GEN 2:1", "EXO 2:1", "JHN 1:1"}},
           {6, 5000, "Whole Bible", 7, {"1CO 13:7"}},
           {7, 10, "Whole Bible", 7, {}},
           {100, 10, "Whole Bible", 7, {}},
           {0, 200, "  Torah ", 4, {"GEN 1:1", "GEN 1:2", "GEN 2:1", "EXO 2:1"}},
           {0, 200, "Current chapter", 2, {"GEN 1:1", "GEN 1:2"}},
           {1, 200, "Gen 2; John", 3, {"JHN 1:1", "JHN 3:16"}},
           {0, 200, "Rev", 0, {}},
       }) {
    SCOPED_TRACE(row.range + " " + std::to_string(row.offset));
    auto q = make("the");
    q.offset = row.offset;
    q.limit = row.limit;
    q.range = row.range;
    auto results = run(q);
    ASSERT_TRUE(results) << results.error().text();
    EXPECT_EQ(results->total, row.total);
    EXPECT_EQ(labels(*results), row.hits);
  }
}

TEST_F(Query, HitsCarryTheStoredRecord) {
  auto results = run(make("H430"));
  ASSERT_TRUE(results) << results.error().text();
  ASSERT_EQ(results->hits.size(), 2u);
  // The search was for H430, yet the markup keeps the stored "H0430": numbers are normalised for
  // matching, not in the record. Comparing the whole string also holds the keys to the order in
  // which to_json() adds them.
  EXPECT_EQ(json::write_compact(to_json(results->hits[1])),
            R"({"reference":{"book":"JHN","chapter":3,"verse":16,"part":""},"label":"",)"
            R"("markup":"For <w strong=\"H0430\">God</w> so loved the world.",)"
            R"("text":"For God so loved the world."})");
}

// The empty text would fail by itself, so seeing the range error proves that the range is parsed
// before the expression is built. The second call keeps both faults and still reports the cancel,
// which search() tests before anything else.
TEST_F(Query, RangeErrorsComeFirstAndCancellingStopsTheSearch) {
  auto q = make("");
  q.range = "Gospels";
  EXPECT_EQ(run(q).error().text(), "Invalid custom range: Gospels");

  CancelFlag raised{true};
  EXPECT_EQ(search(*db_, q, raised, {}).error().text(), "Search cancelled");
}

// A generated Bible of 1234 verses that all hold one word: GEN 1 has 1000
// of them, EXO 1 the other 234.
class Counting : public testing::SearchFolder {
 protected:
  void SetUp() override {
    SearchFolder::SetUp();
    std::vector<module::Verse> verses;
    for (std::uint32_t v = 1; v <= 1234; ++v) {
      verses.push_back(v <= 1000 ? verse("GEN", 1, v, "word")
                                 : verse("EXO", 1, v - 1000, "word"));
    }
    // The path is kept because one test needs it to find the index file and change a record in it.
    module_ = write(testing::bible(std::move(verses)));
    auto db = index(module_, cache_, lowered_, {});
    ASSERT_TRUE(db) << db.error().text();
    db_.emplace(std::move(*db));
  }
  std::filesystem::path module_;
  CancelFlag lowered_{false};
  std::optional<sqlite::Connection> db_;
};

TEST_F(Counting, ReportsProgressEveryFiveHundredMatches) {
  struct Row {
    std::string text, range;
    std::vector<std::uint64_t> progress;
  };
  // Within "Gen" the count ends on a multiple of 500, so 1000 is reported twice: once in the loop
  // and once by the closing report. The 234 EXO matches are out of range and move no count.
  // Without a match the closing report still comes, with 0.
  for (const Row& row : std::initializer_list<Row>{
           {"word", "Whole Bible", {500, 1000, 1234}},
           {"word", "Gen", {500, 1000, 1000}},
           {"other", "Whole Bible", {0}},
       }) {
    SCOPED_TRACE(row.text + " " + row.range);
    std::vector<std::uint64_t> seen;
    auto q = make(row.text);
    q.range = row.range;
    // The callback runs on the calling thread during search(), so it can append to a local vector
    // without a lock.
    auto results = search(*db_, q, lowered_, [&](std::uint64_t n) { seen.push_back(n); });
    ASSERT_TRUE(results) << results.error().text();
    EXPECT_EQ(seen, row.progress);
    EXPECT_EQ(results->hits.size(), std::min<std::uint64_t>(results->total, 200));
  }
}

// The callback raises the flag at match 500 and the loop sees it on the next row. This needs
// matches left to read: the flag is not looked at again after the last row.
TEST_F(Counting, CancelDuringTheScanFailsTheSearch) {
  CancelFlag flag{false};
  auto results = search(*db_, make("word"), flag, [&](std::uint64_t n) {
    if (n == 500) flag = true;
  });
  EXPECT_EQ(results.error().text(), "Search cancelled");
}

// A hit of the page that cannot be read fails the whole search, but only
// once every match is counted: a cancel during the count still wins.
TEST_F(Counting, AHitThatCannotBeReadFailsTheWholeSearchOnceCounted) {
  {
    auto writable =
        sqlite::Connection::open_read_write(index_path(module_, cache_), false);
    ASSERT_TRUE(writable) << writable.error().text();
    // The label is column 4 of the hit query, and reading a NULL there as a string fails. Record 3
    // is the third match of "word". The enclosing block closes this second connection before the
    // searches start.
    ASSERT_TRUE(writable->execute("UPDATE records SET label=NULL WHERE id=3"));
  }
  struct Row {
    std::uint64_t offset;
    bool cancel_at_500;
    std::string outcome;
    std::vector<std::uint64_t> progress;
  };
  // Pages from offset 0 and 2 include record 3, so its error is held back while all 1234 matches
  // are counted. With a cancel at 500 the held error is dropped in favour of the cancel. Offset 3
  // starts just behind the record, which is then never read as a hit, and the search succeeds.
  for (const Row& row : std::initializer_list<Row>{
           {0,
            false,
            "Invalid column type Null at index: 4, name: label",
            {500, 1000, 1234}},
           {2,
            false,
            "Invalid column type Null at index: 4, name: label",
            {500, 1000, 1234}},
           {0, true, "Search cancelled", {500}},
           {3, false, "1234 matches", {500, 1000, 1234}},
       }) {
    SCOPED_TRACE(row.offset);
    CancelFlag flag{false};
    std::vector<std::uint64_t> seen;
    auto q = make("word");
    q.offset = row.offset;
    auto results = search(*db_, q, flag, [&](std::uint64_t n) {
      seen.push_back(n);
      if (row.cancel_at_500 && n == 500) flag = true;
    });
    EXPECT_EQ(
        results ? fmt::format("{} matches", results->total) : results.error().text(),
        row.outcome);
    EXPECT_EQ(seen, row.progress);
  }
}

// The limit of 5000 is cut to 1000. Offset 100 makes match 101 the first hit, and match 1100 the
// last: 1000 verses of GEN, then verse 100 of EXO. The book counts still cover all 1234.
TEST_F(Counting, PagesHoldAtMostAThousandHits) {
  auto q = make("word");
  q.limit = 5000;
  q.offset = 100;
  auto results = search(*db_, q, lowered_, {});
  ASSERT_TRUE(results) << results.error().text();
  ASSERT_EQ(results->hits.size(), 1000u);
  EXPECT_EQ(label(results->hits.front()), "GEN 1:101");
  EXPECT_EQ(label(results->hits.back()), "EXO 1:100");
  EXPECT_EQ(json::write_compact(to_json(*results)["books"]), R"({"EXO":234,"GEN":1000})");
}

TEST_F(Query, EntriesHaveNoBookSoOnlyTheWholeBibleKeepsThem) {
  module::Module dictionary;
  dictionary.metadata = module::Metadata::make("words", "lexicon", "Words");
  dictionary.entries = {{"G26", "0026", "G26", "<w strong=\"G26\">love</w>"}};
  auto db = index(write(dictionary), cache_, lowered_, {});
  ASSERT_TRUE(db) << db.error().text();
  auto q = make("love");
  auto whole = search(*db, q, lowered_, {});
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(json::write_compact(to_json(*whole)),
            R"({"total":1,"books":{"":1},"hits":[{"reference":{"book":"","chapter":0,)"
            R"("verse":0,"part":""},"label":"G26","markup":"<w strong=\"G26\">love</w>",)"
            R"("text":"love"}]})");
  // Even "Gen-Rev" drops the entry, because its record has an empty book and chapter 0, which no
  // named range contains.
  for (const char* range : {"Torah", "Gen-Rev", "One book"}) {
    q.range = range;
    EXPECT_EQ(search(*db, q, lowered_, {}).value().total, 0u) << range;
  }
}

// Ids of the records that the match expression `match` finds, in order.
std::vector<std::int64_t> matched_ids(sqlite::Connection& db, const std::string& match) {
  // Runs the expression directly on the full-text table, without range, page or join, to give a
  // yardstick independent of search().
  std::vector<std::int64_t> ids;
  auto rows = db.prepare("SELECT rowid FROM words WHERE words MATCH ? ORDER BY rowid");
  EXPECT_TRUE(rows);
  rows->bind(1, match);
  while (rows->step().value_or(false)) ids.push_back(rows->int64(0).value());
  return ids;
}

TEST_F(Query, AWideWildcardFindsWhatItsListedExpressionFinds) {
  std::vector<module::Verse> verses;
  for (std::uint32_t v = 1; v <= 150; ++v) {
    verses.push_back(verse(
        "GEN", 1, v, v <= 100 ? fmt::format("alpha w{}eth", v) : std::string("beta")));
  }
  auto db = index(write(testing::bible(std::move(verses), "wide")), cache_, lowered_, {});
  ASSERT_TRUE(db) << db.error().text();
  for (const auto& q : {make("*eth"), make("w1*"), make("w??eth"), make("*eth -w7eth"),
                        make("beta", "any", "*eth"), make("beta *eth", "any"),
                        make("alpha *eth", "all", "w9*")}) {
    SCOPED_TRACE(q.text + " | " + q.excluded);
    auto results = search(*db, q, lowered_, {});
    ASSERT_TRUE(results) << results.error().text();
    const auto listed = matched_ids(*db, expression(*db, q).value());
    EXPECT_EQ(results->total, listed.size());
    ASSERT_FALSE(results->hits.empty());
    // Verses are stored in order in a single chapter, so a verse number equals its record id and
    // can be compared with a rowid.
    EXPECT_EQ(results->hits.front().reference.verse, listed.front());
    EXPECT_EQ(results->hits.back().reference.verse, listed[results->hits.size() - 1]);
  }
}

// A vocabulary of `count` tokens "a0000", "a0001", … and nothing else.
sqlite::Connection vocabulary_of(const std::filesystem::path& path, int count) {
  auto db = sqlite::Connection::open_read_write(path, true);
  EXPECT_TRUE(db);
  EXPECT_TRUE(db->execute(
      "CREATE TABLE vocabulary(token TEXT, exact INTEGER, PRIMARY KEY(token,exact)) "
      "WITHOUT ROWID"));
  // A single transaction spares a commit for each of the thousands of inserts.
  auto transaction = sqlite::Transaction::begin(*db).value();
  auto insert = db->prepare("INSERT INTO vocabulary VALUES(?,0)");
  for (int i = 0; i < count; ++i) {
    // SQLite takes new bindings only after a reset, so the statement is reset before each use.
    insert->reset();
    insert->bind(1, fmt::format("a{:04}", i));
    EXPECT_TRUE(insert->run());
  }
  EXPECT_TRUE(transaction.commit());
  return std::move(*db);
}

TEST_F(Query, AWildcardMayStandForAtMost4096Tokens) {
  // term() reads nothing but the vocabulary table here, so a database holding just that table is
  // enough. The lookup asks for up to 4097 rows: 4096 pass, and a 4097th is what marks the
  // wildcard as too broad.
  auto limit = vocabulary_of(root_ / "limit.sqlite", 4096);
  auto accepted = term(limit, "A*", false);
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_TRUE(accepted->starts_with("folded : (\"x6130303030\" OR "));
  // The tokens are all stored with exact 0, so the exact lookup finds none.
  EXPECT_EQ(term(limit, "A*", true).value(), "exact : \"nomatchingtoken\"");

  auto broad = vocabulary_of(root_ / "broad.sqlite", 4097);
  EXPECT_EQ(term(broad, "a*", false).error().text(),
            "Wildcard is too broad; add more letters");
  // The phrase test comes only after the wildcard was expanded.
  EXPECT_EQ(expression(broad, make("a*", "phrase")).error().text(),
            "Wildcard is too broad; add more letters");
}

TEST(QueryJson, ReadsObjectsAndArraysWithDefaults) {
  struct Row {
    std::string_view json;
    search::Query query;
  };
  search::Query grace;
  grace.text = "grace";
  search::Query full = make("a", "any", "b", true);
  full.range = "Torah";
  full.current = reference::VerseRef{"JHN", 3, 16, "a"};
  // The largest 64-bit value must come through unchanged, which a detour through a signed or
  // floating-point number would break. The limit of 0 is likewise kept as given; search() is what
  // treats it as 1.
  full.offset = 18446744073709551615ull;
  full.limit = 0;
  for (
      const Row& row : std::initializer_list<Row>{
          {"{}", search::Query{}},
          {"[]", search::Query{}},
          {R"(["grace"])", grace},
          {R"({"text":"grace","other":null})", grace},
          {R"({"text":"a","kind":"any","excluded":"b","exact_accents":true,"range":"Torah",)"
           R"("current":{"book":"JHN","chapter":3,"verse":16,"part":"a"},)"
           R"("offset":18446744073709551615,"limit":0})",
           full},
          {R"(["a","any","b",true,"Torah",["JHN",3,16,"a"],18446744073709551615,0])",
           full},
      }) {
    SCOPED_TRACE(row.json);
    auto read = query_from_json(json::parse_strict(row.json).value());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, row.query);
  }
}

TEST(QueryJson, RefusesValuesOfTheWrongKind) {
  struct Row {
    std::string_view json;
    std::string_view error;
  };
  // An optional key may be missing but not null. For u64, -1 is an integer of the wrong value,
  // while 2.0 is refused by type although it is whole. Inside "current" the part is required,
  // unlike the keys of the query itself.
  for (const Row& row : std::initializer_list<Row>{
           {R"("grace")", "invalid type: string \"grace\", expected struct Query"},
           {"null", "invalid type: null, expected struct Query"},
           {R"({"text":null})", "invalid type: null, expected a string"},
           {R"({"exact_accents":1})", "invalid type: integer `1`, expected a boolean"},
           {R"({"offset":-1})", "invalid value: integer `-1`, expected u64"},
           {R"({"limit":2.0})", "invalid type: floating point `2.0`, expected u64"},
           {R"({"current":{"book":"JHN","chapter":3,"verse":16}})",
            "missing field `part`"},
           {R"(["a","all","",false,"Whole Bible",["GEN",1,1,""],0,200,1])",
            "invalid length 9, expected fewer elements in array"},
           {R"([1])", "invalid type: integer `1`, expected a string"},
       }) {
    SCOPED_TRACE(row.json);
    auto read = query_from_json(json::parse_strict(row.json).value());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), row.error);
  }
}

}  // namespace
}  // namespace search
