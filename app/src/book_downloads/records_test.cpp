/*
 * Pins the JSON text of a book and of the progress state, mostly by comparing whole dumps, so a
 * renamed, missing or reordered key fails the test.
 */
#include "book_downloads/records.h"

#include <gtest/gtest.h>

namespace {

using namespace book_downloads;

// Every key in its place; the three optional fields are the only ones that
// are ever null, and a size of 0 is a size.
TEST(BookRecord, WritesItsSeventeenKeysInOrder) {
  Book book;
  book.id = "ebible-engweb";
  book.size = 0;
  book.links_url = "https://sefaria.test/api/links/x";
  EXPECT_EQ(
      to_json(book).dump(),
      R"({"id":"ebible-engweb","name":"","language":"","direction":"","kind":"",)"
      R"("source":"","licence":"","url":"","size":0,"size_note":"","checksum":null,)"
      R"("source_id":"","version":"","links_url":"https://sefaria.test/api/links/x",)"
      R"("checksums_url":"","file":"","notes":""})");
  // Turns each optional field round: size goes from 0 to absent, checksum from absent to "ab", and
  // the links address from set to absent. Both forms of all three are thus seen.
  book.size.reset();
  book.checksum = "ab";
  book.links_url.reset();
  const Json written = to_json(book);
  EXPECT_EQ(written["size"], nullptr);
  EXPECT_EQ(written["checksum"], "ab");
  EXPECT_EQ(written["links_url"], nullptr);
  EXPECT_EQ(to_json(std::span<const Book>()), Json::array());
}

TEST(ProgressRecord, WritesBusyReceivedTotalAndMessage) {
  Progress progress;
  EXPECT_EQ(to_json(progress).dump(),
            R"({"busy":false,"received":0,"total":null,"message":""})");
  // With a total set, the value must appear as a number where the default state above gave null.
  progress = {true, 900, 1000, "Contacting the source…"};
  EXPECT_EQ(
      to_json(progress).dump(),
      R"({"busy":true,"received":900,"total":1000,"message":"Contacting the source…"})");
}

}  // namespace
