#include "book_downloads/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "book_downloads/digest.h"
#include "file/descriptor.h"
#include "file/testing_internal.h"
#include "http/testing_internal.h"

namespace {

using namespace book_downloads;

// The stand-in's generated body: the bytes 0, 1, ..., 250 over and over.
std::string pattern(std::size_t size) {
  // 251 shares no factor with a power of two, so blocks of such a size start at shifting points of
  // the pattern, and a lost or swapped block changes the bytes.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string sha256(std::string_view bytes) {
  Sha256 digest = Sha256::start().value();
  digest.update(bytes);
  return digest.finish().value();
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = file::testing::fresh_folder("orvane-transfer", file::testing::test_name());
    stand_in_.emplace(folder_);
  }
  // The server is stopped before the folder it was given is removed.
  void TearDown() override {
    stand_in_.reset();
    std::filesystem::remove_all(folder_);
  }

  http::Client book_client() {
    auto made = client(stand_in_->endpoints());
    EXPECT_TRUE(made) << made.error().text();
    return std::move(*made);
  }

  // Transfers `url` into a new file; the digest or the failure's text.
  Result<std::string> transfer_to_file(const std::string& url, std::uint64_t cap,
                                       const CancelFlag& cancel,
                                       const std::string& name) {
    http::Client book = book_client();
    // Needs a name of its own, because Destination keeps only a reference to the path and it must
    // live until the transfer returns.
    const auto path = folder_ / name;
    // O_EXCL makes the open fail if the file exists, so a name can be used once per test. The
    // descriptor closes when this helper returns.
    const file::Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    return transfer(book, url, Destination{path, fd.get()}, cancel, progress_, cap);
  }

  std::filesystem::path folder_;
  std::optional<http::testing::StandIn> stand_in_;
  SharedProgress progress_;
};

Json route(std::string path, Json answer) {
  answer["host"] = "books.test";
  answer["path"] = std::move(path);
  return answer;
}

