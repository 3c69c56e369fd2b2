/*
 * Tests the Sefaria conversion at two levels. The first two tests feed small tables straight to
 * the text walk and the anchor lookups, with no files involved. The SefariaRoad tests write an
 * edition and its verse links as JSON into a temporary folder, run the whole conversion, and read
 * the finished module back or check the failure sentence. The fixture's book and the edition it
 * builds must agree on title, version, language and licence, so a test that changes the title
 * changes both.
 */
#include "book_downloads/convert/sefaria.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "book_downloads/convert/convert.h"
#include "book_downloads/testing_internal.h"
#include "file/durable.h"
#include "json/strict.h"
#include "module/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace book_downloads;
using convert::bounds;
using convert::KeyMap;
using convert::range_bounds;

// One walk flattened to strings, so that a table row can compare verses, commentary and entries
// alike. The kinds are appended in that order, whatever order the walk met them in, and `failure`
// stays empty on success.
struct Walked {
  std::vector<std::string> items;  // "GEN 1:1 a", "GEN 1:1 [comment]", "key|sort|markup"
  std::string failure;
};

// The text must be valid strict JSON, because the parse result is unwrapped without a check. The
// title is always "T", which is why the entry keys in the table begin with it. What the module
// received before a failure is still listed.
Walked walk(const std::string& text, std::optional<std::string> code,
            std::optional<std::string> base, bool daf = false) {
  module::Module module;
  std::vector<std::uint32_t> path;
  const auto walked =
      convert::walk(json::parse_strict(text).value(), path, module, code, base, "T", daf);
  Walked out;
  if (!walked) out.failure = walked.error().text();
  for (const auto& v : module.verses) {
    out.items.push_back(fmt::format("{} {}:{}-{} {}", v.reference.book,
                                    v.reference.chapter, v.reference.verse, v.end_verse,
                                    v.markup));
  }
  for (const auto& c : module.commentary) {
    out.items.push_back(fmt::format("{} {}:{} [{}]", c.start.book, c.start.chapter,
                                    c.start.verse, c.markup));
  }
  for (const auto& e : module.entries) {
    out.items.push_back(fmt::format("{}|{}|{}", e.key, e.sort_key, e.markup));
  }
  return out;
}

// Positions count blank strings, but sort keys do not: ["", "x"] inside one array gives key "T
// 1:2" with sort key 000000000. The row with the single member "A" passes both GEN and the daf
// switch, yet expects the entry "T, A 2:1": below a named member neither applies, or the 2 would
// have been written 1b.
TEST(SefariaWalk, NumbersWhatItFinds) {
  using Items = std::vector<std::string>;
  const std::string none;
  const std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                   bool, Items, std::string>
      cases[] = {
          {R"([["a", "b"], ["c"]])", "GEN", std::nullopt, false,
           Items{"GEN 1:1-1 a", "GEN 1:2-2 b", "GEN 2:1-1 c"}, none},
          {R"([[["a"]]])", "GEN", std::nullopt, false, Items{},
           "Unsupported scripture numbering"},
          {R"([[["x", "y"]]])", std::nullopt, "GEN", false,
           Items{"GEN 1:1 [x]", "GEN 1:1 [y]"}, none},
          {R"(["x"])", std::nullopt, "GEN", false, Items{},
           "Unsupported commentary numbering"},
          {R"([["p"]])", std::nullopt, std::nullopt, false, Items{"T 1:1|000000000|p"},
           none},
          {R"([["", "x"]])", std::nullopt, std::nullopt, false,
           Items{"T 1:2|000000000|x"}, none},
          {R"([[" \n", "x"], [null]])", std::nullopt, std::nullopt, false,
           Items{"T 1:2|000000000|x"}, "Sefaria changed this book's text format"},
          // With the daf switch: 3 then 1 as 2a:1; 4 then 2 as 2b:2.
          {R"([[], [], ["a"], [[], "b"]])", std::nullopt, std::nullopt, true,
           Items{"T 2a:1|000000000|a", "T 2b:2|000000001|b"}, none},
          {R"({"B": ["b"], "A": ["a"]})", std::nullopt, std::nullopt, false,
           Items{"T, A 1|000000000|a", "T, B 1|000000001|b"}, none},
          {R"({"A": [[], ["a"]]})", "GEN", std::nullopt, true,
           Items{"T, A 2:1|000000000|a"}, none},
          {"[[7]]", "GEN", std::nullopt, false, Items{},
           "Sefaria changed this book's text format"},
          // Inline links: the captured text unchanged, a label of its passage.
          {R"([["<a data-ref=\"II Kings 2:3\">here</a>", "<a data-ref='Nowhere 9'>x</a>"]])",
           "GEN", std::nullopt, false,
           Items{"GEN 1:1-1 here <ref target=\"2KI 2:3\">II Kings 2:3</ref>",
                 "GEN 1:2-2 x"},
           none},
      };
  for (const auto& [text, code, base, daf, items, failure] : cases) {
    const Walked walked = walk(text, code, base, daf);
    EXPECT_EQ(walked.failure, failure) << text;
    // Items are compared only where no failure is expected; for a failing row the sentence alone
    // decides.
    if (failure.empty()) {
      EXPECT_EQ(walked.items, items) << text;
    }
  }
}

