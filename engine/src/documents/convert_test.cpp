/*
 * Tests the conversion of draft rows into modules against a real index in a temporary setting. The
 * fixture stores two documents, one of them with a machine-read page, and can list the module
 * files written. One test runs a table of refusals and checks that no file appeared; the others
 * convert rows, reopen the module and compare what was stored. The last one fills a module up to
 * the entry limit.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "documents/draft.h"
#include "documents/index.h"
#include "documents/scan.h"
#include "documents/testing_internal.h"
#include "module/reader.h"

namespace {

namespace fs = std::filesystem;
using documents::Draft;

// Builds a row that is not marked doubtful, with text that passes the emptiness test, so a case
// needs to spell out just what it is about.
Draft row(std::string reference, std::string html = "<p>text</p>") {
  return Draft{1, std::move(reference), std::move(html), false};
}

// SetUp opens a new index for each test, after the base class has prepared the folders that data_
// points into.
class Convert : public documents::testing::Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    index_.emplace(documents::Index::open(data_).value());
    ASSERT_TRUE(documents::store(index_->connection(), "/doc.txt", "1:1s", "Ready",
                                 {{1, "Genesis", false}}));
    // The second page alone is machine read, which is enough to mark a module made from this
    // document.
    ASSERT_TRUE(documents::store(index_->connection(), "/scan.pdf", "1:1s", "Ready",
                                 {{1, "Genesis", false}, {2, "1 In", true}}));
  }
  // The module files written so far.
  std::vector<fs::path> modules() {
    std::vector<fs::path> found;
    // The folder need not exist before a first conversion, and the iterator would throw on a
    // missing one.
    if (!fs::exists(data_ / "modules")) return found;
    for (const auto& entry : fs::recursive_directory_iterator(data_ / "modules")) {
      if (entry.is_regular_file()) found.push_back(entry.path());
    }
    return found;
  }

  std::optional<documents::Index> index_;
};

// The cases share one index, and the folder is inspected once at the end, so a file left by any
// one of them fails the test.
TEST_F(Convert, RefusesBeforeWritingAnything) {
  struct Case {
    std::string kind;
    std::string scheme;
    std::string title;
    std::string path;
    std::vector<Draft> rows;
    std::string expected;
  };
  const std::vector<Draft> one{row("GEN 1:1")};
  // All these rows repeat one reference, yet the count is what gets reported, because it is tested
  // before the rows are looked at one by one.
  const std::vector<Draft> too_many(40'001, row("GEN 1:1"));
  // The text alone fills the limit exactly; the seven bytes of "GEN 1:1" push the total over it.
  const std::vector<Draft> too_much{
      row("GEN 1:1", std::string(documents::max_draft_text, 'x'))};
  // The expected texts also fix the order of the checks. "Bible" is refused because the kind is
  // compared letter for letter. Where a case has two rows, the first is valid and the second
  // fails, so a refusal late in the loop is covered too. The blank title passes every check
  // convert makes itself and is refused by the module code it calls.
  const std::vector<Case> cases = {
      {"bible", "vul", "T", "/doc.txt", one, "Choose verse numbering"},
      {"dictionary", "eng", "T", "/doc.txt", one, "Choose Bible or commentary"},
      {"Bible", "eng", "T", "/doc.txt", one, "Choose Bible or commentary"},
      {"bible", "eng", "T", "/doc.txt", {}, "No entries to save"},
      // The limits come before the document's pages are read.
      {"bible", "eng", "T", "/gone.txt", too_many,
       std::string(documents::too_many_entries)},
      {"bible", "eng", "T", "/gone.txt", too_much, std::string(documents::too_much_text)},
      {"bible", "eng", "T", "/gone.txt", one, "Document is no longer indexed"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {{1, "GEN 1:1", "<p>x</p>", true}},
       "Review and confirm every doubtful entry before saving"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1"), row("nothing")},
       "Invalid scripture reference: nothing"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1")},
       "Each entry needs a verse number"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:0")},
       "Verse number must be positive"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:31"), row("GEN 1:40")},
       "Reference does not exist in the chosen numbering: GEN 1:40"},
      {"commentary",
       "org",
       "T",
       "/doc.txt",
       {row("GEN 1:30-40")},
       "Reference does not exist in the chosen numbering: GEN 1:30-40"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1-2")},
       "Bible entries must have one verse each; split ranges before saving"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1"), row("Genesis 1:1")},
       "Duplicate verse reference Genesis 1:1; merge or correct the entries"},
      {"commentary",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1-3"), row("gen 1:1")},
       "Duplicate verse reference gen 1:1; merge or correct the entries"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1", "<p></p>")},
       "Each entry needs text"},
      {"bible",
       "eng",
       "T",
       "/doc.txt",
       {row("GEN 1:1", "<p> <br> </p>")},
       "Each entry needs text"},
      {"bible", "eng", " ", "/doc.txt", one, "Module title is required"},
  };
  for (const Case& one_case : cases) {
    const auto written = index_->convert(one_case.path, one_case.kind, one_case.title,
                                         one_case.scheme, one_case.rows);
    ASSERT_FALSE(written) << one_case.expected;
    EXPECT_EQ(written.error().text(), one_case.expected);
  }
  EXPECT_EQ(modules(), std::vector<fs::path>{});
}

TEST_F(Convert, WritesABible) {
  // The rows cover a range of one verse, a book outside the numbering check, and a return to
  // Genesis after Tobit.
  const auto written = index_->convert(
      "/scan.pdf", "bible", "My Bible", "eng",
      {row("Genesis 1:1-1", "<p>In the <b>beginning</b></p>"), row("TOB 1:1"),
       row("GEN 1:31", "<p>very good</p><p>evening</p>")});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->parent_path(), data_ / "modules" / "bibles");
  const std::string name = written->filename().string();
  EXPECT_TRUE(name.starts_with("library-") && name.ends_with(".bible")) << name;
  // A UUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(name.size(),
            std::string("library-").size() + 36 + std::string(".bible").size());

  auto reader = module::ModuleReader::open(*written).value();
  const module::Metadata& metadata = reader.metadata();
  // Six is the length of ".bible"; what remains of the file name is the module's id.
  EXPECT_EQ(metadata.id, name.substr(0, name.size() - 6));
  EXPECT_EQ(metadata.title, "My Bible");
  EXPECT_EQ(metadata.short_name, "My Bible");
  EXPECT_EQ(metadata.versification, "eng");
  EXPECT_EQ(metadata.source, "/scan.pdf");
  EXPECT_TRUE(metadata.machine_read);
  // convert sets no language, and "und" is the standard code for an undetermined one.
  EXPECT_EQ(metadata.language, "und");
  // Genesis appears once although two separate rows name it.
  EXPECT_EQ(reader.books().value(),
            (std::vector<module::Book>{{"GEN", "Genesis"}, {"TOB", "Tobit"}}));
  const auto genesis = reader.chapter("GEN", 1).value();
  ASSERT_EQ(genesis.size(), 2U);
  EXPECT_EQ(genesis[0].reference, reference::VerseRef::make("GEN", 1, 1));
  EXPECT_EQ(genesis[0].end_verse, 1U);
  EXPECT_EQ(genesis[0].markup, "<p>In the <b>beginning</b></p>");
  EXPECT_TRUE(genesis[0].paragraph);
  EXPECT_EQ(genesis[1].reference.verse, 31U);

  // Every conversion makes a new module.
  const auto again =
      index_->convert("/doc.txt", "bible", "My Bible", "org", {row("GEN 1:1")});
  ASSERT_TRUE(again) << again.error().text();
  // The id holds a new random UUID each time, so an equal title does not lead to an equal path.
  EXPECT_NE(*again, *written);
  EXPECT_FALSE(module::ModuleReader::open(*again).value().metadata().machine_read);
}

TEST_F(Convert, WritesACommentaryOfRanges) {
  const auto written = index_->convert("/doc.txt", "commentary", "Notes", "org",
                                       {row("GEN 1:1-2"), row("GEN 1:3")});
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(written->parent_path().filename(), "commentaries");
  auto reader = module::ModuleReader::open(*written).value();
  // Verse 2 starts no entry of its own; it is found because the range 1-2 covers it.
  const auto first = reader.covering(reference::VerseRef::make("GEN", 1, 2)).value();
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first[0].start, reference::VerseRef::make("GEN", 1, 1));
  EXPECT_EQ(first[0].end, reference::VerseRef::make("GEN", 1, 2));
  // Verse 3 lies just past that range, so just the single-verse entry answers, with its end equal
  // to its start.
  const auto third = reader.covering(reference::VerseRef::make("GEN", 1, 3)).value();
  ASSERT_EQ(third.size(), 1U);
  EXPECT_EQ(third[0].end, reference::VerseRef::make("GEN", 1, 3));
}

// Tobit is not checked against the numbering, so one chapter can hold as many verses as the limit
// allows. The count equals the limit, which must still be accepted.
TEST_F(Convert, TakesExactlyTheEntryLimit) {
  std::vector<Draft> rows;
  for (std::uint32_t verse = 1; verse <= documents::max_draft_entries; ++verse) {
    rows.push_back(row("TOB 1:" + std::to_string(verse)));
  }
  const auto written = index_->convert("/doc.txt", "bible", "Many", "eng", rows);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(module::ModuleReader::open(*written).value().chapter("TOB", 1).value().size(),
            documents::max_draft_entries);
}

}  // namespace
