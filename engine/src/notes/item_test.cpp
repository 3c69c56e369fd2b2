/*
 * Checks the note record by playing two routes to the same result against each other: the directly
 * written body against the compact text of the JSON form, and the reader of text against the
 * strict parse followed by the reader of JSON values. Fixed expected texts and error messages pin
 * down what such a comparison alone would miss. Several tests start from a fresh copy of one
 * filled-in note and change only the fields they are about. The tests share no state, so they may
 * run in any order. In the table-driven ones a scoped trace names the failing row.
 */
#include "notes/item.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict.h"
#include "json/writing.h"

namespace {

using notes::Item;
using reference::VerseRef;

// Returned by value, so a test can change its copy without touching another's. The texts, numbers,
// passage and document all hold something other than their defaults, so a field dropped in writing
// shows up.
Item sample() {
  Item item;
  item.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  item.kind = "study";
  item.title = "Beatitudes";
  item.folder = "Sermon";
  item.scheme = "eng";
  item.passage = VerseRef::make("MAT", 5, 3);
  // The members stand with "type" before "content" and "text" before "marks", the reverse of byte
  // order, so the sorting done on writing is visible in the expected body.
  item.document = Json::parse(R"({"type":"doc","content":[{"type":"paragraph",
      "content":[{"type":"text","text":"Poor","marks":[{"type":"bold"}]}]}]})");
  item.html = "<p><strong>Poor</strong></p>";
  item.color = "#ffe08a";
  item.label = "key";
  item.changed = 1700000000123;
  item.revision = 4;
  item.deleted = false;
  return item;
}

TEST(Item, WritesEveryKeyInOrderWithSortedDocumentMembers) {
  // Two orders meet here: the note's own keys keep their declared order (id, kind, title), while
  // objects inside the document are sorted, giving marks, text, type.
  EXPECT_EQ(
      notes::body_text(sample()),
      R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"study","title":"Beatitudes",)"
      R"("folder":"Sermon","scheme":"eng","passage":{"book":"MAT","chapter":5,"verse":3,)"
      R"("part":""},"document":{"content":[{"content":[{"marks":[{"type":"bold"}],)"
      R"("text":"Poor","type":"text"}],"type":"paragraph"}],"type":"doc"},)"
      R"("html":"<p><strong>Poor</strong></p>","color":"#ffe08a","label":"key",)"
      R"("changed":1700000000123,"revision":4,"deleted":false})");

  // Absent values are still written, as null, so the object keeps its thirteen keys and the array
  // form keeps its positions.
  Item bare = sample();
  bare.passage.reset();
  bare.document = Json();
  const Json written = notes::to_json(bare);
  EXPECT_TRUE(written["passage"].is_null());
  EXPECT_TRUE(written["document"].is_null());
  EXPECT_EQ(written.size(), 13u);
}

