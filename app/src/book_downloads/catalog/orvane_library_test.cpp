/*
 * Feeds orvane_library small catalogue texts and checks the books or the refusal sentence that
 * come back. good_module supplies one valid module and catalogue wraps modules into a complete
 * document, so a test changes just the keys it is about. One test compares a whole book record,
 * one walks a table of single-key rules, and one covers the outer form of the list and its
 * revision. The tests share nothing but two constants, so they can run in any order.
 */
#include "book_downloads/catalog/orvane_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using book_downloads::Book;
using book_downloads::catalog::orvane_library;

constexpr std::string_view base = "https://books.test/library";
// 64 digits is the length of a SHA-256 written in hexadecimal; the malformed rows below use 63 and
// 65 to test both sides of it.
const std::string sum(64, 'a');

// The file is the kind in the plural, a slash, the id, a dot and the kind: "bibles/abc.bible". A
// row that changes the id must change the file with it if the id's own rule is to be the one under
// test. There is no licence_label here, so the plain licence counts until a test adds one.
Json good_module() {
  return {{"id", "abc"},      {"kind", "bible"},   {"file", "bibles/abc.bible"},
          {"sha256", sum},    {"name", "A Bible"}, {"language", "en"},
          {"licence", "CC0"}, {"bytes", 1234}};
}

std::string catalogue(const Json& modules, Json extra = Json::object()) {
  Json value = {
      {"format_version", 1}, {"converter_revision", "r7"}, {"modules", modules}};
  for (auto& [key, item] : extra.items()) value[key] = item;
  return value.dump();
}

// The first book has the plain values; the second takes the other branch of several rules at once:
// right-to-left language, upper-case checksum, licence label and no size.
TEST(OrvaneLibrary, ReadsABook) {
  Json second = good_module();
  second["id"] = "heb";
  second["kind"] = "lexicon";
  second["file"] = "lexicons/heb.lexicon";
  // Upper-case digits are accepted and must come back in lower case, as the checksum expectation
  // below shows.
  second["sha256"] = std::string(64, 'F');
  second["language"] = "he";
  // The label joins the "CC0" that good_module already set, so this also shows that the label wins
  // over the licence.
  second["licence_label"] = "Public domain";
  second.erase("bytes");
  // A key the catalogue does not define, which must not disturb the reading of the module.
  second["extra"] = {1, 2};
  // Two objects in braces become a JSON array, since neither is a pair that begins with a string.
  const auto books = orvane_library(catalogue({good_module(), second}), base);
  ASSERT_TRUE(books) << books.error().text();
  ASSERT_EQ(books->size(), 2u);
  // Comparing the whole record as text also fixes the order of its keys and the null written for
  // links_url. The url is the base, a slash and the module's file; the version is the "r7" that
  // catalogue puts in.
  EXPECT_EQ(book_downloads::to_json((*books)[0]).dump(),
            R"({"id":"abc","name":"A Bible","language":"en","direction":"ltr",)"
            R"("kind":"bible","source":"Tavrell Orvane library","licence":"CC0",)"
            R"("url":"https://books.test/library/bibles/abc.bible","size":1234,)"
            R"("size_note":"Download size reported by our library","checksum":")" +
                sum +
                R"(","source_id":"abc","version":"r7","links_url":null,)"
                R"("checksums_url":"https://books.test/library/SHA256SUMS.txt",)"
                R"("file":"bibles/abc.bible","notes":""})");
  const Book& hebrew = (*books)[1];
  EXPECT_EQ(hebrew.direction, "rtl");
  EXPECT_EQ(hebrew.checksum, std::string(64, 'f'));
  EXPECT_EQ(hebrew.licence, "Public domain");
  // Without "bytes" the size stays empty, while the size note is still set.
  EXPECT_EQ(hebrew.size, std::nullopt);
  EXPECT_EQ(hebrew.size_note, "Download size reported by our library");
}

