/*
 * Checks two ways of reading stored note bodies against each other. A table of bodies goes through
 * the fast scanner and the general reader, fixing which bodies each takes and that they agree on
 * the searched fields wherever both answer. The later tests drive the store's find in a temporary
 * data folder: its answers must equal a prefix of the full list filtered by the same predicate.
 * Rows written straight into the database supply bodies that a save would not produce.
 */
#include "notes/note_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/notes.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;
using notes::Item;
using notes::NoteText;

// The four text fields that are searched hold different values, so a reader that mixed two of them
// up would fail expect_same. The table's edits look for these values in the written body, so a
// change here must be made there too.
Item sample() {
  Item item;
  item.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  item.kind = "study";
  item.title = "Beatitudes";
  item.folder = "Sermon";
  item.scheme = "eng";
  item.passage = reference::VerseRef::make("MAT", 5, 3);
  item.document = notes::empty_document();
  item.html = "<p>Poor</p>";
  item.color = "#ffe08a";
  item.label = "key";
  item.changed = 1700000000123;
  item.revision = 4;
  return item;
}

// The body of sample() with the JSON text `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
  std::string body = notes::body_text(sample());
  const auto at = body.find(from);
  // A missing `from` would leave the body unedited and its row testing nothing, so it counts as a
  // failure. EXPECT is used because gtest's ASSERT macros cannot return from a function that gives
  // a value.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) body.replace(at, from.size(), to);
  return body;
}

// For values that must pass through the writer's own escaping, where `edited` puts in JSON text as
// it stands. A plain function pointer is enough, since the lambdas given capture nothing.
std::string body_of(void (*change)(Item&)) {
  Item item = sample();
  change(item);
  return notes::body_text(item);
}

// Compares the searched fields alone; passage, document, colour and the rest of the item are not
// looked at.
void expect_same(const NoteText& scanned, const Item& read) {
  EXPECT_EQ(scanned.title, read.title);
  EXPECT_EQ(scanned.folder, read.folder);
  EXPECT_EQ(scanned.html, read.html);
  EXPECT_EQ(scanned.label, read.label);
  EXPECT_EQ(scanned.deleted, read.deleted);
}

