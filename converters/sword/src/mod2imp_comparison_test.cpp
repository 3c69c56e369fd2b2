// Compares what the reader gets from real SWORD modules with what the SWORD
// project's own exporter, mod2imp, prints for them: the same records, in the
// same order, under the same keys, with the same raw text.
//
// mod2imp prints some things its own way; the comparison maps them so:
// - keys: "[ Module Heading ]", "[ Testament 1 Heading ]" and "[ Testament 2
//   Heading ]" are the slots "__heading__:ot:0", "__heading__:ot:1" and
//   "__heading__:nt:1"; a general book's "/Part 1/Chapter 1" is
//   "Part 1 / Chapter 1";
// - texts: SWORD cleans line breaks before it hands out a raw text (line
//   feeds become spaces, leading breaks and trailing blanks go, the text ends
//   at a NUL); the same cleaning is applied to the reader's raw markup;
// - empty slots: mod2imp prints some empty records; they are left out on
//   both sides;
// - dictionary links: mod2imp prints a zLD link record as "@LINK key"; it is
//   resolved within mod2imp's own output, as the reader resolves it;
// - encoding: mod2imp prints the stored bytes; they are decoded with the
//   module's encoding like the reader's.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "reader.h"
#include "test_support.h"

namespace orvane_sword {
namespace {

struct Record {
  std::string key;
  std::string text;
  bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out) {
  *out << record.key << " => " << record.text.substr(0, 200);
}

// SWORD's cleaning of a raw text: line feeds become one space (a run of
// them keeps one line feed after the first), a carriage return becomes a
// line feed, breaks before the first other character go, and so do trailing
// spaces and line feeds (never the first character).
std::string sword_clean(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  bool space = false, carriage = false, data = false;
  int line_feeds = 0;
  for (const char c : text) {
    if (c == '\n') {
      if (!data) continue;
      space = !carriage;
      carriage = false;
      if (++line_feeds > 1) out += '\n';
      continue;
    }
    if (c == '\r') {
      if (!data) continue;
      out += '\n';
      space = false;
      carriage = true;
      continue;
    }
    data = true;
    line_feeds = 0;
    if (space) {
      space = false;
      if (c != ' ') out += ' ';
    }
    out += c;
  }
  while (out.size() > 1 && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string mapped_key(const std::string& key) {
  if (key == "[ Module Heading ]") return "__heading__:ot:0";
  if (key == "[ Testament 1 Heading ]") return "__heading__:ot:1";
  if (key == "[ Testament 2 Heading ]") return "__heading__:nt:1";
  if (key.starts_with('/')) {
    std::string out;
    for (const char c : std::string_view(key).substr(1)) {
      if (c == '/') {
        out += " / ";
      } else {
        out += c;
      }
    }
    return out;
  }
  return key;
}

// The records mod2imp prints for module `name` of the library `library`.
std::vector<Record> mod2imp_records(const std::string& name, const std::string& library,
                                    const conf::Config& config) {
  testing::TempDir home;  // keeps the user's own SWORD folders out
  const auto run = testing::run_process({"mod2imp", name},
                                        {{"SWORD_PATH", library}, {"HOME", home.path()}});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::pair<std::string, std::string>> raw;
  std::size_t pos = 0;
  while (pos < run.out.size()) {
    std::size_t end = run.out.find('\n', pos);
    if (end == std::string::npos) end = run.out.size();
    const std::string_view line = std::string_view(run.out).substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("$$$")) {
      raw.emplace_back(std::string(line.substr(3)), std::string());
    } else if (!raw.empty()) {
      raw.back().second += line;
      raw.back().second += '\n';
    }
  }
  std::vector<Record> records;
  std::map<std::string, std::string> by_key;
  for (auto& [key, bytes] : raw) {
    // Each record is followed by a line feed of its own.
    while (bytes.ends_with('\n')) bytes.pop_back();
    auto text = decode(config, bytes);
    EXPECT_TRUE(text) << key << ": " << text.error().text();
    records.push_back({mapped_key(key), text ? *text : std::string()});
    by_key[dictionary_key(config, key)] = records.back().text;
  }
  for (Record& record : records) {
    std::set<std::string> seen;
    while (record.text.starts_with("@LINK ") && seen.insert(record.text).second) {
      const auto target = by_key.find(dictionary_key(config, record.text.substr(6)));
      if (target == by_key.end()) break;
      record.text = target->second;
    }
  }
  std::erase_if(records, [](const Record& r) { return r.text.empty(); });
  return records;
}

struct ModuleCase {
  std::string label;
  std::string library;  // the SWORD library holding the module
  std::string conf;     // its configuration file's name
};

void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.label; }

class Mod2impComparison : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(Mod2impComparison, RecordsAgreeWithTheSwordExporter) {
  const ModuleCase& c = GetParam();
  const auto module = load(std::filesystem::path(c.library) / "mods.d" / c.conf);
  ASSERT_TRUE(module) << module.error().text();
  std::vector<Record> ours;
  for (const Entry& entry : module->entries) {
    std::string text = sword_clean(entry.raw_markup);
    if (!text.empty()) ours.push_back({entry.reference, std::move(text)});
  }
  const std::vector<Record> theirs =
      mod2imp_records(module->metadata.name, c.library, module->metadata);
  ASSERT_FALSE(theirs.empty());
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i], theirs[i]) << "record " << i;
  }
}

std::vector<ModuleCase> cases() {
  const std::string packaged = "/usr/share/sword";
  const std::string made = testing::test_modules().native();
  return {
      {"KJV", packaged, "engKJV2006eb.conf"},
      {"ReinaValera", packaged, "spaRV1909eb.conf"},
      {"Scofield", packaged, "scofield.conf"},
      {"TreasuryOfDavid", packaged, "tdavid.conf"},
      {"StrongsGreek", packaged, "strongsgreek.conf"},
      {"StrongsHebrew", packaged, "strongshebrew.conf"},
      {"Nave", packaged, "nave.conf"},
      {"RawText", made, "fxrawtext.conf"},
      {"RawText4", made, "fxrawtext4.conf"},
      {"ZTextVerseBlocks", made, "fxztextverse.conf"},
      {"ZText4", made, "fxztext4.conf"},
      {"RawCom", made, "fxrawcom.conf"},
      {"RawCom4", made, "fxrawcom4.conf"},
      {"ZCom4", made, "fxzcom4.conf"},
      {"RawLD", made, "fxrawld.conf"},
      {"RawLD4", made, "fxrawld4.conf"},
      {"ZLD", made, "fxzld.conf"},
      {"RawGenBook", made, "fxgenbook.conf"},
      {"LxxNumbering", made, "fxlxx.conf"},
      {"LeningradNumbering", made, "fxleningrad.conf"},
  };
}

INSTANTIATE_TEST_SUITE_P(Modules, Mod2impComparison, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

TEST(SwordClean, MatchesSwordsLineBreakCleaning) {
  EXPECT_EQ(sword_clean("\n\nA\n    \nB  \n"), "A     B");
  EXPECT_EQ(sword_clean("a\n\nb"), "a\n b");
  EXPECT_EQ(sword_clean("a\r\nb"), "a\nb");
  EXPECT_EQ(sword_clean(" "), " ");
  EXPECT_EQ(sword_clean(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace orvane_sword
