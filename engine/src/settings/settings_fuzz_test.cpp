// Random and mutated settings texts fed to the reader, the file loader and
// the merge. Every answer must be a repaired record or one of the sentences
// the callers show; nothing may crash (run it under the sanitizers too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "json/strict.h"
#include "json/writing.h"
#include "settings/file.h"
#include "settings/merge.h"
#include "settings/settings.h"
#include "settings/validation.h"

namespace {

namespace fs = std::filesystem;
using settings::Settings;

// Built on the first call and shared by reference afterwards, so drawing a key copies no list.
const std::vector<std::string>& keys() {
  // Keys the generator and the mutator draw from: the record's own, the
  // appearance keys, the members the repair looks at, and a few others.
  static const std::vector<std::string> list{"appearance",    "theme",
                                             "scale",         "scale_manual",
                                             "width",         "height",
                                             "maximized",     "layout",
                                             "hidden",        "book_order",
                                             "reader",        "hidden_books",
                                             "extra_folders", "named",
                                             "shortcuts",     "preset",
                                             "windows",       "downloads_folder",
                                             "accent",        "font",
                                             "size",          "spacing",
                                             "column",        "density",
                                             "numbers",       "headings",
                                             "strong",        "scrollbars",
                                             "animations",    "grid",
                                             "panels",        "name",
                                             "open",          "x",
                                             "unknown",       ""};
  return list;
}

// The order matters, because settings_like picks by position: 0 to 3 for theme, 5 to 7 for pane
// ids, 10 to 13 for layout names and 14 to 15 for the downloads folder. Insert new texts at the
// end, or adjust those indexes.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> list{
      "system", "dark",        "Dark",         "hebrew",   "english",   "bible",
      "search", "toolbar",     "#a1b2c3",      "#xyz",     "Noto Sans", "",
      " ",      "\t",          "/abs/path",    "relative", "hover",     "always",
      "roomy",  "superscript", "\u00e9\u0085", "Classic"};
  return list;
}

