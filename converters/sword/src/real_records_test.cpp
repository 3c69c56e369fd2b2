// A property over real records: every record of every module Debian packages
// and the test-module script makes converts to stored markup that the
// stored-markup validator accepts — its text, each note body, each heading,
// the inlined form entries and commentary store, and each textual variant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adapter.h"
#include "markup/plain.h"
#include "markup/validate.h"
#include "reader.h"
#include "rich.h"
#include "test_support.h"

namespace orvane_sword {
namespace {

// The modules the reader accepts.
std::vector<std::filesystem::path> accepted_modules() {
  std::vector<std::filesystem::path> confs;
  for (const char* name :
       {"engKJV2006eb.conf", "spaRV1909eb.conf", "scofield.conf", "tdavid.conf",
        "strongsgreek.conf", "strongshebrew.conf", "nave.conf"}) {
    confs.push_back(testing::packaged(name));
  }
  for (const auto& item :
       std::filesystem::directory_iterator(testing::test_modules() / "mods.d")) {
    // These two are left out because a conf that load turns down ends the whole test at its
    // ASSERT_TRUE.
    const std::string name = item.path().filename().native();
    if (name != "fxlzss.conf" && name != "fxcipher.conf") confs.push_back(item.path());
  }
  return confs;
}

// Collects failures as text instead of asserting, so one bad record does not hide the ones after
// it. The list stops growing at 20 entries, shared by all records and both kinds of failure.
class Checker {
 public:
  void check(const std::string& where, const rich::Converted& converted) {
    ++texts_;
    one(where, "markup", converted.markup);
    // The converter builds its plain line while it writes the markup; reading the finished markup
    // back must give the same line. When markup::plain gives no value, nothing is compared here.
    if (const auto plain = markup::plain(converted.markup);
        plain && *plain != converted.plain && failures_.size() < 20) {
      failures_.push_back(where + " (plain line): " + converted.plain + " instead of " +
                          *plain);
    }
    for (const auto& note : converted.notes) one(where, "note", note.markup);
    for (const auto& heading : converted.headings) one(where, "heading", heading);
    one(where, "inlined", adapter::inlined(converted));
  }
  const std::vector<std::string>& failures() const { return failures_; }
  // Counts calls of check, not parts: a record with three notes still adds one.
  std::size_t texts() const { return texts_; }

 private:
  void one(const std::string& where, std::string_view part, std::string_view markup) {
    if (auto valid = markup::validate(markup); !valid && failures_.size() < 20) {
      failures_.push_back(where + " (" + std::string(part) +
                          "): " + valid.error().text() + ": " +
                          std::string(markup.substr(0, 300)));
    }
  }
  std::vector<std::string> failures_;
  std::size_t texts_ = 0;
};

TEST(RealRecords, EveryRecordConvertsToValidStoredMarkup) {
  Checker checker;
  std::size_t records = 0;
  for (const std::filesystem::path& conf : accepted_modules()) {
    SCOPED_TRACE(conf);
    auto module = load(conf, Analysis::Variants);
    // A failed load leaves the test here, before the loop below dereferences module.
    ASSERT_TRUE(module) << module.error().text();
    for (const Entry& entry : module->entries) {
      ++records;
      const std::string where = conf.filename().native() + " " + entry.reference;
      std::optional<std::string> rewritten;
      if (const auto verse = adapter::reference(entry.reference)) {
        rewritten = rich::contextual_references(entry.raw_markup, *verse);
      }
      checker.check(where, rich::convert(rewritten ? *rewritten : entry.raw_markup));
      // rich::convert drops the content of a seg of type x-variant unless its subtype is x-1, so
      // the other readings are reached only by converting each variant by itself.
      for (const sword_markup::Variant& variant : entry.markup.variants) {
        checker.check(where + " variant", rich::convert(variant.raw_markup));
      }
    }
  }
  // Without a floor, modules that load with no entries would let the test pass unchecked.
  EXPECT_GT(records, 88'000u);
  EXPECT_GE(checker.texts(), records);
  // SCOPED_TRACE has ended by now, so the conf name inside each failure's text is what tells the
  // module.
  for (const std::string& failure : checker.failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace orvane_sword