// One table for both downloads: sizes against the cap, short bodies,
// redirects, statuses and certificates.
TEST_F(TransferTest, TakesOrRefusesEachResponseByTheRules) {
  // Small, so that a body one byte over the limit stays tiny. The fetch rows need bodies around
  // fetch_cap instead, as fetch takes no cap of its own.
  constexpr std::uint64_t cap = 1000;
  // The oversized body comes in three forms: with an announced length it is refused at the head,
  // while the chunked and close forms are caught by the running count. "/short" announces 100
  // bytes more than the 900 it sends.
  Json routes = Json::array(
      {route("/cap", {{"body_size", cap}}),
       route("/cap-chunked", {{"body_size", cap}, {"length", "chunked"}}),
       route("/over", {{"body_size", cap + 1}}),
       route("/over-chunked", {{"body_size", cap + 1}, {"length", "chunked"}}),
       route("/over-close", {{"body_size", cap + 1}, {"length", "close"}}),
       route("/short", {{"body_size", 900}, {"length_offset", 100}}),
       route("/empty", {{"body", ""}}),
       route("/missing", {{"status", 404}, {"body", "no"}}),
       route("/failing", {{"status", 503}}),
       route("/to-http", {{"location", "http://books.test/cap"}}),
       route("/fetch-cap", {{"body_size", fetch_cap}}),
       route("/fetch-over", {{"body_size", fetch_cap + 1}}),
       route("/fetch-over-chunked",
             {{"body_size", fetch_cap + 1}, {"length", "chunked"}})});
  // Hops 1 to 6 each redirect to the next, and hop 7 has the body. Starting at hop 2 takes exactly
  // five redirects and succeeds; starting at hop 1 needs a sixth and fails.
  for (int i = 1; i <= 6; ++i) {
    routes.push_back(
        route("/hop/" + std::to_string(i),
              {{"location", "https://books.test/hop/" + std::to_string(i + 1)}}));
  }
  routes.push_back(route("/hop/7", {{"body_size", 10}}));
  stand_in_->serve({{"routes", routes}});

  const std::string reach =
      "Cannot reach the book source. Check your connection and try again: ";
  struct Case {
    std::string path;
    bool fetched;                     // fetch (its own cap), else transfer with `cap`
    std::optional<std::size_t> size;  // a body of this many bytes of the pattern
    std::string failure = "";         // else the whole text, or its start ending in ": "
  };
  // The chunked fetch over the cap must stay last, because the progress check after the loop reads
  // the count it leaves. It announces no length, so blocks are accepted right up to the cap.
  const Case cases[] = {
      {"/cap", false, cap},
      {"/cap-chunked", false, cap},
      {"/over", false, {}, "This download is too large"},
      {"/over-chunked", false, {}, "This download is too large"},
      {"/over-close", false, {}, "This download is too large"},
      {"/short", false, {}, "The download ended early. Try again"},
      {"/empty", false, 0},
      {"/missing",
       false,
       {},
       "The source refused the download or changed its address: The server answered with "
       "status 404"},
      {"/failing",
       true,
       {},
       "The source refused the download or changed its address: The server answered with "
       "status 503"},
      {"/to-http",
       false,
       {},
       reach + "Only HTTPS addresses are allowed, for redirects too"},
      {"/hop/2", true, 10},
      {"/hop/1", true, {}, reach + "Maximum (5) redirects followed"},
      {"/fetch-cap", true, fetch_cap},
      {"/fetch-over", true, {}, "This download is too large"},
      {"/fetch-over-chunked", true, {}, "This download is too large"},
  };
  const CancelFlag cancel = false;
  int file_number = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    const std::string url = "https://books.test" + row.path;
    Result<std::string> got;
    if (row.fetched) {
      http::Client book = book_client();
      got = fetch(book, url, cancel, progress_);
      // Compares content only on success; an unexpected failure is reported further down, with its
      // text.
      if (got && row.size) {
        EXPECT_EQ(*got, pattern(*row.size));
      }
    } else {
      // The counter gives each transfer a new file name, which the exclusive open requires.
      got = transfer_to_file(url, cap, cancel, "file-" + std::to_string(++file_number));
      if (got && row.size) {
        EXPECT_EQ(*got, sha256(pattern(*row.size)));
      }
    }
    if (row.failure.empty()) {
      EXPECT_TRUE(got) << got.error().text();
    } else if (row.failure.ends_with(": ")) {
      // The assertion must come before error() is read, since a success has no error to show.
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().text().starts_with(row.failure)) << got.error().text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), row.failure);
    }
  }
  // The count of the last accepted block stays in the progress record: the
  // block that went over the cap counts for nothing.
  {
    const auto progress = progress_.lock().value();
    EXPECT_LE(progress->received, fetch_cap);
    // The refused block is at most block_size long, so adding a whole block to the recorded count
    // must pass the cap of 10,000,000.
    EXPECT_GT(progress->received + http::block_size, fetch_cap);
  }

  // Certificates: the test root trusted but a name the certificate lacks,
  // and the right name but only another root trusted.
  http::Endpoints wrong_name = stand_in_->endpoints();
  wrong_name.loopback["wrong.test"] = stand_in_->port();
  http::Endpoints stranger = stand_in_->endpoints();
  stranger.trust = http::testing::certificates() / "stranger-root.pem";
  const std::pair<http::Endpoints, std::string> certificates[] = {
      {wrong_name, "https://wrong.test/cap"}, {stranger, "https://books.test/cap"}};
  for (const auto& [endpoints, url] : certificates) {
    SCOPED_TRACE(url);
    http::Client book = client(endpoints).value();
    const auto got = fetch(book, url, cancel, progress_);
    ASSERT_FALSE(got);
    // Only the beginning is compared, because the rest is the TLS library's own wording.
    EXPECT_TRUE(got.error().text().starts_with(reach + "SSL")) << got.error().text();
  }
}

TEST_F(TransferTest, TheProgressCountsEachBlock) {
  stand_in_->serve({{"routes",
                     {route("/book", {{"body_size", 200000}}),
                      route("/chunks", {{"body_size", 70000}, {"length", "chunked"}})}}});
  const CancelFlag cancel = false;
  ASSERT_TRUE(transfer_to_file("https://books.test/book", book_cap, cancel, "book"));
  {
    // Read inside its own block so that the lock is released before the next transfer, which has
    // to lock the same record.
    const auto progress = progress_.lock().value();
    EXPECT_EQ(progress->received, 200000u);
    EXPECT_EQ(progress->total, 200000u);
  }
  ASSERT_TRUE(transfer_to_file("https://books.test/chunks", book_cap, cancel, "chunks"));
  const auto progress = progress_.lock().value();
  // The count starts afresh, at 70000 and not 270000, and the total of the earlier transfer is
  // cleared because a chunked body announces none.
  EXPECT_EQ(progress->received, 70000u);
  EXPECT_EQ(progress->total, std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(folder_ / "chunks"), 70000u);
}