// Source of all the random choices in the test. It builds arbitrary JSON, JSON shaped like
// settings, and damaged texts, all from one engine, so adding or removing a draw shifts everything
// drawn after it.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Uniform over 0 to n - 1. n must be at least 1: for 0 the subtraction wraps round to the
  // largest size_t.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  // Draws 0 to 99, so chance(25) is true for 0 to 24.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  // Mixes unsigned, signed and floating values, because the reader and json::equal tell the kinds
  // apart. Case 3 yields 0.75, 1.0, 1.25 or 1.5, and the default whole floats such as 80.0.
  Json number() {
    switch (below(6)) {
      case 0:
        return Json(below(200000));
      case 1:
        return Json(-static_cast<std::int64_t>(below(1000)));
      case 2:
        return Json(std::uniform_real_distribution<double>(-10, 20000)(random_));
      case 3:
        return Json(static_cast<double>(below(4)) * 0.25 + 0.75);
      case 4:
        // One more than the largest value that column accepts.
        return Json(std::uint64_t{4294967296});
      default:
        return Json(static_cast<double>(below(200)));
    }
  }

  Json value(int depth) {
    // Kinds 0 to 3 are scalars. Beyond depth 3 only those are drawn, which ends the recursion
    // between value and object.
    const std::size_t kind = below(depth > 3 ? 4 : 6);
    switch (kind) {
      case 0:
        return Json();
      case 1:
        return Json(chance(50));
      case 2:
        return number();
      case 3:
        return Json(texts()[below(texts().size())]);
      case 4: {
        Json array = Json::array();
        for (std::size_t i = below(5); i > 0; --i) array.push_back(value(depth + 1));
        return array;
      }
      default:
        return object(depth + 1);
    }
  }

  Json object(int depth) {
    Json out = Json::object();
    for (std::size_t i = below(8); i > 0; --i) {
      // A key drawn again overwrites its earlier value, so seven draws can leave fewer than seven
      // members.
      out[keys()[below(keys().size())]] = value(depth);
    }
    return out;
  }

  // An object shaped like settings: named keys with values mostly of their
  // own type and near their bounds, sometimes anything at all.
  Json settings_like() {
    Json out = Json::object();
    if (chance(50)) out["theme"] = texts()[below(4)];
    if (chance(50)) out["scale"] = number();
    if (chance(30))
      out["hidden"] = Json::array({texts()[5 + below(3)], texts()[5 + below(3)]});
    if (chance(40)) out["layout"] = layout();
    if (chance(40)) {
      Json named = Json::array();
      for (std::size_t i = below(3); i > 0; --i) {
        // A name can be blank and a layout malformed, so both the repair and the strict check have
        // entries to act on.
        named.push_back(Json{{"name", texts()[10 + below(4)]}, {"layout", layout()}});
      }
      out["named"] = named;
    }
    if (chance(40)) {
      Json appearance = Json::object();
      for (const char* key : {"accent", "font", "density"}) {
        if (chance(50)) appearance[key] = texts()[below(texts().size())];
      }
      for (const char* key : {"size", "spacing", "column"}) {
        // column can receive a fraction, a negative number or one that is too large; the read of
        // the whole record then fails.
        if (chance(50)) appearance[key] = number();
      }
      out["appearance"] = appearance;
    }
    if (chance(30))
      out["downloads_folder"] = chance(50) ? Json() : Json(texts()[14 + below(2)]);
    if (chance(30)) out["windows"] = Json{{"notes", Json{{"width", number()}}}};
    // Can overwrite a member set above with a value of any type, or add an appearance key at the
    // top level, where it is an unknown key.
    if (chance(20)) out[keys()[below(keys().size())]] = value(1);
    return out;
  }

  Json layout() {
    // Starting at depth 2 still allows containers two levels deep in place of a layout.
    if (chance(20)) return value(2);
    Json out = Json::object();
    // grid and panels are each left out one time in five, since a layout lacking one of them is a
    // case the strict check has to refuse.
    if (chance(80)) out["grid"] = chance(80) ? Json::object() : value(3);
    if (chance(80)) out["panels"] = chance(80) ? Json::object() : value(3);
    return out;
  }

  // A text derived from `seed` by a few random edits.
  std::string mutate(std::string text) {
    // Fragments that break or bend the syntax: stray brackets, a number beyond the range of a
    // double, a lone surrogate escape, a byte-order mark and a byte that is not UTF-8.
    static const std::vector<std::string> tokens{
        "{",
        "}",
        "[",
        "]",
        "\"",
        ",",
        ":",
        "null",
        "true",
        "1.0",
        "-1",
        "1e400",
        "0",
        "\"theme\":",
        "\"appearance\":",
        "\"\\ud800\"",
        "\xEF\xBB\xBF",
        "\xff",
        " ",
        "\n",
        "\"named\":[{\"name\":\"a\",\"layout\":{}}]",
        "[[[[[[[[",
        "\\",
        "\"x\":1,"};
    for (std::size_t edits = 1 + below(4); edits > 0; --edits) {
      // The position may equal the size, which is valid for insert and erase; the cases that read
      // or overwrite a byte test for it first.
      const std::size_t at = text.empty() ? 0 : below(text.size() + 1);
      switch (below(5)) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(below(256));
          break;
        case 1:
          text.insert(at, tokens[below(tokens.size())]);
          break;
        case 2:
          // Removes up to 15 bytes; erase stops at the end of the text by itself.
          text.erase(at, below(16));
          break;
        case 3: {
          const std::size_t length = below(32);
          if (at < text.size())
            text.insert(below(text.size() + 1), text.substr(at, length));
          break;
        }
        default:
          // Up to 139 openers in a row, enough to pass the reader's nesting limit of 128.
          text.insert(at, std::string(below(140), below(2) ? '[' : '{'));
      }
    }
    return text;
  }

 private:
  std::mt19937_64 random_;
};

// The path sentence is left out, so a merge that answered with it would fail the test: the current
// records here are defaults or were read from text.
const std::set<std::string>& merge_sentences() {
  static const std::set<std::string> list{
      std::string(settings::settings_not_object),
      std::string(settings::settings_invalid_value),
      std::string(settings::invalid_settings),
      std::string(settings::invalid_reading_or_layout),
      std::string(settings::invalid_named_layout),
      std::string(settings::unsupported_choice)};
  return list;
}