// A range is the first and last position, both included. The positions are the map's values and
// not its iteration order: byte order puts "Genesis 10:1" before "Genesis 1:4", since '0' sorts
// below ':', yet it holds position 6.
TEST(SefariaLinks, FindsAnchorRanges) {
  const KeyMap keys = {{"Genesis 1:4", 0}, {"Genesis 1:5", 1}, {"Genesis 1:6", 2},
                       {"Genesis 1:7", 3}, {"Genesis 2:3", 4}, {"Genesis 3:1", 5},
                       {"Genesis 10:1", 6}};
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  // "Genesis 1" takes the keys beginning "Genesis 1:", positions 0 to 3. The colon in that prefix
  // is what keeps "Genesis 10:1" out.
  const std::pair<std::string, Range> direct[] = {
      {"Genesis 1:5", Range({1, 1})},
      {"Genesis 1", Range({0, 3})},
      {"Genesis 10", Range({6, 6})},
      {"Genesis 4", std::nullopt},
  };
  for (const auto& [anchor, range] : direct)
    EXPECT_EQ(bounds(keys, anchor), range) << anchor;
  // A short end borrows from the start: in "Genesis 1:5-7" the 7 means 1:7, so the range is 1 to
  // 3. With bare chapters, "Genesis 1-3" runs from the first entry of chapter 1 to the last of
  // chapter 3, 0 to 5. An end that names no key, such as 1:9, gives no range at all and is not cut
  // back to the last key present.
  const std::pair<std::string, Range> ranges[] = {
      {"Genesis 1:5-2:3", Range({1, 4})}, {"Genesis 1:5-7", Range({1, 3})},
      {"Genesis 1-3", Range({0, 5})},     {"Genesis 1:5-x", std::nullopt},
      {"Genesis 1:5-", std::nullopt},     {"Genesis1-3", std::nullopt},
      {"Genesis 1:5-9", std::nullopt},
  };
  for (const auto& [anchor, range] : ranges) {
    EXPECT_EQ(range_bounds(keys, anchor), range) << anchor;
  }
}