// The body is written member by member; it must be exactly the compact text
// of the JSON form, whatever the texts and the document hold.
TEST(Item, BodyIsTheCompactTextOfTheJsonForm) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(Item&);
  };
  const Case cases[] = {
      {"as made", [](Item&) {}},
      {"no passage, no document",
       [](Item& i) {
         i.passage.reset();
         i.document = Json();
       }},
      {"escapes and controls",
       [](Item& i) {
         // The NUL is added as a one-character std::string, since inside the literal it would end
         // the C string and cut off what follows.
         i.title = "quote \" back \\ tab \t nul " + std::string(1, '\0') + " \x7f";
         i.html = "<p>\x01\x1f</p>\n";
       }},
      {"invalid UTF-8",
       [](Item& i) {
         // Three different breaks of UTF-8: bytes that never occur in it, a lead byte with nothing
         // after it, and in the id a continuation byte with no lead.
         i.title = "bad \xff\xfe";
         i.html = "\xc3";
         i.id = "\x80";
       }},
      {"largest numbers",
       [](Item& i) {
         // The largest value, 18446744073709551615, fits neither a signed 64-bit integer nor a
         // double exactly, so a writer passing through either would change it.
         i.changed = UINT64_MAX;
         i.revision = UINT64_MAX;
         i.deleted = true;
       }},
      {"document of every kind",
       [](Item& i) {
         i.document = Json::parse(
             R"({"type":"doc","z":[1.5,-2,18446744073709551615,true,null,{"b":1,"a":"\u00e9"}]})");
       }},
      {"passage with a part",
       [](Item& i) {
         i.passage = VerseRef::make("PSA", 119, 176);
         i.passage->part = "b";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Item item = sample();
    c.change(item);
    EXPECT_EQ(notes::body_text(item), json::write_compact(notes::to_json(item)));
  }
}

TEST(Item, ReadsItsOwnFormAndTheArrayForm) {
  const Item item = sample();
  // This only shows that the two readers agree; a field lost by both would pass, which is why the
  // title is also compared with a fixed text.
  EXPECT_EQ(notes::item_from_text(notes::body_text(item)).value(),
            notes::item_from_json(notes::to_json(item)).value());
  EXPECT_EQ(notes::item_from_text(notes::body_text(item))->title, "Beatitudes");

  const Json object = notes::to_json(item);
  Json array = Json::array();
  // The array form carries no names, so this relies on to_json listing its keys in declared order:
  // position alone tells the id from the kind.
  for (const auto& [key, value] : object.items()) array.push_back(value);
  const Item from_array = notes::item_from_json(array).value();
  EXPECT_EQ(notes::body_text(from_array), notes::body_text(item));
}

TEST(Item, ReadingDefaultsAndIgnoredKeys) {
  // The keys come nearly in reverse, with an unknown "extra" among them, while html and document
  // are left out. The id "x" is no UUID and is still read, so reading does not check ids.
  const Item item =
      notes::item_from_text(
          R"({"deleted":true,"revision":2,"changed":9,"label":"","color":"c",)"
          R"("scheme":"lxx","folder":"","title":"t","kind":"topic",)"
          R"("id":"x","extra":[1,2],"passage":null})")
          .value();
  EXPECT_EQ(item.html, "");
  EXPECT_TRUE(item.document.is_null());
  EXPECT_FALSE(item.passage.has_value());
  EXPECT_TRUE(item.deleted);
  EXPECT_EQ(item.revision, 2u);
  EXPECT_EQ(item.scheme, "lxx");
}

TEST(Item, ReadingRefusals) {
  // Members without the outer braces, so that a row can append its own. Passage, document and html
  // are missing too, but as they may be absent the first row's error names the title.
  const std::string all_but_title =
      R"("id":"x","kind":"study","folder":"","scheme":"eng","color":"",)"
      R"("label":"","changed":0,"revision":0,"deleted":false)";
  struct Row {
    std::string input;
    std::string_view message;
  };
  // The missing key reported follows declared order, not input order: with only a title given it
  // is the id, and with id and title it is the kind.
  const std::vector<Row> rows{
      {"{" + all_but_title + "}", "missing field `title`"},
      {R"({"title":""})", "missing field `id`"},
      {R"({"id":"x","title":""})", "missing field `kind`"},
      {"{" + all_but_title + R"(,"title":"","title":"again"})",
       "duplicate field `title`"},
      {"{" + all_but_title + R"(,"title":7})",
       "invalid type: integer `7`, expected a string"},
      {"{" + all_but_title + R"(,"title":"","html":null})",
       "invalid type: null, expected a string"},
      {"{" + all_but_title +
           R"(,"title":"","passage":{"book":"MAT","verse":1,"part":""}})",
       "missing field `chapter`"},
      {R"({"id":"x","kind":"study","title":"","folder":"","scheme":"eng","color":"",)"
       R"("label":"","changed":-1,"revision":0,"deleted":false})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"x","kind":"study","title":"","folder":"","scheme":"eng","color":"",)"
       R"("label":"","changed":0,"revision":0,"deleted":"no"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"(["x","study"])", "invalid length 2, expected struct Item with 13 elements"},
      {R"("a note")", "invalid type: string \"a note\", expected struct Item"},
      {"null", "invalid type: null, expected struct Item"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto item = notes::item_from_text(row.input);
    // Stops the test here on a wrongly accepted input, because error() below needs a failed
    // result.
    ASSERT_FALSE(item.has_value());
    EXPECT_EQ(item.error().text(), row.message);
  }
}

TEST(Item, NewNote) {
  const Item item = Item::make("journal");
  EXPECT_TRUE(notes::is_uuid(item.id));
  // Has to stop the test on failure, since the checks below index characters 14 and 19.
  ASSERT_EQ(item.id.size(), 36u);
  EXPECT_EQ(item.id[14], '4');  // version 4
  // Character 19 opens the fourth group. Its top two bits are fixed at 10, which leaves the digits
  // 8 (1000) to b (1011).
  EXPECT_NE(std::string_view("89ab").find(item.id[19]), std::string_view::npos);
  EXPECT_EQ(item.id.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_NE(Item::make("journal").id, item.id);
  EXPECT_EQ(item.kind, "journal");
  EXPECT_EQ(item.scheme, "eng");
  EXPECT_EQ(item.color, "#ffe08a");
  EXPECT_EQ(item.document.dump(), R"({"content":[{"type":"paragraph"}],"type":"doc"})");
  EXPECT_EQ(item.title + item.folder + item.html + item.label, "");
  EXPECT_FALSE(item.passage.has_value());
  EXPECT_EQ(item.changed + item.revision, 0u);
  EXPECT_FALSE(item.deleted);
}

TEST(Item, Identity) {
  struct Row {
    std::string_view id;
    bool valid;
  };
  // The refused rows are near misses: 35 and 37 characters, or the right 36 with the first hyphen
  // one place late. Braces and the prefix are accepted only around the hyphenated form, and the
  // prefix only in lower case.
  const std::initializer_list<Row> rows{
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0g8fad5b-d9cb-469f-a165-70867728950e", false},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"{0f8fad5bd9cb469fa16570867728950e}", false},
      {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", false},
      {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {" 0f8fad5b-d9cb-469f-a165-70867728950e", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(notes::is_uuid(row.id), row.valid);
  }
}

TEST(Item, MatchesAVerseInAnyKnownNumbering) {
  Item note = sample();
  note.scheme = "eng";
  note.passage = VerseRef::make("GEN", 31, 55);
  struct Row {
    std::string_view scheme;
    VerseRef ref;
    bool matches;
  };
  // Genesis 31:55 in "eng" is 32:1 in "org", so the same numbers can match under one scheme and
  // fail under the other. The part counts as well: 31:55 with part "a" is a different reference.
  const std::initializer_list<Row> rows{
      {"eng", VerseRef::make("GEN", 31, 55), true},
      {"eng", VerseRef{"GEN", 31, 55, "a"}, false},
      {"eng", VerseRef::make("GEN", 32, 1), false},
      {"org", VerseRef::make("GEN", 32, 1), true},  // the same verse, numbered apart
      {"org", VerseRef::make("GEN", 31, 55), false},
      {"nope", VerseRef::make("GEN", 31, 55), false},  // unknown asked scheme
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.scheme) + " " + row.ref.book +
                 std::to_string(row.ref.chapter));
    EXPECT_EQ(note.matches(row.scheme, row.ref), row.matches);
  }

  // A name that no lookup knows still compares directly with itself.
  note.scheme = "custom-name";
  EXPECT_TRUE(note.matches("custom-name", VerseRef::make("GEN", 31, 55)));
  // The numbers are equal, but the schemes differ, so the passage would have to be mapped from a
  // scheme that cannot be looked up.
  EXPECT_FALSE(note.matches("eng", VerseRef::make("GEN", 31, 55)));

  note.passage.reset();
  EXPECT_FALSE(note.matches("custom-name", VerseRef::make("GEN", 31, 55)));
}

// Summaries in the store's own form take a shortcut; it must read every
// text exactly as the general reader does, and leave it whatever it would
// read differently.
TEST(Item, SummaryShortcutAgreesWithTheGeneralReader) {
  std::vector<std::string> texts;
  for (const std::string_view title : {"plain", "Ἐν ἀρχῇ ἦν ὁ λόγος", "quote \" inside",
                                       "tab\tand\\slash", "", "\u00e9"}) {
    Item item = sample();
    item.title = title;
    item.html.clear();
    item.document = Json();
    std::string text = notes::body_text(item);
    // A summary is the body without its html and document members.
    Json summary = Json::parse(text);
    summary.erase("html");
    summary.erase("document");
    texts.push_back(summary.dump());
    item.passage.reset();
    // Replaces the value of a key already present, so the summary keeps its key order. Each title
    // thus gives two texts, one with a passage and one with null.
    summary["passage"] = nullptr;
    texts.push_back(summary.dump());
  }
  // The largest 64-bit count is a useful start for the edits below: one more digit in it
  // overflows.
  texts.push_back(
      R"({"id":"x","kind":"k","title":"t","folder":"","scheme":"eng","passage":null,)"
      R"("color":"","label":"","changed":18446744073709551615,"revision":0,)"
      R"("deleted":true})");
  // The fixed seed repeats the same edits on each run of a given build, so a failure can be
  // reproduced.
  std::mt19937 random(5);
  // Taken before the loop adds to the list, so edits start from a well-formed text and do not pile
  // up on damaged ones.
  const std::size_t originals = texts.size();
  for (int round = 0; round < 4000; ++round) {
    std::string text = texts[random() % originals];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The text cannot become empty: an edit removes at most two bytes and puts in at least one,
      // so three edits shorten it by at most three.
      const std::size_t at = random() % text.size();
      // Aimed at places where a scanner could differ: leading zeros, stray quotes and backslashes,
      // a raw control character, a byte that is not UTF-8, white space, and 2^32, one past the
      // largest 32-bit unsigned number.
      const std::string_view replacements[] = {"0",    "01",   "\"",         "\\",
                                               "\x01", "\xFF", "4294967296", "-",
                                               " ",    "}",    "null",       "9"};
      // Replacing zero bytes makes a pure insertion.
      text.replace(at, random() % 3, replacements[random() % std::size(replacements)]);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto shortcut = notes::item_from_text(text);
    const auto parsed = json::parse_strict(text);
    // A parse error is wrapped as a failed Item result, so both routes end in the same type and
    // their messages can be compared.
    const auto general =
        parsed ? notes::item_from_json(*parsed) : Result<Item>(fail(parsed.error()));
    // Must stop on a mismatch, because the branches below read the value or the error of both
    // results after testing only one.
    ASSERT_EQ(shortcut.has_value(), general.has_value());
    if (shortcut) {
      EXPECT_EQ(*shortcut, *general);
    } else {
      EXPECT_EQ(shortcut.error().text(), general.error().text());
    }
  }
}

}  // namespace
