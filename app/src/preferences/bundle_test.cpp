/*
 * Tests the bundle's file form from both ends: write_bundle makes the bytes, and decode reads them
 * or refuses them with a fixed sentence. The helpers form a chain: full_bundle gives a valid
 * bundle, written turns it into bytes, and file_value parses those bytes into a value that a case
 * can alter and write again. A case made this way differs from a readable file in one place, so
 * the sentence it gets belongs to that change. Settings stores, locks and dialogs take no part.
 */
#include "preferences/bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "json/strict.h"
#include "json/value.h"
#include "json/writing.h"
#include "settings/validation.h"

namespace preferences {
namespace {

namespace fs = std::filesystem;

// A bundle with a value other than the default in every field.
Bundle full_bundle() {
  // format and version keep their defaults, the only values decode accepts.
  Bundle bundle;
  bundle.settings.theme = "dark";
  bundle.settings.appearance.accent = "#123456";
  // The folder need not exist: decode does not look at the disk, which is left to the import.
  bundle.settings.extra_folders = {"/srv/modules"};
  bundle.settings.hidden_books = {"enoch"};
  // The settings have no field of this name, so it travels in other_keys. The repeated-key test
  // below relies on this name and value.
  bundle.settings.other_keys["later"] = Json{{"kept", 1.5}};
  bundle.library.paused = true;
  bundle.library.kinds = {"pdf", "txt"};
  bundle.library.priority = "normal";
  bundle.hidden_documents = {"a-book", "b-book"};
  bundle.notes_backup = "/home/user/note backups";
  // The companies are given in descending order here, while FileForm expects them ascending in the
  // file.
  bundle.assistant = Json::parse(
      R"({"openai":{"acknowledged":true,"enabled":false,"mode":"key","model":"gpt-4o"},
          "anthropic":{"acknowledged":true,"enabled":true,"mode":"subscription","model":"sonnet"}})");
  bundle.automatic_updates = true;
  return bundle;
}

std::string written(const Bundle& bundle) {
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
  // write is reported and yields an empty text.
  auto bytes = write_bundle(bundle);
  EXPECT_TRUE(bytes) << bytes.error().text();
  return bytes.value_or("");
}

// The written file as a value, to be changed by a case and written again.
Json file_value() { return json::parse_strict(written(full_bundle())).value(); }

// Bundle has no comparison of its own, so a new field needs a line here and a value other than its
// default in full_bundle; with the default, a field lost on the way would still compare equal.
TEST(Bundle, WrittenAndReadBackIsEqualInEveryField) {
  const Bundle bundle = full_bundle();
  const std::string bytes = written(bundle);
  auto read = decode(bytes);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->format, bundle.format);
  EXPECT_EQ(read->version, bundle.version);
  EXPECT_EQ(read->settings, bundle.settings);
  EXPECT_EQ(read->library, bundle.library);
  EXPECT_EQ(read->hidden_documents, bundle.hidden_documents);
  EXPECT_EQ(read->notes_backup, bundle.notes_backup);
  EXPECT_TRUE(json::equal(read->assistant, bundle.assistant));
  EXPECT_EQ(read->automatic_updates, bundle.automatic_updates);
  // Written again it is the same file.
  EXPECT_EQ(written(*read), bytes);
}

TEST(Bundle, FileForm) {
  // The other fields stay at their defaults, so that the forms of an empty list and an empty
  // object can be checked below.
  Bundle bundle;
  bundle.notes_backup = "/b";
  const std::string bytes = written(bundle);
  // The eight keys in order, two spaces a level, no line break at the end.
  std::size_t at = 0;
  for (const char* key : {"format", "version", "settings", "library", "hidden_documents",
                          "notes_backup", "assistant", "automatic_updates"}) {
    // A line break, exactly two spaces and a quote match a key of the outer object only, since
    // deeper keys have more spaces. The first key is found at 1, just after the brace at 0, and so
    // passes the check against the initial 0.
    const std::size_t found = bytes.find(std::string("\n  \"") + key + "\": ");
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, at) << key;
    at = found;
  }
  EXPECT_NE(bytes.find("\"hidden_documents\": []"), std::string::npos);
  EXPECT_NE(bytes.find("\"assistant\": {}"), std::string::npos);
  EXPECT_EQ(bytes.back(), '}');
  // Companies and their keys in byte order, library keys in declared order.
  const std::string full = written(full_bundle());
  EXPECT_LT(full.find("\"anthropic\""), full.find("\"openai\""));
  EXPECT_LT(full.find("\"folders\""), full.find("\"paused\""));
  EXPECT_LT(full.find("\"kinds\""), full.find("\"languages\""));
}