// GoogleTest builds a new fixture for each test, so a test may change `book_` freely without
// touching the others. The folder is optional because it can only be created in SetUp, where its
// result is unwrapped.
class SefariaRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace(
        file::TemporaryFolder::create(fs::temp_directory_path(), "sefaria-").value());
    download_ = folder_->path() / "edition.json";
    work_ = folder_->path() / "work";
    fs::create_directory(work_);
    book_.id = "sefaria-pirkei-avot-en-x-0123456789ab";
    book_.name = "Pirkei Avot \u2014 X";
    book_.source_id = "Pirkei Avot";
    book_.language = "en";
    book_.direction = "ltr";
    book_.kind = "Midrash";
    book_.source = "Sefaria";
    book_.licence = "CC-BY";
    book_.version = "X";
    book_.url = "https://sefaria.test/download/version/x.json";
    book_.links_url =
        "https://sefaria.test/api/links/Pirkei%20Avot?with_text=0&category=Tanakh";
  }
  // A complete edition that matches `book_`: title against source_id, versionTitle against
  // version, license against licence. Only the nested text varies by argument; tests that need
  // another difference overwrite a field afterwards.
  Json edition(Json text) {
    return {{"title", "Pirkei Avot"},
            {"versionTitle", "X"},
            {"language", "en"},
            {"license", "CC-BY"},
            {"versionSource", "https://x"},
            {"versionNotes", "<b>Notes</b>"},
            {"text", std::move(text)}};
  }
  // Converts one edition. Each stream is a temporary that closes at the end of its statement, so
  // the files are complete before the conversion reads them. The links must be named after the
  // download, edition.links.json beside edition.json.
  Result<fs::path> run(const Json& edition_json, std::optional<std::string> links) {
    std::ofstream(download_) << edition_json.dump();
    if (links) std::ofstream(folder_->path() / "edition.links.json") << *links;
    // A test may convert several times, so the work folder is emptied first and no output of an
    // earlier case can be mistaken for this one's.
    fs::remove_all(work_);
    fs::create_directory(work_);
    return convert::convert({book_, download_, work_, "", digest_, cancel_});
  }
  std::vector<std::string> markups(const fs::path& made) {
    auto reader = module::ModuleReader::open(made).value();
    std::vector<std::string> all;
    // Sort keys are padded with zeros to nine digits, so ordering them as text gives the order of
    // the walk.
    auto rows = reader.connection()
                    .prepare("SELECT markup FROM entries ORDER BY sort_key")
                    .value();
    while (rows.step().value()) all.emplace_back(rows.text(0).value());
    return all;
  }
  std::optional<file::TemporaryFolder> folder_;
  fs::path download_, work_;
  Book book_;
  CancelFlag cancel_{false};
  const std::string digest_ = std::string(64, 'b');
};

TEST_F(SefariaRoad, ChecksTheEditionAgainstTheList) {
  // Every row replaces or adds one field of a good edition, so its sentence can only come from
  // that field. actualLanguage is absent from the base edition and is added here, "he" against the
  // book's "en". An empty array is an empty book, while null is a changed format.
  const std::pair<std::pair<std::string, Json>, std::string> cases[] = {
      {{"title", "Other"}, "Sefaria returned a different edition"},
      {{"versionTitle", "Y"}, "Sefaria returned a different edition"},
      {{"actualLanguage", "he"}, "Sefaria returned a different edition"},
      {{"license", "CC-BY-SA"},
       "Sefaria changed this edition's licence. Reload its editions"},
      {{"text", Json::array()}, "Sefaria returned an empty book"},
      {{"text", Json()}, "Sefaria changed this book's text format"},
  };
  for (const auto& [change, sentence] : cases) {
    Json changed = edition({{"p"}});
    changed[change.first] = change.second;
    const auto made = run(changed, "[]");
    ASSERT_FALSE(made) << change.first;
    EXPECT_EQ(made.error().text(), sentence);
  }
}

TEST_F(SefariaRoad, MakesATopicsBookWithVerseLinks) {
  // The first link covers entries 1:1 and 1:2; the second covers the same two with the same verse,
  // and each entry still shows it once. The second also has a number as "ref", which does no harm
  // beside a usable sourceRef. An unknown book, an unknown anchor and a range running backwards
  // (2:1-1:1) add nothing and do not fail the conversion.
  const std::string links = R"([
    {"anchorRef": "Pirkei Avot 1", "ref": "Genesis 1:1"},
    {"anchorRef": "Pirkei Avot 1:1-2", "sourceRef": "Genesis 1:1", "ref": 5},
    {"anchorRef": "Pirkei Avot 2:1", "ref": "I Samuel 3:4-6"},
    {"anchorRef": "Pirkei Avot 2:1", "ref": "Not a book 3"},
    {"anchorRef": "Nowhere 1", "ref": "Genesis 2:2"},
    {"anchorRef": "Pirkei Avot 2:1-1:1", "ref": "Genesis 3:3"}
  ])";
  const auto made = run(edition({{"a", "b"}, {"c"}}), links);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(markups(*made), (std::vector<std::string>{
                                "a <ref target=\"GEN 1:1\">Genesis 1:1</ref>",
                                "b <ref target=\"GEN 1:1\">Genesis 1:1</ref>",
                                "c <ref target=\"1SA 3:4-6\">I Samuel 3:4-6</ref>"}));
  const auto reader = module::ModuleReader::open(*made).value();
  const auto& metadata = reader.metadata();
  EXPECT_EQ(metadata.kind, "topics");
  EXPECT_EQ(metadata.short_name, "Pirkei Avot");
  EXPECT_EQ(metadata.content_version, "X");
  // The notes went in as "<b>Notes</b>" and are expected without their tags.
  EXPECT_EQ(metadata.licence,
            "CC-BY\nCC-BY\nEdition: X\nOriginal source: https://x\nNotes\nVerse links: "
            "Sefaria, Creative Commons Attribution (CC BY 4.0).");
  // The download time differs between runs, so the source is checked only before and after it.
  EXPECT_TRUE(metadata.source.starts_with(
      "Sefaria; https://sefaria.test/download/version/x.json; edition X; downloaded at "
      "Unix time "));
  EXPECT_TRUE(metadata.source.ends_with(
      "; verse links: " + *book_.links_url + "; links sha256=" +
      book_downloads::testing::sha256_of(folder_->path() / "edition.links.json")));
}