// Waits until `ready` holds; the test's own time limit ends a wait that
// never ends.
template <class Condition>
void wait_for(Condition ready) {
  while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(TransferTest, ACancelIsSeenBeforeDuringAndAtTheLastBlock) {
  stand_in_->serve({{"routes",
                     {route("/stalls", {{"body_size", 100000}, {"stall_after", 40000}}),
                      route("/one-block", {{"body_size", 1000}})}}});
  const std::string cancelled_text(download_cancelled);

  // Before: nothing is sent.
  CancelFlag before = true;
  EXPECT_EQ(transfer_to_file("https://books.test/one-block", book_cap, before, "before")
                .error()
                .text(),
            cancelled_text);
  // The cancel check comes before the request, so the server must not have seen one.
  EXPECT_TRUE(stand_in_->requests().empty());

  // During: the server has sent part of the body and fell silent.
  CancelFlag during = false;
  std::thread canceller([&] {
    // The lock lasts only for this one expression, so the transfer can record its blocks between
    // two looks. The cancel thus follows the first recorded block.
    wait_for([&] { return progress_.lock().value()->received > 0; });
    during = true;
  });
  // The server stops after 40000 of 100000 bytes, so the body can never complete. Once nothing
  // more arrives, no block triggers a check, and the cancel has to be noticed while waiting.
  const auto stalled =
      transfer_to_file("https://books.test/stalls", book_cap, during, "during");
  // Joined before the assertion, because a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text(), cancelled_text);

  // At the last block: the whole body has been written, and the cancel
  // comes while the transfer waits to record its count.
  CancelFlag last = false;
  Result<std::string> finished;
  {
    // Holding the lock stops the transfer between writing its block and recording the count. This
    // needs the 1000 bytes to arrive as one block: a second one would not be written while the
    // lock is held.
    auto held = progress_.lock().value();
    std::thread transferring([&] {
      finished = transfer_to_file("https://books.test/one-block", book_cap, last, "last");
    });
    wait_for([&] {
      std::error_code ignored;
      // Until the other thread has created the file, the call reports an error and a value other
      // than 1000, so the wait goes on.
      return std::filesystem::file_size(folder_ / "last", ignored) == 1000;
    });
    // Set while the lock is still held. Released first, the transfer could finish before seeing
    // the cancel.
    last = true;
    { auto released = std::move(held); }
    // Possible only after the lock is released, as the transfer is waiting for it. The result may
    // be read once the thread has ended.
    transferring.join();
  }
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(), cancelled_text);
}

// The table pairs each header text with the expected size, including the largest 64-bit value and
// the one just above it, which must give none instead of wrapping to 0.
TEST_F(TransferTest, TheSizeProbeReadsContentLengthStrictly) {
  const std::pair<std::string, std::optional<std::uint64_t>> heads[] = {
      {"1234", 1234},
      {"+1234", 1234},
      {"-1", std::nullopt},
      {"1,024", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
  };
  Json routes = Json::array();
  for (std::size_t i = 0; i < std::size(heads); ++i) {
    // The row number forms the path, since values such as an empty text or "1,024" would make poor
    // addresses.
    routes.push_back(route("/head/" + std::to_string(i),
                           {{"method", "HEAD"}, {"content_length", heads[i].first}}));
  }
  routes.push_back(route("/missing", {{"method", "HEAD"}, {"status", 404}}));
  routes.push_back(route("/chunked", {{"method", "HEAD"}, {"length", "chunked"}}));
  stand_in_->serve({{"routes", routes}});
  http::Client book = book_client();
  for (std::size_t i = 0; i < std::size(heads); ++i) {
    SCOPED_TRACE(heads[i].first);
    EXPECT_EQ(probe_size(book, "https://books.test/head/" + std::to_string(i)),
              heads[i].second);
  }
  EXPECT_EQ(probe_size(book, "https://books.test/missing"), std::nullopt);
  EXPECT_EQ(probe_size(book, "https://books.test/chunked"), std::nullopt);
  // The same path answers 1234 over HTTPS, so the missing size here comes from the plain HTTP
  // address.
  EXPECT_EQ(probe_size(book, "http://books.test/head/0"), std::nullopt);

  // What no server sends through an HTTP reader, checked on the rule itself.
  const std::pair<std::string_view, std::optional<std::uint64_t>> values[] = {
      {" 1234", std::nullopt},
      {"1234 ", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"\t1", std::nullopt},
      {"0", 0},
      {"\x7f"
       "1",
       std::nullopt}};
  // A space or tab passes the character check but then fails as a non-digit, while the byte 0x7f
  // is refused at once. Its literal is split in two because "\x7f1" would be read as one longer
  // hexadecimal escape.
  for (const auto& [value, expected] : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(content_length(value), expected);
  }
}

}  // namespace
