#include "book_downloads/ready/checksum_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "book_downloads/transfer.h"
#include "file/testing_internal.h"
#include "http/testing_internal.h"

namespace {

using book_downloads::Book;
using book_downloads::ready::agree;

// The upper-case half differs from the book's lower-case checksum, so each row that agrees on this
// sum also shows that letter case is ignored.
const std::string sum = std::string(32, 'a') + std::string(32, 'B');
const std::string lower_sum = std::string(32, 'a') + std::string(32, 'b');

Book listed_book() {
  Book book;
  book.file = "bibles/abc.bible";
  book.checksum = lower_sum;
  book.checksums_url = "https://books.test/library/SHA256SUMS.txt";
  return book;
}

TEST(ChecksumList, TheFirstLineNamingTheFileDecides) {
  const std::string other(64, 'c');
  // An empty failure text marks a row that must succeed; the loop below branches on it.
  const std::string agreed = "";
  const std::string disagree =
      "The source checksum list and book list disagree. Nothing was downloaded";
  const std::string unnamed = "The source checksum list does not name this book";
  const std::pair<std::string, std::string> cases[] = {
      {sum + "  bibles/abc.bible\n", agreed},
      {sum + "  bibles/abc.bible", agreed},  // no final line feed
      {other + "  books/x.book\n" + sum + "  bibles/abc.bible\r\n", agreed},
      {sum + "  bibles/abc.bible   \n", agreed},
      {sum + "   bibles/abc.bible\n", agreed},  // the rest after two spaces, trimmed
      {sum + "  bibles/abc.bible\n" + other + "  bibles/abc.bible\n", agreed},
      {other + "  bibles/abc.bible\n" + sum + "  bibles/abc.bible\n", disagree},
      {sum + " bibles/abc.bible\n", unnamed},
      {sum + "  bibles/ABC.bible\n", unnamed},
      {sum + "  bibles/abc.bible.old\n", unnamed},
      {"", unnamed},
      {sum.substr(1) + "  bibles/abc.bible\n", "The source checksum list is malformed"},
      {"x" + sum + "  bibles/abc.bible\n", "The source checksum list is malformed"},
      {std::string(63, 'a') + "g  bibles/abc.bible\n",
       "The source checksum list is malformed"},
      {"\xff\n" + sum + "  bibles/abc.bible\n",
       "The source checksum list is not readable text: Invalid UTF-8 at byte 0"},
  };
  for (const auto& [list, failure] : cases) {
    SCOPED_TRACE(list);
    const auto agreed_or_not = agree(listed_book(), list);
    if (failure.empty()) {
      EXPECT_TRUE(agreed_or_not) << agreed_or_not.error().text();
    } else {
      // Stops the test here if the call succeeded, since the next line reads an error that would
      // not exist.
      ASSERT_FALSE(agreed_or_not);
      EXPECT_EQ(agreed_or_not.error().text(), failure);
    }
  }
  // The list itself is good, so only the missing checksum can cause this failure.
  Book without = listed_book();
  without.checksum.reset();
  EXPECT_EQ(agree(without, sum + "  bibles/abc.bible\n").error().text(),
            "The book list did not supply a checksum for this book");
  Book short_sum = listed_book();
  // The book's sum is cut to 63 digits, while the list's sum is those 63 plus an "a", which makes
  // 64. The list therefore passes the format check, and the failure comes from the comparison with
  // the short sum.
  short_sum.checksum = lower_sum.substr(1);
  EXPECT_EQ(
      agree(short_sum, lower_sum.substr(1) + "a  bibles/abc.bible\n").error().text(),
      disagree);
}

// The list comes over the book client, and its fetch's failures pass
// through unchanged.
TEST(ChecksumList, IsFetchedFromTheBooksChecksumsUrl) {
  const auto folder = file::testing::fresh_folder("orvane-ready", "checksum-fetch");
  {
    // One route is set up, so a request for another path on this host is answered with 404.
    http::testing::StandIn stand_in(folder,
                                    {{"routes",
                                      {{{"host", "books.test"},
                                        {"path", "/library/SHA256SUMS.txt"},
                                        {"body", sum + "  bibles/abc.bible\n"}}}}});
    auto client = book_downloads::client(stand_in.endpoints()).value();
    book_downloads::SharedProgress progress;
    const book_downloads::CancelFlag cancel = false;
    EXPECT_TRUE(book_downloads::ready::agree_with_checksum_list(listed_book(), client,
                                                                cancel, progress));
    Book elsewhere = listed_book();
    // The book still has its checksum, so the call gets as far as the fetch and the failure text
    // is the fetch's own.
    elsewhere.checksums_url = "https://books.test/library/none.txt";
    EXPECT_EQ(
        book_downloads::ready::agree_with_checksum_list(elsewhere, client, cancel,
                                                        progress)
            .error()
            .text(),
        "The source refused the download or changed its address: The server answered "
        "with status 404");
    // Two calls leave exactly two requests, in call order, so the failed fetch was not tried
    // again.
    EXPECT_EQ(stand_in.requested(),
              (std::vector<std::string>{"books.test/library/SHA256SUMS.txt",
                                        "books.test/library/none.txt"}));
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