TEST_F(SefariaRoad, RefusesBadVerseLinks) {
  // Every object is written with a trailing comma, and the last comma is then overwritten by the
  // closing bracket, which leaves a valid array of 100,001 links.
  std::string many = "[";
  for (int i = 0; i < 100'001; ++i) many += R"({"anchorRef":"x","ref":"y"},)";
  many.back() = ']';
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "Sefaria changed its verse links"},
      {"[", "Sefaria changed its verse links: "},
      {R"([{"ref": "Genesis 1:1"}])", "Sefaria changed its verse-link addresses"},
      {R"([{"anchorRef": "Pirkei Avot 1"}])", "Sefaria changed its verse-link targets"},
      {many, "Sefaria returned too many verse links"},
  };
  for (const auto& [links, sentence] : cases) {
    const auto made = run(edition({{"a"}}), links);
    ASSERT_FALSE(made) << links.substr(0, 80);
    // Only the beginning is compared, because a parse failure puts its own reason after the colon.
    EXPECT_TRUE(made.error().text().starts_with(sentence)) << made.error().text();
  }
  // Exactly 100,000 links are read.
  many = "[";
  // The anchor "x" names no entry, so this proves that the count is accepted without adding any
  // link.
  for (int i = 0; i < 100'000; ++i) many += R"({"anchorRef":"x","ref":"y"},)";
  many.back() = ']';
  EXPECT_TRUE(run(edition({{"a"}}), many));
  // A link over more than 10,001 entries fails.
  Json wide = Json::array();
  wide.push_back(Json::array());
  // The anchor "Pirkei Avot 1" takes in the whole first section, positions 0 to 10,001, which is
  // 10,002 entries and one more than allowed.
  for (int i = 0; i < 10'002; ++i) wide[0].push_back("x");
  const auto too_wide =
      run(edition(wide), R"([{"anchorRef":"Pirkei Avot 1","ref":"Genesis 1:1"}])");
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error().text(), "A Sefaria link covers too many entries");
}

TEST_F(SefariaRoad, ABibleEditionWithLinksGetsTheNoteOnly) {
  // The title has to change in the book and in the edition together, or the conversion would stop
  // at "Sefaria returned a different edition".
  book_.source_id = "Genesis";
  Json bible = edition({{"In the beginning"}});
  bible["title"] = "Genesis";
  const auto made = run(bible, R"([{"anchorRef":"Genesis 1","ref":"Exodus 1:1"}])");
  ASSERT_TRUE(made) << made.error().text();
  const auto reader = module::ModuleReader::open(*made).value();
  EXPECT_EQ(reader.metadata().kind, "bible");
  EXPECT_TRUE(reader.metadata().source.find("links sha256=") != std::string::npos);
  EXPECT_TRUE(reader.metadata().licence.ends_with("(CC BY 4.0)."));
}

TEST_F(SefariaRoad, ACommentaryOnABook) {
  book_.source_id = "Rashi on Genesis";
  // The book's own kind is "Rashi" but the module's must be "commentary", so the kind is worked
  // out and not copied across.
  book_.kind = "Rashi";
  Json commentary = edition({{{"x", "y"}}});
  commentary["title"] = "Rashi on Genesis";
  const auto made = run(commentary, "[]");
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(module::ModuleReader::open(*made).value().metadata().kind, "commentary");
}

}  // namespace