// One changed key of an otherwise good module, and what becomes of it.
TEST(OrvaneLibrary, ReadsEachKeyByItsRule) {
  // A row with a failure sentence expects the catalogue to be refused; a row without one expects a
  // book whose `field` equals `expected`.
  struct Case {
    std::string name;
    Json change;  // keys set (null: removed)
    std::string failure = "";
    std::string field = "";  // of the book, compared with `expected`
    // Null is also how an empty size compares, which the rows with unusable "bytes" rely on.
    Json expected = nullptr;
  };
  // Some rows separate absent from blank: a blank label falls back to the licence, and an empty
  // licence is then accepted where a missing one is refused. The notes are joined as section,
  // verification, warnings, so "S", "V" and ["a", 3, "b"] give three lines with the 3 skipped. A
  // blank section is dropped, but an empty verification still leaves its line break: "S\n".
  const Case cases[] = {
      {"no id", {{"id", nullptr}}, "Our library listed a book without an identity"},
      {"numeric id", {{"id", 5}}, "Our library listed a book without an identity"},
      {"capital in id",
       {{"id", "Abc"}, {"file", "bibles/Abc.bible"}},
       "Our library listed a book with an unusable identity"},
      {"underscore in id",
       {{"id", "a_b"}, {"file", "bibles/a_b.bible"}},
       "Our library listed a book with an unusable identity"},
      {"empty id", {{"id", ""}}, "Our library listed a book with an unusable identity"},
      {"no kind", {{"kind", nullptr}}, "Our library listed a book without a kind"},
      {"unknown kind",
       {{"kind", "atlas"}},
       "Our library listed a book of an unknown kind: atlas"},
      {"no file", {{"file", nullptr}}, "Our library listed a book without a file"},
      {"file in capitals",
       {{"file", "bibles/ABC.bible"}},
       "Our library's file name disagrees with its book identity"},
      {"file of another kind",
       {{"file", "books/abc.bible"}},
       "Our library's file name disagrees with its book identity"},
      {"no sum", {{"sha256", nullptr}}, "Our library listed a book without a checksum"},
      {"63 digits",
       {{"sha256", std::string(63, 'a')}},
       "Our library listed a malformed checksum"},
      {"65 digits",
       {{"sha256", std::string(65, 'a')}},
       "Our library listed a malformed checksum"},
      {"not hexadecimal",
       {{"sha256", std::string(63, 'a') + "g"}},
       "Our library listed a malformed checksum"},
      {"blank name", {{"name", " \t"}}, "Our library listed a book without a name"},
      {"no language",
       {{"language", nullptr}},
       "Our library listed a book without a language"},
      {"no licence",
       {{"licence", nullptr}},
       "Our library listed a book without licence terms"},
      {"blank label, no licence",
       {{"licence", nullptr}, {"licence_label", " "}},
       "Our library listed a book without licence terms"},
      {"blank label, empty licence",
       {{"licence", ""}, {"licence_label", " "}},
       "",
       "licence",
       ""},
      {"label wins", {{"licence_label", "Label"}}, "", "licence", "Label"},
      {"name kept as written", {{"name", " Spaced "}}, "", "name", " Spaced "},
      {"he", {{"language", "he"}}, "", "direction", "rtl"},
      {"HE", {{"language", "HE"}}, "", "direction", "ltr"},
      {"space before he", {{"language", " he"}}, "", "direction", "ltr"},
      {"fa", {{"language", "fa"}}, "", "direction", "rtl"},
      {"bytes -1", {{"bytes", -1}}, "", "size", nullptr},
      {"bytes 1.5", {{"bytes", 1.5}}, "", "size", nullptr},
      {"bytes as text", {{"bytes", "100"}}, "", "size", nullptr},
      {"bytes 0", {{"bytes", 0}}, "", "size", 0},
      {"upper-case sum",
       {{"sha256", std::string(64, 'A')}},
       "",
       "checksum",
       std::string(64, 'a')},
      {"all notes",
       {{"verification", "V"}, {"section", "S"}, {"warnings", {"a", 3, "b"}}},
       "",
       "notes",
       "S\nV\nConversion notes from our library: a; b"},
      {"blank section", {{"verification", "V"}, {"section", "  "}}, "", "notes", "V"},
      {"empty verification",
       {{"verification", ""}, {"section", "S"}},
       "",
       "notes",
       "S\n"},
      {"warnings without text", {{"warnings", {1, nullptr}}}, "", "notes", ""},
      {"warnings not an array", {{"warnings", "a"}}, "", "notes", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Json module = good_module();
    // Null at the top of a change removes the key. A null deeper down, as in the warnings [1,
    // null], stays in the module and is read as an element that is not text.
    for (auto& [key, value] : row.change.items()) {
      if (value.is_null()) {
        module.erase(key);
      } else {
        module[key] = value;
      }
    }
    // The good module comes first, so a refusal shows that one bad module takes the valid one down
    // with it.
    const auto books = orvane_library(catalogue({good_module(), module}), base);
    if (!row.failure.empty()) {
      ASSERT_FALSE(books);
      EXPECT_EQ(books.error().text(), row.failure);
      // A refused catalogue has no books to look into.
      continue;
    }
    ASSERT_TRUE(books) << books.error().text();
    ASSERT_EQ(books->size(), 2u);
    EXPECT_EQ(book_downloads::to_json((*books)[1])[row.field], row.expected);
  }
}

TEST(OrvaneLibrary, RefusesAnotherFormOfTheList) {
  // The format rows carry modules [1], which would be refused by itself, as [7] is in the last
  // row. Getting the format sentence instead shows that the version is checked first. 1.0 is
  // refused because JSON reads it as a floating-point number, not an unsigned integer.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "[1, 2] x"},
      {R"({"format_version": 1.0, "modules": [1]})",
       "Our library's book list has a new format"},
      {R"({"format_version": "1", "modules": [1]})",
       "Our library's book list has a new format"},
      {R"({"format_version": 2, "modules": [1]})",
       "Our library's book list has a new format"},
      {R"({"modules": [1]})", "Our library's book list has a new format"},
      {R"([1])", "Our library's book list has a new format"},
      {R"({"format_version": 1})", "Our library changed its book list"},
      {R"({"format_version": 1, "modules": {}})", "Our library changed its book list"},
      {R"({"format_version": 1, "modules": []})",
       "Our library's book list is empty or unreadable"},
      {R"({"format_version": 1, "modules": [7]})",
       "Our library listed a book without an identity"},
  };
  for (const auto& [text, failure] : cases) {
    SCOPED_TRACE(text);
    const auto books = orvane_library(text, base);
    ASSERT_FALSE(books);
    // The sentence for unreadable JSON is the reader's own, so the test asks just that there is
    // one.
    if (text == "not json") {
      EXPECT_FALSE(books.error().text().empty());
    } else {
      EXPECT_EQ(books.error().text(), failure);
    }
  }
  // The revision is every book's version; absent or not a string: empty.
  for (const Json& revision : {Json(), Json(3)}) {
    Json value = {{"format_version", 1}, {"modules", {good_module()}}};
    // The null entry stands for a catalogue without the key; the number 3 is present but of the
    // wrong type.
    if (!revision.is_null()) value["converter_revision"] = revision;
    const auto books = orvane_library(value.dump(), base);
    ASSERT_TRUE(books);
    EXPECT_EQ((*books)[0].version, "");
  }
}

}  // namespace