// The two flags of a row allow three outcomes: both readers take the body, only the general one
// does, or neither. No row has the scanner taking what the general reader refuses; find's test
// covers that case with a malformed document.
TEST(NoteTextScanner, AgreesWithTheGeneralReaderOrLeavesTheBodyToIt) {
  struct Row {
    std::string_view name;
    std::string body;
    bool scanned;  // the scanner takes the body
    bool read;     // the general reader reads it
  };
  const std::vector<Row> rows{
      {"plain", notes::body_text(sample()), true, true},
      {"every short escape",
       body_of([](Item& item) { item.title = "\"q\" \\ / \b\f\n\r\t \x01 \x1f end"; }),
       true, true},
      {"hand-written escapes",
       edited(R"("title":"Beatitudes")", R"("title":"\"\/\\\b\f\n\r\t")"), true, true},
      {"u escapes and a surrogate pair",
       edited(R"("html":"<p>Poor</p>")",
              R"("html":"\u0041\u00e9\u00E9\u4e2d\uD83D\uDE00 x\u0000y")"),
       true, true},
      {"escapes between raw UTF-8",
       edited(R"("label":"key")",
              "\"label\":\"\xCE\xA3\\u03a3\xCE\xA3\\n\xF0\x9F\x98\x80\""),
       true, true},
      {"non-ASCII text", body_of([](Item& item) {
         item.title = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xE4\xB8\xAD \xF0\x9F\x98\x80";
         item.folder = "Caf\xC3\xA9";
       }),
       true, true},
      {"document strings holding brackets and quotes", body_of([](Item& item) {
         // The inner text holds closing brackets, escaped quotes and a false "html" member. A
         // scanner that counted brackets without minding strings would end the document early, or
         // take its html from inside it.
         item.document = Json::parse(
             R"({"type":"doc","content":[{"type":"text","text":"}]\"{[\\\"],\"html\":\"x"}]})");
       }),
       true, true},
      {"no passage nor document", body_of([](Item& item) {
         item.passage.reset();
         item.document = Json();
       }),
       true, true},
      {"deleted", body_of([](Item& item) { item.deleted = true; }), true, true},
      {"another key order",
       R"({"kind":"study","id":"x","title":"t","folder":"","scheme":"eng","passage":null,)"
       R"("document":null,"html":"h","color":"","label":"","changed":0,"revision":0,)"
       R"("deleted":false})",
       false, true},
      {"an extra key", edited(R"("deleted":false})", R"("deleted":false,"more":1})"),
       false, true},
      {"white space", edited(R"("title":"Beatitudes")", R"("title": "Beatitudes")"),
       false, true},
      {"html left out", edited(R"("html":"<p>Poor</p>",)", ""), false, true},
      {"invalid", R"({"id":1})", false, false},
      {"a lone high surrogate", edited(R"("title":"Beatitudes")", R"("title":"\ud835x")"),
       false, false},
      {"a lone low surrogate", edited(R"("title":"Beatitudes")", R"("title":"\udc00")"),
       false, false},
      {"a high surrogate before a non-surrogate",
       edited(R"("title":"Beatitudes")", R"("title":"\ud835\u0041")"), false, false},
      {"an unknown escape", edited(R"("title":"Beatitudes")", R"("title":"\x41")"), false,
       false},
      {"a short u escape", edited(R"("title":"Beatitudes")", R"("title":"\u12")"), false,
       false},
      {"a raw control character", edited(R"("title":"Beatitudes")", "\"title\":\"a\tb\""),
       false, false},
      {"a raw control character in a long string",
       edited(R"("title":"Beatitudes")", "\"title\":\"abcdefghijklmno\x01pqrstuvwxyz\""),
       false, false},
      {"bytes that are not UTF-8",
       edited(R"("html":"<p>Poor</p>")", "\"html\":\"\xC3(\""), false, false},
      {"not UTF-8 after an escape",
       edited(R"("html":"<p>Poor</p>")", "\"html\":\"\\n\xFF\""), false, false},
      {"deleted not a boolean", edited(R"("deleted":false})", R"("deleted":0})"), false,
       false},
      {"cut short", notes::body_text(sample()).substr(0, 120), false, false},
      {"text after the body", notes::body_text(sample()) + "x", false, false},
  };
  // One scanner serves all rows, so anything left over from one body would show up in the next.
  notes::NoteTextScanner scanner;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = notes::item_from_text(row.body);
    ASSERT_EQ(read.has_value(), row.read) << (read ? "" : read.error().text());
    const std::optional<NoteText> scanned = scanner.scan(row.body);
    ASSERT_EQ(scanned.has_value(), row.scanned);
    // Reading *read is sound here because every row marked as scanned is also marked as read, and
    // both flags were asserted just above.
    if (scanned) expect_same(*scanned, *read);
  }
}

// A fresh data folder for each test, removed afterwards.
class NotesFind : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-find-XXXXXX").string();
    // mkdtemp overwrites the X's in place, hence the mutable string. On failure folder_ stays
    // empty, so TearDown has nothing to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes a row past the store's checks.
  void insert(std::string_view id, std::string_view body) {
    // A second connection beside the store's own. The items table must already exist, so
    // Notes::open has to come first.
    auto db = sqlite::Connection::open_read_write(
                  folder_ / "modules" / "notes" / "personal.sqlite", true)
                  .value();
    auto statement =
        db.prepare("INSERT INTO items(id,revision,body,summary) VALUES(?1,1,?2,'{}')")
            .value();
    statement.bind(1, id);
    statement.bind(2, body);
    // With no open transaction, the finished step commits the row, which makes it visible to the
    // store's connection. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(statement.step().has_value());
  }

  fs::path folder_;
};

// The match is case-sensitive. Deleted notes are refused here, since neither list nor find drops
// them itself.
bool titled_with_a(const NoteText& note) {
  return !note.deleted && note.title.find('a') != std::string_view::npos;
}

