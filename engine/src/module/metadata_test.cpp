/*
 * Pins down the defaults, the validation rules with their order and exact messages, the folder of
 * each kind and the JSON text. The validation test is table-driven: a row starts out valid and
 * names only the fields it changes, so its expected error comes from those fields.
 */
#include "module/metadata.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Metadata, MakeFillsTheDefaults) {
  // Taken before make() runs and in whole seconds like imported_at, so it is a lower bound for it
  // unless the clock is set back.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const module::Metadata m = module::Metadata::make("kjv", "bible", "King James");
  EXPECT_EQ(m.id, "kjv");
  EXPECT_EQ(m.kind, "bible");
  EXPECT_EQ(m.title, "King James");
  EXPECT_EQ(m.short_name, "King James");
  EXPECT_EQ(m.language, "und");
  EXPECT_EQ(m.direction, "ltr");
  EXPECT_EQ(m.versification, "org");
  EXPECT_EQ(m.licence, "Not specified by source; personal use only");
  EXPECT_EQ(m.source, "");
  EXPECT_EQ(m.content_version, "1");
  EXPECT_EQ(m.importer_version, "1.0.4");
  EXPECT_FALSE(m.machine_read);
  EXPECT_GE(m.imported_at, static_cast<std::uint64_t>(before));
  // Leaves five seconds for a slow run, since the exact time cannot be known.
  EXPECT_LE(m.imported_at, static_cast<std::uint64_t>(before) + 5);
}

TEST(Metadata, ValidateChecksTheRulesInOrder) {
  // The defaults form a valid record. A row that names no error therefore expects validate() to
  // succeed.
  struct Row {
    std::string name;
    std::string id = "kjv";
    std::string kind = "bible";
    std::string title = "KJV";
    std::string direction = "ltr";
    std::string language = "en";
    std::string licence = "Public domain";
    std::string error = "";  // empty: valid
  };
  const std::string id_error =
      "Module id must contain lowercase letters, digits and hyphens";
  // The second row breaks two rules at once and expects the id's message, which shows that the id
  // is checked before the kind. The two licence rows stand on either side of the limit: 65536
  // bytes are still accepted, one more is not. The no-break space row shows that blank titles are
  // judged by Unicode white space, not only ASCII.
  const Row rows[] = {
      {.name = "valid"},
      {.name = "empty id before unknown kind",
       .id = "",
       .kind = "scroll",
       .error = id_error},
      {.name = "upper-case id", .id = "KJV", .error = id_error},
      {.name = "underscore", .id = "k_jv", .error = id_error},
      {.name = "hyphens at both ends", .id = "-k--jv-"},
      {.name = "unknown kind", .kind = "Bible", .error = "Unknown module kind: Bible"},
      {.name = "blank title", .title = "   ", .error = "Module title is required"},
      {.name = "no-break space title",
       .title = "\u00a0",
       .error = "Module title is required"},
      {.name = "LTR", .direction = "LTR", .error = "Invalid module direction"},
      {.name = "rtl", .direction = "rtl"},
      {.name = "en-US", .language = "en-US"},
      {.name = "grc", .language = "grc"},
      {.name = "x-custom1", .language = "x-custom1"},
      {.name = "empty tag", .language = "", .error = "Invalid language tag"},
      {.name = "trailing hyphen", .language = "en-", .error = "Invalid language tag"},
      {.name = "two hyphens", .language = "en--US", .error = "Invalid language tag"},
      {.name = "nine letters", .language = "abcdefghi", .error = "Invalid language tag"},
      {.name = "underscore tag", .language = "en_US", .error = "Invalid language tag"},
      {.name = "licence of 64 KiB", .licence = std::string(65536, 'x')},
      {.name = "licence over 64 KiB",
       .licence = std::string(65537, 'x'),
       .error = "Module metadata text exceeds the limit of 64 KiB"},
      {.name = "title over 64 KiB",
       .title = std::string(65537, 'x'),
       .error = "Module metadata text exceeds the limit of 64 KiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // make() also copies the title into short_name, so in the row with the overlong title both
    // fields are over the limit. Fields without a column in Row keep the defaults from make().
    module::Metadata m = module::Metadata::make(row.id, row.kind, row.title);
    m.direction = row.direction;
    m.language = row.language;
    m.licence = row.licence;
    const auto result = m.validate();
    if (row.error.empty()) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      // Ends the test if validation passed, because there would be no error to read on the next
      // line.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), row.error);
    }
  }
}

TEST(Metadata, KindsHaveFolders) {
  // A second copy of the table in metadata.cpp, written out so that an accidental change there is
  // noticed; a new kind belongs in both.
  const std::pair<const char*, const char*> kinds[] = {
      {"bible", "bibles"},
      {"commentary", "commentaries"},
      {"dictionary", "dictionaries"},
      {"lexicon", "lexicons"},
      {"topics", "topics"},
      {"book", "books"},
      {"devotional", "devotionals"},
      {"harmony", "harmonies"},
      {"map", "maps"},
  };
  for (const auto& [kind, folder] : kinds)
    EXPECT_EQ(module::folder(kind).value(), folder);
  // A folder name is not itself a kind, so the lookup does not work backwards.
  EXPECT_EQ(module::folder("bibles").error().text(), "Unknown module kind: bibles");
}

TEST(Metadata, JsonFormKeepsFieldOrder) {
  module::Metadata m = module::Metadata::make("kjv", "bible", "KJV");
  // make() stores the current time, so a fixed value is needed for the text to be the same on
  // every run.
  m.imported_at = 12;
  // Compares the dumped text instead of single members, because only the text shows their order.
  // The empty source is still written out, as is the false machine_read.
  EXPECT_EQ(
      module::to_json(m).dump(),
      R"({"id":"kjv","kind":"bible","title":"KJV","short_name":"KJV","language":"und",)"
      R"("direction":"ltr","versification":"org",)"
      R"("licence":"Not specified by source; personal use only","source":"",)"
      R"("content_version":"1","imported_at":12,"importer_version":"1.0.4",)"
      R"("machine_read":false})");
}

}  // namespace
