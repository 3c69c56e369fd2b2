/*
 * Tests repair and the strict check through tables of small JSON texts, each read with
 * parse_settings, so a row names just the members it is about and the others keep their defaults.
 * Repair rows look at the mended record and then repair it again, which must change nothing. Check
 * rows name the expected sentence and compare the record's text before and after. Values that JSON
 * cannot hold, NaN and the infinities, are set directly in tests of their own.
 */
#include "settings/validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"

namespace {

using settings::Settings;

// A record read from `text`, which must be readable.
Settings read(std::string_view text) { return settings::parse_settings(text).value(); }

// The record as text, used as a snapshot to show that a call left it unchanged.
std::string written(const Settings& s) { return settings::to_compact_text(s).value(); }

TEST(SettingsRepair, ReplacesValuesOutsideTheirRules) {
  // Each row brings its own assertions, since the members to look at differ from row to row.
  struct Row {
    std::string input;
    std::function<void(const Settings&)> check;
  };
  const std::vector<Row> rows{
      {R"({"theme":"Dark","book_order":"greek"})",
       [](const Settings& s) {
         // Choices match by exact case, so "Dark" is as unknown as "greek" and both fall back.
         EXPECT_EQ(s.theme, "system");
         EXPECT_EQ(s.book_order, "english");
       }},
      {R"({"theme":"light","book_order":"hebrew"})",
       [](const Settings& s) {
         EXPECT_EQ(s.theme, "light");
         EXPECT_EQ(s.book_order, "hebrew");
       }},
      {R"({"scale":0.75,"width":640,"height":16000})",
       [](const Settings& s) {
         // The bounds themselves are allowed: this row and the next put each of the three numbers
         // once on its lower and once on its upper bound.
         EXPECT_EQ(s.scale, 0.75);
         EXPECT_EQ(s.width, 640.0);
         EXPECT_EQ(s.height, 16000.0);
       }},
      {R"({"scale":2,"width":16000,"height":480})",
       [](const Settings& s) {
         EXPECT_EQ(s.scale, 2.0);
         EXPECT_EQ(s.width, 16000.0);
         EXPECT_EQ(s.height, 480.0);
       }},
      {R"({"scale":0.7499,"width":639,"height":479})",
       [](const Settings& s) {
         // Just below each lower bound. The value becomes the default and is not moved to the
         // nearest bound: 639 gives 1280, not 640.
         EXPECT_EQ(s.scale, 1.0);
         EXPECT_EQ(s.width, 1280.0);
         EXPECT_EQ(s.height, 850.0);
       }},
      {R"({"scale":2.0001,"width":100000,"height":16000.5})",
       [](const Settings& s) {
         // The same above the upper bounds, where even half a unit too much, 16000.5, is replaced.
         EXPECT_EQ(s.scale, 1.0);
         EXPECT_EQ(s.width, 1280.0);
         EXPECT_EQ(s.height, 850.0);
       }},
      {R"({"hidden":["search","bible","search","Bible","toolbar"]})",
       [](const Settings& s) {
         // "Bible" differs in case and "toolbar" is no pane id, so both go; the second "search" is
         // a repeat, and what is left is sorted.
         EXPECT_EQ(s.hidden, (std::vector<std::string>{"bible", "search"}));
       }},
      {R"({"named":null})", [](const Settings& s) { EXPECT_EQ(s.named.dump(), "[]"); }},
      {R"({"named":{"name":"x"}})",
       [](const Settings& s) { EXPECT_EQ(s.named.dump(), "[]"); }},
      {R"({"named":[{"name":"  \u3000","layout":{}},{"name":" A ","layout":{},"extra":1},)"
       R"({"name":"B","layout":[]},{"name":5,"layout":{}},{"layout":{}},7,)"
       R"({"name":"C","layout":{"grid":{}}}]})",
       [](const Settings& s) {
         // Two of seven items stay. The first name is only white space, U+3000 included; the
         // others fail by an array as layout, a number as name, a missing name, or being no
         // object. Kept items are not tidied: " A " keeps its spaces and its extra key, and C
         // keeps a layout without `panels`, which only the strict check refuses.
         EXPECT_EQ(
             s.named.dump(),
             R"([{"name":" A ","layout":{},"extra":1},{"name":"C","layout":{"grid":{}}}])");
       }},
      {R"({"shortcuts":[1]})",
       [](const Settings& s) { EXPECT_EQ(s.shortcuts.dump(), "{}"); }},
      {R"({"shortcuts":{"a":5,"b":"","c":"Ctrl+K","d":null}})",
       [](const Settings& s) {
         // An empty text is still a text and stays; the number and the null are dropped.
         EXPECT_EQ(s.shortcuts.dump(), R"({"b":"","c":"Ctrl+K"})");
       }},
      {R"({"windows":"none"})",
       [](const Settings& s) { EXPECT_EQ(s.windows.dump(), "{}"); }},
      {R"({"windows":{"a":5,"b":{"open":true},"c":{"width":700,"height":240},)"
       R"("d":{"width":319.5,"height":"tall"},"e":{"width":16000,"height":16001}}})",
       [](const Settings& s) {
         // Window a is no object and goes. In b both sizes are missing and are added. In c the
         // integers stay integers, and 240 is just allowed. In d 319.5 is below 320 and the height
         // is a text. In e 16000 fits but 16001 does not. The keys of each window come out sorted,
         // so height stands before open and width.
         EXPECT_EQ(json::write_compact(s.windows),
                   R"({"b":{"height":650.0,"open":true,"width":700.0},)"
                   R"("c":{"height":240,"width":700},)"
                   R"("d":{"height":650.0,"width":700.0},)"
                   R"("e":{"height":650.0,"width":16000}})");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    Settings s = read(row.input);
    s.repair();
    row.check(s);
    // Repair must settle in one pass, because the strict check takes any difference it makes as a
    // fault.
    Settings again = s;
    again.repair();
    EXPECT_EQ(again, s);  // a repaired record stays as it is
  }
}

TEST(SettingsRepair, NotFiniteFloatsAndUntouchedKeys) {
  // Only the three floats at the top may change. The values below them look wrong or odd, but
  // repair has no rule for them: repeats in `hidden_books`, a size of 99, an array as reader, a
  // number as layout and a relative folder all stay.
  Settings s;
  s.scale = std::nan("");
  s.width = INFINITY;
  s.height = -INFINITY;
  s.scale_manual = true;
  s.maximized = true;
  s.hidden_books = {"b", "a", "a"};
  s.preset = "";
  s.appearance.size = 99;
  s.reader = Json::array();
  s.layout = 5;
  s.downloads_folder = "relative";
  s.other_keys["x"] = nullptr;
  // Copied before the repair, and the floats are then set to their fallbacks. A NaN left in the
  // copy would make the comparison fail whatever repair did.
  Settings expected = s;
  expected.scale = 1.0;
  expected.width = 1280.0;
  expected.height = 850.0;
  s.repair();
  EXPECT_EQ(s, expected);
}

TEST(SettingsCheck, AnswersTheFirstFailingSentence) {
  // An empty view stands for success, as none of the four sentences is empty.
  constexpr std::string_view ok;
  const std::string_view m1 = settings::invalid_settings;
  const std::string_view m2 = settings::invalid_reading_or_layout;
  const std::string_view m3 = settings::invalid_named_layout;
  const std::string_view m4 = settings::unsupported_choice;
  struct Row {
    std::string input;
    std::string_view message;  // empty: accepted
  };
  // Rows with two faults pin the order of the tests: a bad reader with the accent "red" gives the
  // second sentence, and a bad named layout with that accent gives the third. Others sit on both
  // sides of a limit, such as a font of 100 and of 101 bytes. A window without sizes fails because
  // repair would add them. Repeats in `hidden` pass alone but not beside the unknown "toolbar".
  const std::vector<Row> rows{
      {"{}", ok},
      {R"({"theme":"Dark"})", m1},
      {R"({"book_order":"Hebrew"})", m1},
      {R"({"scale":0.7499})", m1},
      {R"({"width":639})", m1},
      {R"({"height":16000.5})", m1},
      {R"({"hidden":["search","bible","search","toolbar"]})", m1},
      {R"({"hidden":["search","bible","search"]})", ok},
      {R"({"named":[{"name":"   ","layout":{"grid":{},"panels":{}}}]})", m1},
      {R"({"named":null})", m1},
      {R"({"named":[{"name":"Mine","layout":{}}]})", m3},
      {R"({"named":[{"name":"Mine","layout":{"grid":{},"panels":[]}}]})", m3},
      {R"({"named":[{"name":"Mine","layout":{"grid":{},"panels":{}}}]})", ok},
      {R"({"shortcuts":{"a":5}})", m1},
      {R"({"shortcuts":{"a":""}})", ok},
      {R"({"windows":{"notes":{}}})", m1},
      {R"({"windows":{"notes":{"width":700,"height":650}}})", ok},
      {R"({"windows":{"notes":5}})", m1},
      {R"({"reader":[]})", m2},
      {R"({"reader":"tabs"})", m2},
      {R"({"reader":{"tabs":[]}})", ok},
      {R"({"layout":{}})", m2},
      {R"({"layout":{"grid":{}}})", m2},
      {R"({"layout":{"grid":[],"panels":{}}})", m2},
      {R"({"layout":[]})", m2},
      {R"({"layout":{"grid":{},"panels":{}}})", ok},
      {R"({"layout":null})", ok},
      {R"({"reader":[],"appearance":{"accent":"red"}})", m2},
      {R"({"reader":[],"named":[{"name":"x","layout":{}}]})", m2},
      {R"({"named":[{"name":"x","layout":{}}],"appearance":{"accent":"red"}})", m3},
      {R"({"appearance":{"accent":"#a1B2c3"}})", ok},
      {R"({"appearance":{"accent":"#a1B2c"}})", m4},
      {R"({"appearance":{"accent":"a1B2c3d"}})", m4},
      {R"({"appearance":{"accent":"#a1B2cg"}})", m4},
      {R"({"appearance":{"font":""}})", m4},
      {R"({"appearance":{"font":")" + std::string(100, 'f') + R"("}})", ok},
      {R"({"appearance":{"font":")" + std::string(101, 'f') + R"("}})", m4},
      {R"({"appearance":{"font":"Noto\tSans"}})", m4},
      {R"({"appearance":{"font":"Noto\u007fSans"}})", m4},
      {R"({"appearance":{"font":"Noto\u0085Sans"}})", m4},
      {R"({"appearance":{"font":"Noto\u00a0Sans \u00e9"}})", ok},
      {R"({"appearance":{"size":0.75}})", ok},
      {R"({"appearance":{"size":3}})", ok},
      {R"({"appearance":{"size":3.01}})", m4},
      {R"({"appearance":{"spacing":0.99}})", m4},
      {R"({"appearance":{"column":30}})", ok},
      {R"({"appearance":{"column":160}})", ok},
      {R"({"appearance":{"column":29}})", m4},
      {R"({"appearance":{"column":161}})", m4},
      {R"({"appearance":{"density":"Roomy"}})", m4},
      {R"({"appearance":{"numbers":"none"}})", m4},
      {R"({"appearance":{"strong":"always"}})", m4},
      {R"({"appearance":{"scrollbars":"never"}})", m4},
      {R"({"downloads_folder":"Downloads"})", m4},
      {R"({"downloads_folder":""})", m4},
      {R"({"downloads_folder":"/does/not/exist"})", ok},
      {R"({"extra_folders":["/a","b"]})", m4},
      {R"({"extra_folders":["/a"],"hidden_books":["z","z"],"preset":"","maximized":true})",
       ok},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const Settings s = read(row.input);
    // Taken before the call, so that a change made by the check would show in the comparison at
    // the end of the loop.
    const std::string before = written(s);
    const auto result = settings::check(s);
    if (row.message.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a success.
      EXPECT_TRUE(result.has_value()) << result.error().text();
    } else {
      // An assertion rather than an expectation, since the next line reads the error and there
      // must be one. A failure here ends the test and skips the remaining rows.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), row.message);
    }
    EXPECT_EQ(written(s), before);  // the check changes nothing
  }
}

// Repair does not touch the spacing, so nothing is mended here. The repaired copy still differs
// from the record because NaN is unequal to itself, and so the first sentence is given although
// spacing has its own range test under the fourth.
TEST(SettingsCheck, NaNAnywhereFails) {
  Settings s;
  s.appearance.spacing = std::nan("");
  EXPECT_EQ(settings::check(s).error().text(), settings::invalid_settings);
}

}  // namespace