TEST(Bundle, DecodeRefusals) {
  // Parses the full bundle anew for each case, so changes do not add up.
  const auto changed = [](auto change) {
    Json value = file_value();
    change(value);
    return json::write_indented(value);
  };
  // Text after the object cannot be expressed by changing a value, so it is appended here: white
  // space is read, a second object is refused.
  const std::string valid = written(full_bundle());
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view error;  // empty: read
  };
  // A version that does not fit its type fails the reading, one that fits but differs fails the
  // next check: 1.0, -1 and 4294967296 (one past the largest 32-bit value) give not_a_bundle, 2
  // gives other_format. The repeated key is raw text because a parsed object holds a key once.
  const Case cases[] = {
      {"a line feed after the object", valid + "\n", {}},
      {"an object after the object", valid + "{}", not_a_bundle},
      {"not JSON", "format", not_a_bundle},
      {"a string", "\"Tavrell Orvane settings\"", not_a_bundle},
      {"a ninth key", changed([](Json& v) { v["ninth"] = 1; }), not_a_bundle},
      {"automatic_updates missing",
       changed([](Json& v) { v.erase("automatic_updates"); }), not_a_bundle},
      {"version 1.0", changed([](Json& v) { v["version"] = 1.0; }), not_a_bundle},
      {"version -1", changed([](Json& v) { v["version"] = -1; }), not_a_bundle},
      {"version too large", changed([](Json& v) { v["version"] = 4294967296ull; }),
       not_a_bundle},
      {"a key given twice",
       R"({"format":"Tavrell Orvane settings","format":"x","version":1})", not_a_bundle},
      {"hidden_documents of numbers",
       changed([](Json& v) { v["hidden_documents"] = {1}; }), not_a_bundle},
      {"an unknown appearance key",
       changed([](Json& v) { v["settings"]["appearance"]["glow"] = true; }),
       not_a_bundle},
      {"library of the wrong type",
       changed([](Json& v) { v["library"]["paused"] = "yes"; }), not_a_bundle},
      {"version 2", changed([](Json& v) { v["version"] = 2; }), other_format},
      {"format in another case",
       changed([](Json& v) { v["format"] = "Tavrell Orvane Settings"; }), other_format},
      {"a value the repair would change",
       changed([](Json& v) { v["settings"]["theme"] = "Dark"; }),
       settings::invalid_settings},
      {"kind PDF", changed([](Json& v) { v["library"]["kinds"] = {"PDF"}; }),
       unknown_kind},
      {"no kinds", changed([](Json& v) { v["library"]["kinds"] = Json::array(); }), {}},
      {"library of paused alone",
       changed([](Json& v) {
         // Replaces the whole object: keys missing inside library are accepted, while a missing
         // outer key is refused.
         v["library"] = Json{{"paused", true}};
       }),
       {}},
      {"assistant null", changed([](Json& v) { v["assistant"] = nullptr; }),
       invalid_assistant},
      {"an unknown company", changed([](Json& v) {
         // The reading takes any value for assistant, so null above and this company pass it and
         // are refused by the later check of the connections.
         v["assistant"] = Json{{"mistral", Json::object()}};
       }),
       invalid_assistant},
      {"no connections", changed([](Json& v) { v["assistant"] = Json::object(); }), {}},
      {"a relative backup folder",
       changed([](Json& v) { v["notes_backup"] = "backups"; }), invalid_backup_folder},
  };
  for (const Case& c : cases) {
    const auto read = decode(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << read.error().text();
    } else {
      // Asserted because the next line needs a failed result. A file read against expectation ends
      // the test; a wrong sentence lets the later cases run.
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().text(), c.error) << c.name;
    }
  }
}

TEST(Bundle, ArrayFormAndRepeatedKeysInsideSettings) {
  Json value = file_value();
  Json array = Json::array();
  // Relies on the parsed value keeping the file's key order, which is the order the array form
  // requires.
  for (auto& [key, member] : value.items()) array.push_back(member);
  auto read = decode(json::write_compact(array));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->settings, full_bundle().settings);
  // A ninth value is refused just as a ninth key is.
  array.push_back(true);
  EXPECT_EQ(decode(json::write_compact(array)).error().text(), not_a_bundle);

  // Inside settings an unknown key may repeat (its last value counts), a
  // named one may not.
  const std::string base = written(full_bundle());
  // The position just past the opening brace, so inserted text becomes the first member and its
  // trailing comma joins it to the rest.
  const std::size_t at =
      base.find("\"settings\": {") + std::string("\"settings\": {").size();
  std::string repeated = base;
  // The inserted 1 comes before the file's own value for the key, so the object holding 1.5 is the
  // last and counts.
  repeated.insert(at, R"("later": 1, )");
  read = decode(repeated);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(json::equal(read->settings.other_keys.at("later"), Json{{"kept", 1.5}}));
  std::string named = base;
  named.insert(at, R"("theme": "light", )");
  EXPECT_EQ(decode(named).error().text(), not_a_bundle);
}

TEST(Bundle, PathsThatAreNotUtf8CannotBeWritten) {
  Bundle bundle = full_bundle();
  // The byte 0xff occurs nowhere in valid UTF-8, yet a POSIX path can hold it.
  bundle.notes_backup = fs::path("/home/\xff");
  EXPECT_EQ(write_bundle(bundle).error().text(), settings::invalid_utf8_path);
  // Built anew, so that the library folder is the only bad path.
  bundle = full_bundle();
  bundle.library.folders = {fs::path("/srv/\xfe")};
  EXPECT_EQ(write_bundle(bundle).error().text(), settings::invalid_utf8_path);
}

}  // namespace
}  // namespace preferences