TEST_F(NotesFind, AnswersAsTheFullListWithTheSameTest) {
  auto notes = notes::Notes::open(folder_).value();
  // Of these, alpha, beta and gamma match. Delta has an "a" but is saved as deleted, and omicron
  // and psi have none.
  const std::vector<std::string> titles{"alpha", "beta",    "gamma",
                                        "delta", "omicron", "psi"};
  for (const std::string& title : titles) {
    Item item = Item::make("study");
    item.title = title;
    item.deleted = title == "delta";
    ASSERT_TRUE(notes.save(item).has_value());
  }
  // Rows the scanner leaves to the general reader, one it cannot read, and
  // one it takes but the general reader refuses.
  insert(
      "00000000-0000-4000-8000-000000000001",
      R"({"kind":"study","id":"00000000-0000-4000-8000-000000000001","title":"reordered a",)"
      R"("folder":"","scheme":"eng","passage":null,"document":null,"html":"","color":"",)"
      R"("label":"","changed":0,"revision":1,"deleted":false})");
  insert(
      "00000000-0000-4000-8000-000000000002",
      R"({"id":"00000000-0000-4000-8000-000000000002","kind":"study","title":"extra a",)"
      R"("folder":"","scheme":"eng","passage":null,"document":null,"html":"","color":"",)"
      R"("label":"","changed":0,"revision":1,"deleted":false,"more":[1]})");
  insert("00000000-0000-4000-8000-000000000003", R"({"id":1,"title":"broken a"})");
  // The document opens with a brace and closes with a square bracket. The title needs its "a":
  // only a note accepted on the scanned fields is read in full, and that second reading is what
  // refuses and reports it.
  insert(
      "00000000-0000-4000-8000-000000000004",
      R"({"id":"00000000-0000-4000-8000-000000000004","kind":"study","title":"bad document a",)"
      R"("folder":"","scheme":"eng","passage":null,"document":{"type":"doc"],"html":"",)"
      R"("color":"","label":"","changed":0,"revision":1,"deleted":false})");

  ::testing::internal::CaptureStderr();
  const std::vector<Item> all = notes.list().value();
  ::testing::internal::GetCapturedStderr();
  std::vector<Item> expected;
  for (const Item& item : all) {
    // note_text_of gives the fully read item the form the predicate takes, so both sides are
    // judged by the same test.
    if (titled_with_a(notes::note_text_of(item))) expected.push_back(item);
  }
  // Fatal, because the ranges built below reach up to five elements into `expected` and would run
  // past its end if it were shorter.
  ASSERT_EQ(expected.size(), 5u);  // reordered, extra, alpha, beta, gamma

  struct Row {
    std::size_t limit;
    std::size_t count;
  };
  // Covers a limit of nothing, limits that stop the walk early, one equal to the number of matches
  // and one above it.
  for (const Row row : std::vector<Row>{{0, 0}, {1, 1}, {3, 3}, {5, 5}, {100, 5}}) {
    SCOPED_TRACE(row.limit);
    ::testing::internal::CaptureStderr();
    const auto found = notes.find(titled_with_a, row.limit);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found.has_value()) << found.error().text();
    // Whole items are compared, so find must return full bodies in id order, not just the right
    // notes.
    EXPECT_EQ(*found, std::vector<Item>(expected.begin(),
                                        expected.begin() + static_cast<long>(row.count)));
    // The unreadable rows come after the first two found.
    const bool walked_past = row.limit > 2;
    // Checks absence as well as presence. With limit 1 the walk ends at the first inserted row and
    // nothing may be reported; with limit 3 the third match lies beyond ids ending in 3 and 4, so
    // both reports must appear.
    EXPECT_EQ(reported.find(
                  "Note 00000000-0000-4000-8000-000000000003 could not be read and was "
                  "left out: invalid type: integer `1`, expected a string\n") !=
                  std::string::npos,
              walked_past);
    EXPECT_EQ(
        reported.find("Note 00000000-0000-4000-8000-000000000004 could not be read") !=
            std::string::npos,
        walked_past);
  }
}

TEST_F(NotesFind, AnUnavailableStoreAnswersWithItsSentence) {
  auto store = notes::Notes::unavailable(folder_, Error("No room"));
  // The predicate accepts everything and the limit is above zero, so the failure can come only
  // from the store being unavailable.
  const auto found = store.find([](const NoteText&) { return true; }, 5);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), std::string(notes::notes_unavailable) + ": No room");
}

}  // namespace