// A repaired record is left alone by a second repair, passes at least the
// first test of the strict check, and reads back from its own text.
void expect_repaired(const Settings& s) {
  Settings again = s;
  again.repair();
  EXPECT_EQ(again, s);
  const auto checked = settings::check(s);
  if (!checked) {
    // The repair does not touch every field the strict check looks at. An appearance size of 5
    // survives it and is refused as an unsupported choice, so only the sentence for invalid
    // settings is ruled out.
    EXPECT_NE(checked.error().text(), settings::invalid_settings);
  }
  const auto text = settings::to_indented_text(s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(settings::parse_settings(*text).value(), s);
}

TEST(SettingsFuzz, RandomAndMutatedTexts) {
  // A fixed seed repeats the same run with the same standard library, so a failing round can be
  // reproduced.
  Generator gen(20240611);
  std::vector<std::string> seeds{
      settings::to_indented_text(Settings{}).value(), "{}",
      R"({"theme":"dark","zz":[1,{"b":2,"a":1}],"windows":{"n":{}}})"};
  std::string folder_name = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own buffer, and
  // the folder path is taken only afterwards.
  ASSERT_NE(mkdtemp(folder_name.data()), nullptr);
  const fs::path folder = folder_name;
  const fs::path path = folder / "settings.json";

  // Starts with one record, so that the later draw from the list never has an empty range.
  std::vector<Settings> currents{Settings{}};
  for (int round = 0; round < 10000; ++round) {
    std::string text;
    // The second chance applies to the remaining 75 percent, so about 25 percent of texts look
    // like settings, 15 percent are arbitrary objects and 60 percent are mutations.
    if (gen.chance(25)) {
      text = json::write_compact(gen.settings_like());
    } else if (gen.chance(20)) {
      text = json::write_compact(gen.object(0));
    } else {
      text = gen.mutate(seeds[gen.below(seeds.size())]);
    }
    SCOPED_TRACE(text.substr(0, 200));

    const auto parsed = settings::parse_settings(text);
    // Stays at the defaults when the text cannot be parsed, which is also what the file loader
    // must then answer.
    Settings expected;
    if (parsed) {
      expected = *parsed;
      expected.repair();
      expect_repaired(expected);
      // Accepted texts become seeds themselves, so later mutations can build on earlier ones.
      if (gen.chance(10)) seeds.push_back(settings::to_compact_text(*parsed).value());
      if (gen.chance(10)) currents.push_back(*parsed);  // unrepaired, on purpose
    }

    if (round % 8 == 0) {
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before load opens it.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      const auto loaded = settings::load(path);
      EXPECT_TRUE(loaded.writable);
      EXPECT_EQ(loaded.settings, expected);
      // Clears the damaged copy, if there is one, and the file itself, so the next load sees only
      // its own text.
      fs::remove(folder / "settings.json.damaged");
      fs::remove(path);
    }

    // Parsed as plain JSON and not as a record, so arrays, scalars and wrongly typed members reach
    // the merge too.
    const auto incoming = json::parse_strict(text);
    if (!incoming) continue;
    Json base;
    // The base is either the incoming value itself, so no key counts as changed, or a random
    // object, or null, so every key the interface owns is taken.
    switch (gen.below(3)) {
      case 0:
        base = *incoming;
        break;
      case 1:
        base = gen.object(0);
        break;
      default:
        break;
    }
    if (gen.chance(50) && incoming->is_object() && base.is_object()) {
      for (const auto& [key, value] : incoming->items()) {
        // Copying about half of the incoming members into the base leaves some keys unchanged and
        // others changed within one merge.
        if (gen.chance(50)) base[key] = value;
      }
    }
    // A reference into the vector, valid only because nothing is added to currents between here
    // and the merge.
    const Settings& current = currents[gen.below(currents.size())];
    const auto merged = settings::merge(current, *incoming, base);
    // Whatever the current record held, a successful merge has to pass the strict check and be
    // writable, while a failed one has to give a known sentence.
    if (merged) {
      EXPECT_TRUE(settings::check(*merged).has_value());
      EXPECT_TRUE(settings::to_json(*merged).has_value());
    } else {
      EXPECT_TRUE(merge_sentences().contains(merged.error().text()))
          << merged.error().text();
    }
  }
  fs::remove_all(folder);
}

}  // namespace
