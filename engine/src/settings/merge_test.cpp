/*
 * Table-driven tests of settings::merge, in two halves: merges that succeed and merges that are
 * refused. The successful rows start from one current record that holds a value needing repair.
 * Each states its expectation as an edit of the repaired record, so the repair, the choice of keys
 * and the values taken are checked in a single comparison. The refusal rows pair an incoming text
 * with the exact sentence expected.
 */
#include "settings/merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/strict.h"
#include "settings/validation.h"

namespace {

using settings::Settings;

Json parse(std::string_view text) { return json::parse_strict(text).value(); }

// Current settings that differ from the defaults in the shell's keys and in
// one value the repair will correct.
Settings current_settings() {
  Settings s;
  s.theme = "light";
  s.width = 900;
  s.height = 700;
  s.maximized = true;
  s.hidden_books = {"kjv"};
  s.windows = parse(R"({"notes":{"open":true,"width":700,"height":650}})");
  s.scale = 7;  // repaired to 1.0 before the merge
  s.other_keys["kept"] = parse("[1]");
  s.downloads_folder = "/home/u/Downloads";
  return s;
}

// Takes its argument by value, so the caller's record keeps its unrepaired scale and can still be
// compared after the merges.
Settings repaired(Settings s) {
  s.repair();
  return s;
}

TEST(SettingsMerge, TakesOnlyChangedKeysTheInterfaceOwns) {
  const Settings current = current_settings();
  struct Row {
    std::string incoming;
    std::string base;                       // empty: no base
    std::function<void(Settings&)> change;  // applied to the repaired current
  };
  // An empty change means that the merge takes nothing. The theme rows walk through the base:
  // "dark" over base "light" is taken, "system" over base "system" is not even though the current
  // theme is "light", and a missing, non-object or keyless base takes the key. A null
  // downloads_folder clears the current path, while scale_manual and reader are null already.
  const std::vector<Row> rows{
      {R"({"width":900})", "", [](Settings&) {}},
      {R"({"width":5,"height":5,"maximized":false,"hidden_books":[],"windows":{}})", "",
       [](Settings&) {}},
      {R"({"theme":"dark"})", R"({"theme":"light"})",
       [](Settings& s) { s.theme = "dark"; }},
      {R"({"theme":"system"})", R"({"theme":"system"})", [](Settings&) {}},
      {R"({"theme":"dark"})", "", [](Settings& s) { s.theme = "dark"; }},
      {R"({"theme":"dark"})", "[]", [](Settings& s) { s.theme = "dark"; }},
      {R"({"theme":"dark"})", R"({"scale":1.0})", [](Settings& s) { s.theme = "dark"; }},
      // The base compares by kind: 2 and 2.0 differ, so the key is taken.
      {R"({"scale":1.5,"layout":{"grid":{"w":1},"panels":{}}})",
       R"({"scale":1.5,"layout":{"grid":{"w":1.0},"panels":{}}})",
       [](Settings& s) { s.layout = parse(R"({"grid":{"w":1},"panels":{}})"); }},
      {R"({"appearance":{"size":1.2}})", "",
       [](Settings& s) {
         // The incoming object names only size, so the expectation starts from a fresh Appearance:
         // size 1.2 and the other ten keys at their defaults.
         s.appearance = {};
         s.appearance.size = 1.2;
       }},
      {R"({"downloads_folder":null,"scale_manual":null,"reader":null})", "",
       [](Settings& s) { s.downloads_folder.reset(); }},
      {R"({"brand_new":{"b":2,"a":1},"kept":[2]})", "",
       [](Settings& s) {
         s.other_keys["brand_new"] = parse(R"({"a":1,"b":2})");
         s.other_keys["kept"] = parse("[2]");
       }},
      // hidden keeps the order and repeats the interface sent.
      {R"({"hidden":["search","bible","search"]})", "",
       [](Settings& s) {
         s.hidden = {"search", "bible", "search"};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.incoming + " over base " + row.base);
    const Json base = row.base.empty() ? Json() : parse(row.base);
    const auto merged = settings::merge(current, parse(row.incoming), base);
    ASSERT_TRUE(merged.has_value()) << merged.error().text();
    // The expectation starts from the repaired record, so scale is 1.0 and not 7 even in rows that
    // send no scale.
    Settings expected = repaired(current);
    row.change(expected);
    EXPECT_EQ(*merged, expected);
  }
  EXPECT_EQ(current, current_settings());  // never changed
}

TEST(SettingsMerge, Refusals) {
  struct Row {
    std::string incoming;
    std::string_view message;
  };
  // A value of the wrong type fails while the record is read and gives settings_invalid_value; a
  // value of the right type that breaks a rule gets the strict check's sentence. So size 5 is an
  // unsupported choice, while column 80.5 is an invalid value because column takes integers. The
  // array of twelve is one longer than the appearance's eleven fields.
  const std::vector<Row> rows{
      {"null", settings::settings_not_object},
      {"[]", settings::settings_not_object},
      {R"("settings")", settings::settings_not_object},
      {R"({"theme":"Dark"})", settings::invalid_settings},
      {R"({"appearance":{"size":5}})", settings::unsupported_choice},
      {R"({"appearance":{"shade":1}})", settings::settings_invalid_value},
      {R"({"appearance":{"column":80.5}})", settings::settings_invalid_value},
      {R"({"appearance":null})", settings::settings_invalid_value},
      {R"({"appearance":[1,2,3,4,5,6,7,8,9,10,11,12]})",
       settings::settings_invalid_value},
      {R"({"theme":null})", settings::settings_invalid_value},
      {R"({"hidden":null})", settings::settings_invalid_value},
      {R"({"layout":{"grid":{}}})", settings::invalid_reading_or_layout},
      {R"({"named":[{"name":" ","layout":{"grid":{},"panels":{}}}]})",
       settings::invalid_settings},
      {R"({"named":[{"name":"Mine","layout":{}}]})", settings::invalid_named_layout},
      {R"({"downloads_folder":"Downloads"})", settings::unsupported_choice},
      {R"({"extra_folders":["modules"]})", settings::unsupported_choice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.incoming);
    // No base is passed, so it is null and the merge tries every key that the interface owns.
    const auto merged = settings::merge(current_settings(), parse(row.incoming));
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().text(), row.message);
  }
  Settings bad_path;
  // The byte 0xff never occurs in UTF-8. The incoming object is empty, so the refusal comes from
  // the current record alone.
  bad_path.extra_folders = {"/m\xff"};
  EXPECT_EQ(settings::merge(bad_path, parse("{}")).error().text(),
            settings::invalid_utf8_path);
}

}  // namespace
