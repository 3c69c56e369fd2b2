/*
 * Pins how a settings record becomes JSON text and is read back: the exact text of the defaults,
 * which input is taken or refused, and what makes two records equal. The tests build a record by
 * hand or with parse_settings, then compare single fields, the whole record or its written text.
 * Reading checks types and structure but mends nothing: a null `named` stays null here, and only
 * Settings::repair turns it into an array.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/strict.h"
#include "json/value.h"

// The expected text comes in as raw bytes with a separate size, so the string below is built from
// both and needs no terminating zero.
extern "C" const unsigned char settings_defaults_golden[];
extern "C" const unsigned long long settings_defaults_golden_size;

namespace {

using settings::Settings;

// Arrays inside one another, to probe the depth limit: nested(2) is "[[]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(SettingsJson, DefaultsMatchTheGoldenFile) {
  const std::string golden(reinterpret_cast<const char*>(settings_defaults_golden),
                           settings_defaults_golden_size);
  // Compared as whole text, so a changed default, key order, indent or number format fails here
  // until the golden bytes change as well.
  EXPECT_EQ(settings::to_indented_text(Settings{}).value(), golden);
  // A missing key takes its default, so an empty object reads as a default record.
  EXPECT_EQ(settings::parse_settings("{}").value(), Settings{});
  EXPECT_EQ(settings::parse_settings(golden).value(), Settings{});
  // The compact form also pins the member order and that whole floats keep their fraction: 1.0 is
  // not shortened to 1, while the integer column stays 80.
  EXPECT_EQ(
      settings::to_compact_text(Settings{}).value(),
      R"({"appearance":{"accent":"","font":"Noto Sans","size":1.0,"spacing":1.9,"column":80,)"
      R"("density":"normal","numbers":"superscript","headings":true,"strong":"hover",)"
      R"("scrollbars":"hover","animations":true},"theme":"system","scale":1.0,)"
      R"("scale_manual":null,"width":1280.0,"height":850.0,"maximized":false,"layout":null,)"
      R"("hidden":[],"book_order":"english","reader":null,"hidden_books":[],)"
      R"("extra_folders":[],"named":[],"shortcuts":{},"preset":"Classic","windows":{},)"
      R"("downloads_folder":null})");
}

TEST(SettingsJson, UnknownKeysAreKeptAndWrittenFirst) {
  const Settings s = settings::parse_settings(
                         R"({"theme":"dark","zeta":2,"alpha":{"b":1,"a":1.0},"zeta":3})")
                         .value();
  EXPECT_EQ(s.theme, "dark");
  ASSERT_EQ(s.other_keys.size(), 2u);
  EXPECT_TRUE(s.other_keys.at("zeta").is_number_unsigned());
  EXPECT_EQ(s.other_keys.at("zeta"), 3);  // the last of a repeated unknown key
  // Starting from the defaults and setting just these two members shows that the unknown keys
  // disturbed no other field.
  Settings expected;
  expected.theme = "dark";
  expected.other_keys = s.other_keys;
  EXPECT_EQ(s, expected);
  const std::string text = settings::to_compact_text(s).value();
  // The unknown keys come out sorted, although zeta came first in the input, and so do the keys
  // inside alpha. The kinds survive: 1.0 stays a float and 1 an integer.
  EXPECT_TRUE(text.starts_with(R"({"alpha":{"a":1.0,"b":1},"zeta":3,"appearance":{)"))
      << text;
  EXPECT_NE(text.find(R"("theme":"dark")"), std::string::npos);
}

TEST(SettingsJson, ValuesReadByType) {
  Settings s =
      settings::parse_settings(
          R"({"scale":2,"width":1e3,"scale_manual":true,"downloads_folder":"/d",)"
          R"("extra_folders":["/a","/b"],"layout":{"z":[1,1.0],"a":null},)"
          R"("appearance":{"size":1.25},"hidden_books":["x"],"named":null})")
          .value();
  // An integer in the text is accepted for a float field.
  EXPECT_EQ(s.scale, 2.0);
  EXPECT_EQ(s.width, 1000.0);
  EXPECT_EQ(s.scale_manual, true);
  EXPECT_EQ(s.downloads_folder, std::filesystem::path("/d"));
  EXPECT_EQ(s.extra_folders, (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_EQ(s.appearance.size, 1.25);
  // The input gave `appearance` a size only, so its other members keep their defaults.
  EXPECT_EQ(s.appearance.font, "Noto Sans");
  EXPECT_TRUE(s.named.is_null());
  const Json written = settings::to_json(s).value();
  // The field is a double, so the integer 2 that was read is written back as the float 2.0.
  EXPECT_EQ(written["scale"].dump(), "2.0");
  EXPECT_TRUE(written["scale"].is_number_float());
  // Objects inside JSON values are written in key order; numbers keep kinds.
  EXPECT_EQ(written["layout"].dump(), R"({"a":null,"z":[1,1.0]})");

  // `appearance` may also be an array whose items fill the members by position. Two items set the
  // accent and the font, and the rest, such as spacing, keep their defaults.
  s = settings::parse_settings(R"({"appearance":["#aabbcc","Gentium"]})").value();
  EXPECT_EQ(s.appearance.accent, "#aabbcc");
  EXPECT_EQ(s.appearance.font, "Gentium");
  EXPECT_EQ(s.appearance.spacing, 1.9);
  // Eleven items fill every member, in the same order in which the object form is written.
  s = settings::parse_settings(
          R"({"appearance":["",  "F", 1, 2, 30, "roomy", "hidden", false, "shown", "always", false]})")
          .value();
  EXPECT_EQ(s.appearance, (settings::Appearance{"", "F", 1, 2, 30, "roomy", "hidden",
                                                false, "shown", "always", false}));
  // Edge cases that must be read: nulls where a field allows them, 4294967295 as the largest
  // 32-bit column, white space around the object, and a repeated key inside a free JSON value. The
  // last differs from a repeated known key, which is refused below.
  for (
      const char* accepted :
      {R"({"layout":null,"reader":null,"named":null,"scale_manual":null,"downloads_folder":null})",
       R"({"appearance":{"column":4294967295}})", R"({"layout":{"k":1,"k":2}})",
       "\t{\"reader\":1}\r\n "}) {
    SCOPED_TRACE(accepted);
    EXPECT_TRUE(settings::parse_settings(accepted).has_value());
  }
  // The enclosing object counts as a level too: 127 arrays make 128 levels, which is accepted,
  // while 128 arrays make 129 and are refused in the next test.
  EXPECT_TRUE(settings::parse_settings("{\"reader\":" + nested(127) + "}").has_value());
}

TEST(SettingsJson, Refusals) {
  // Each row breaks one rule of reading: known keys that repeat, an unknown key inside
  // `appearance`, a column that is no unsigned 32-bit integer, a twelfth item in the array form,
  // values of the wrong type, a root that is no object, and text before or after the object.
  const std::vector<std::string> rows{
      R"({"theme":"dark","theme":"light"})",
      R"({"appearance":{},"appearance":{}})",
      R"({"appearance":{"size":1,"size":2}})",
      R"({"appearance":{"colour":"#fff"}})",
      R"({"appearance":{"column":80.0}})",
      R"({"appearance":{"column":-1}})",
      R"({"appearance":{"column":4294967296}})",
      R"({"appearance":[1]})",
      R"({"appearance":["","",1,1,80,"normal","superscript",true,"hover","hover",true,1]})",
      R"({"appearance":null})",
      R"({"appearance":"big"})",
      R"({"theme":null})",
      R"({"theme":1})",
      R"({"hidden":null})",
      R"({"hidden":[1]})",
      R"({"hidden":"bible"})",
      R"({"maximized":null})",
      R"({"maximized":0})",
      R"({"scale":"1"})",
      R"({"scale":null})",
      R"({"scale_manual":"yes"})",
      R"({"extra_folders":[null]})",
      R"({"downloads_folder":5})",
      R"({"preset":[]})",
      "[]",
      "\"settings\"",
      "null",
      "{} x",
      "{}{}",
      "\xEF\xBB\xBF{}",
      "{",
      "",
      "{\"reader\":" + nested(128) + "}",
  };
  for (const std::string& row : rows) {
    // Cut to 80 bytes so that the deeply nested row does not flood a failure message.
    SCOPED_TRACE(row.substr(0, 80));
    EXPECT_FALSE(settings::parse_settings(row).has_value());
  }
}

TEST(SettingsJson, PathsMustBeUtf8ToBeWritten) {
  Settings s;
  // The byte FF occurs nowhere in UTF-8, and the C3 used below opens a two-byte sequence that
  // never ends. One bad path among good ones fails the whole write.
  s.extra_folders = {"/ok", "/bad\xff"};
  EXPECT_EQ(settings::to_json(s).error().text(),
            "path contains invalid UTF-8 characters");
  // Emptied so that the second error can come from the downloads folder alone.
  s.extra_folders.clear();
  s.downloads_folder = "/bad\xc3";
  EXPECT_EQ(settings::to_indented_text(s).error().text(),
            "path contains invalid UTF-8 characters");
}

TEST(SettingsJson, EqualityKeepsKindsAndNaN) {
  Settings a;
  Settings b;
  // 1 and 1.0 are equal as numbers but differ in kind, and that alone must make the records
  // unequal, even two objects deep.
  a.layout = json::parse_strict(R"({"grid":{"w":1}})").value();
  b.layout = json::parse_strict(R"({"grid":{"w":1.0}})").value();
  EXPECT_FALSE(a == b);
  b.layout = a.layout;
  EXPECT_TRUE(a == b);
  // NaN is unequal to itself, so two records that both hold it never match. settings::check builds
  // on this to refuse a NaN.
  a.scale = std::nan("");
  b.scale = std::nan("");
  EXPECT_FALSE(a == b);
}

TEST(SettingsJson, RoundTripThroughText) {
  // Nearly every member gets a value other than its default, so one that is forgotten in writing
  // or reading shows up as a difference.
  Settings s;
  s.other_keys["future"] =
      json::parse_strict(R"([1,-2,3.5,"x",{"b":true,"a":null}])").value();
  s.appearance.accent = "#12ABef";
  s.appearance.column = 120;
  s.theme = "dark";
  s.scale = 1.1;
  s.scale_manual = false;
  s.width = 1920.5;
  s.maximized = true;
  s.layout =
      json::parse_strict(R"({"grid":{},"panels":{"bible":{"id":"bible"}}})").value();
  // Left unsorted on purpose: reading must return the order as written, since sorting belongs to
  // repair.
  s.hidden = {"search", "bible"};
  s.reader = json::parse_strict(R"({"tabs":[{"book":"JHN","chapter":3}]})").value();
  s.hidden_books = {"kjv"};
  s.extra_folders = {"/srv/modules", "/home/u/m\u00f6dules"};
  s.named = json::parse_strict(R"([{"name":"Study","layout":{"grid":{},"panels":{}}}])")
                .value();
  s.shortcuts = json::parse_strict(R"({"search":"Ctrl+F"})").value();
  s.preset = "Study";
  s.windows =
      json::parse_strict(R"({"notes":{"open":true,"width":700.0,"height":650}})").value();
  s.downloads_folder = "/home/u/Downloads";
  for (const bool indented : {true, false}) {
    SCOPED_TRACE(indented);
    const std::string text = indented ? settings::to_indented_text(s).value()
                                      : settings::to_compact_text(s).value();
    EXPECT_EQ(settings::parse_settings(text).value(), s);
    // Neither form ends with a line break.
    EXPECT_NE(text.back(), '\n');
  }
  // The same trip without text, through the JSON value alone.
  EXPECT_EQ(settings::settings_from_json(settings::to_json(s).value()).value(), s);
}

}  // namespace
