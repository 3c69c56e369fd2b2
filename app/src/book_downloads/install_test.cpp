#include "book_downloads/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "book_downloads/catalog/orvane_library.h"
#include "book_downloads/testing_internal.h"
#include "book_downloads/transfer.h"
#include "file/testing_internal.h"
#include "http/testing_internal.h"
#include "module/reader.h"
#include "module/testing_internal.h"

namespace {

using namespace book_downloads;
namespace library = book_downloads::testing;
namespace fs = std::filesystem;

// Keeps only the permission bits; st_mode also holds the file's type, which would spoil a
// comparison with 0600.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Lists a missing folder as empty: with the error code given, a failed open yields the end
// iterator instead of an exception. Tests use this for folders that a failure may or may not have
// created. Sorted because directory order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets fresh folders and its own server. The record `progress_` is shared by all runs
// within one test.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = file::testing::fresh_folder("orvane-install", file::testing::test_name());
    fs::create_directories(base_ / "stand-in");
    stand_in_.emplace(base_ / "stand-in");
    // None of these exist yet: install() has to create the downloads and modules folders, parents
    // included.
    folders_ =
        Folders{base_ / "home/Downloads", base_ / "data/modules", base_ / "converter"};
  }
  void TearDown() override {
    // The server goes first because its folder lies inside `base_`.
    stand_in_.reset();
    fs::remove_all(base_);
  }

  // Serves `books` as the own library, its lists as given or made from them.
  void serve_library(const std::vector<library::Published>& books,
                     std::optional<std::string> catalogue_text = std::nullopt,
                     std::optional<std::string> sums = std::nullopt) {
    // The catalogue and the checksum list can be given separately, which lets a test serve two
    // lists that contradict each other.
    stand_in_->serve(
        {{"routes", library::library_routes(
                        books, catalogue_text.value_or(library::catalogue(books)),
                        sums.value_or(library::checksum_list(books)))}});
  }

  // The book the catalogue `text` lists first.
  Book listed(const std::string& text) {
    const auto books = catalog::orvane_library(text, "https://books.test/library");
    EXPECT_TRUE(books) << books.error().text();
    return books.value().at(0);
  }

  // Takes the flag by reference, so that a caller may set it from another thread while the
  // installation runs. Each run makes its own client.
  Result<fs::path> run(const Book& book, const CancelFlag& cancel) {
    http::Client book_client = client(stand_in_->endpoints()).value();
    return install(book, folders_, book_client, cancel, progress_);
  }
  Result<fs::path> run(const Book& book) {
    const CancelFlag cancel = false;
    return run(book, cancel);
  }

  // Whether any request asked for the module file `file`.
  bool requested(const std::string& file) const {
    const auto paths = stand_in_->requested();
    return std::find(paths.begin(), paths.end(), "books.test/library/" + file) !=
           paths.end();
  }

  fs::path base_;
  std::optional<http::testing::StandIn> stand_in_;
  Folders folders_;
  SharedProgress progress_;
};

TEST_F(InstallTest, InstallsAnOwnLibraryBookWithoutReplacingIt) {
  const auto published = library::publish(base_ / "library", library::small_bible("abc"));
  serve_library({published});
  const Book book = listed(library::catalogue({published}));

  const auto installed = run(book);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed, folders_.modules / "bibles/abc.bible");
  EXPECT_EQ(mode_of(*installed), 0600u);
  // The exact list of names also shows that no ".install-…" file was left behind.
  EXPECT_EQ(names_in(folders_.modules / "bibles"),
            (std::vector<std::string>{"abc.bible"}));
  {
    auto reader = module::ModuleReader::open(*installed);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(reader->metadata().id, "abc");
    const std::string& source = reader->metadata().source;
    // The installed module records where it came from, and the digest at the end is that of the
    // file as published.
    EXPECT_TRUE(source.ends_with("; sha256=" + published.sha256)) << source;
    EXPECT_NE(
        source.find("\nTavrell Orvane library; https://books.test/library/bibles/"
                    "abc.bible; module format revision r1; downloaded at Unix time "),
        std::string::npos)
        << source;
  }
  // The download stays, under the book's id, a UUID and the book's kind;
  // nothing else is left in the downloads folder.
  const auto downloads = names_in(folders_.downloads);
  ASSERT_EQ(downloads.size(), 1u);
  // The fixed "4" and the class [89ab] are the version and variant digits of a random UUID.
  EXPECT_TRUE(std::regex_match(
      downloads[0],
      std::regex("abc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                 "[0-9a-f]{12}\\.bible")))
      << downloads[0];
  EXPECT_EQ(mode_of(folders_.downloads / downloads[0]), 0600u);
  // The kept download is byte for byte what the library published; the source note is added to the
  // installed copy, not to this file.
  EXPECT_EQ(library::contents(folders_.downloads / downloads[0]),
            library::contents(published.path));
  EXPECT_EQ(progress_.lock().value()->message, "Checking the downloaded book…");
  // The order matters: the checksum list is asked for before the book. The catalogue is absent
  // because the test parsed its text directly.
  EXPECT_EQ(stand_in_->requested(),
            (std::vector<std::string>{"books.test/library/SHA256SUMS.txt",
                                      "books.test/library/bibles/abc.bible"}));

  // Again: downloaded and prepared again, then refused at the last step;
  // the first installation stays as it was.
  const std::string before = library::contents(*installed);
  // The existing module is noticed only by the rename at the end, so this run downloads and
  // prepares the book once more.
  const auto again = run(book);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(),
            "Cannot install this book (it may already be installed): File exists (os "
            "error 17)");
  EXPECT_EQ(library::contents(*installed), before);
  EXPECT_EQ(names_in(folders_.modules / "bibles"),
            (std::vector<std::string>{"abc.bible"}));
  // Each run saved its download under its own UUID, so both files are there.
  EXPECT_EQ(names_in(folders_.downloads).size(), 2u);
}

// A checksum in other letters than the digest's still matches.
TEST_F(InstallTest, TheChecksumMatchesInEitherCase) {
  const auto published = library::publish(base_ / "library", library::small_bible("abc"));
  serve_library({published});
  Book book = listed(library::catalogue({published}));
  // Digits stay as they are; only the hexadecimal letters change.
  for (char& c : *book.checksum) c = static_cast<char>(std::toupper(c));
  // Without this address the checksum-list step is skipped, which leaves the comparison with the
  // downloaded file's digest as the one under test.
  book.checksums_url.clear();
  const auto installed = run(book);
  ASSERT_TRUE(installed) << installed.error().text();
}

// Failures that install nothing, and what each leaves in the downloads
// folder.
TEST_F(InstallTest, InstallsNothingThatFailsItsChecks) {
  const auto good = library::publish(base_ / "library", library::small_bible("abc"));
  // The same book published in a second folder, so that altering this file leaves `good` as it
  // was.
  const auto trapped = library::publish(base_ / "trapped", library::small_bible("abc"));
  // The file remains a readable database; only the trigger sets it apart from a proper module.
  module::testing::alter(
      trapped.path,
      "CREATE TRIGGER t AFTER UPDATE ON module BEGIN DELETE FROM verses; END");
  // A sound module whose only fault is its id: it is served in place of "abc".
  const auto other = library::publish(base_ / "other", library::small_bible("xyz"));
  std::ofstream(base_ / "text.bible") << "Only some text, not a database at all.";

  // As long as a SHA-256 in hexadecimal, so the comparison fails on the characters and not on the
  // length.
  const std::string wrong_sum(64, '0');
  // An empty sum falls back one step: the list's to the catalogue's, the catalogue's to the served
  // file's. A row therefore names only what it falsifies.
  struct Case {
    std::string name;
    library::Published served;  // what the library serves as bibles/abc.bible
    std::string
        catalogue_sum;     // the catalogue's (and list's) sum; empty: the served file's
    std::string list_sum;  // the checksum list's; empty: the catalogue's
    std::string failure;
    bool downloaded;  // the download stays in the downloads folder
  };
  // The rows follow the order of the checks. "digest differs" puts the wrong sum in both lists, so
  // they agree and the failure comes from the download itself. The last three rows pass both sums
  // and fail only once the file has its final name, which is why their download stays.
  const Case cases[] = {
      {"lists disagree", good, "", wrong_sum,
       "The source checksum list and book list disagree. Nothing was downloaded", false},
      {"digest differs", good, wrong_sum, "",
       "The book checksum did not match. Nothing was installed", false},
      {"holds a trigger", library::impostor(trapped.path, "abc", "bible", good.file), "",
       "",
       "The downloaded book holds triggers or views that a module never has. Nothing was "
       "installed",
       true},
      {"not a module", library::impostor(base_ / "text.bible", "abc", "bible", good.file),
       "", "", "file is not a database", true},
      {"another book", library::impostor(other.path, "abc", "bible", good.file), "", "",
       "Our library sent a different book than its list promised. Nothing was installed",
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's download, so that the count below belongs to this row alone.
    fs::remove_all(folders_.downloads);
    library::Published listed_as = row.served;
    if (!row.catalogue_sum.empty()) listed_as.sha256 = row.catalogue_sum;
    // Copied after the catalogue's sum is set, so an empty `list_sum` makes both lists agree.
    library::Published in_list = listed_as;
    if (!row.list_sum.empty()) in_list.sha256 = row.list_sum;
    serve_library({row.served}, library::catalogue({listed_as}),
                  library::checksum_list({in_list}));
    // The request log runs on over all rows, so each row counts from its own starting point.
    const auto log_before = stand_in_->requests().size();

    const auto installed = run(listed(library::catalogue({listed_as})));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text(), row.failure);
    EXPECT_FALSE(fs::exists(folders_.modules / "bibles/abc.bible"));
    // Holds whether the folder is missing or was created and left empty; a leftover temporary file
    // would show here.
    EXPECT_TRUE(names_in(folders_.modules / "bibles").empty());
    const auto left = names_in(folders_.downloads);
    if (row.downloaded) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left[0].starts_with("abc-") && left[0].ends_with(".bible")) << left[0];
    } else {
      EXPECT_TRUE(left.empty()) << left.size();
    }
    // Two requests are the checksum list and the book. Disagreeing lists stop the installation
    // after the first, so that row counts one.
    const bool book_requested = stand_in_->requests().size() - log_before == 2;
    EXPECT_EQ(book_requested, row.name != "lists disagree");
  }
}

TEST_F(InstallTest, ACancelMidDripLeavesNoWorkFolder) {
  auto bible = library::small_bible("big");
  // Enough verses that the file takes many blocks.
  for (std::uint32_t verse = 3; verse < 3000; ++verse) {
    // Adds 2,997 verses of more than 60 characters each, over 180,000 characters of text.
    module::Verse v;
    v.reference = reference::VerseRef::make("GEN", 2, verse);
    v.end_verse = verse;
    v.markup = "Verse text that fills the file with words, verse after verse " +
               std::to_string(verse);
    bible.verses.push_back(std::move(v));
  }
  const auto published = library::publish(base_ / "library", bible);
  Json routes = library::library_routes({published});
  // Slows only the last route, the module file. At 4096 bytes every 20 ms, 100,000 bytes would
  // take 25 blocks or half a second, which leaves time to cancel midway.
  routes.back()["drip"] = {{"bytes", 4096}, {"every_ms", 20}};
  stand_in_->serve({{"routes", routes}});
  const Book book = listed(library::catalogue({published}));

  CancelFlag cancel = false;
  std::thread canceller([&] {
    // Waits for received bytes instead of a fixed time, so the cancel does not depend on the
    // machine's speed.
    while (progress_.lock().value()->received < 4096) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancel = true;
  });
  // The installation runs on this thread while the other one polls the same progress record under
  // its lock.
  const auto installed = run(book, cancel);
  // The other thread uses `cancel`, a local of this test, so it must end before the test returns.
  canceller.join();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "Download cancelled");
  // The cancel came before the rename: the temporary download was removed, and the work folder had
  // not been made yet.
  EXPECT_TRUE(names_in(folders_.downloads).empty());
  // The kind folder is created only when a prepared module is about to be placed.
  EXPECT_FALSE(fs::exists(folders_.modules / "bibles"));
}

TEST_F(InstallTest, ADownloadsFolderThatCannotBeMadeFailsFirst) {
  // A plain file where a parent folder is needed makes the creation fail whatever the user's
  // rights are.
  std::ofstream(base_ / "a-file") << "x";
  folders_.downloads = base_ / "a-file/Downloads";
  const auto published = library::publish(base_ / "library", library::small_bible("abc"));
  serve_library({published});
  const auto installed = run(listed(library::catalogue({published})));
  ASSERT_FALSE(installed);
  EXPECT_EQ(
      installed.error().text(),
      "Cannot write to the downloads folder. Choose another folder in Preferences.: Not "
      "a directory (os error 20)");
  // The folder is tried before the network, so not even the checksum list was requested.
  EXPECT_TRUE(stand_in_->requests().empty());
}

// An edition with verse links leaves its download and the links side by
// side, whatever becomes of its conversion; a failed download of the links
// leaves the download alone.
TEST_F(InstallTest, VerseLinksLieBesideTheDownload) {
  stand_in_->serve(
      {{"routes",
        {{{"host", "sefaria.test"}, {"path", "/download/edition.json"}, {"body", "{}"}},
         {{"host", "sefaria.test"}, {"path", "/api/links/x"}, {"body", "[]"}}}}});
  // Built by hand without a checksum or a checksum-list address, so both of those checks are
  // skipped and the book reaches the links and the conversion.
  Book book;
  book.id = "sefaria-x";
  book.source = std::string(sefaria_source);
  book.kind = "Midrash";
  book.url = "https://sefaria.test/download/edition.json";
  book.links_url = "https://sefaria.test/api/links/x";
  const auto installed = run(book);
  ASSERT_FALSE(installed);
  // Sorted, "….json" comes before "….links.json" because "j" precedes "l", so the download is the
  // first name and the links are the second.
  const auto left = names_in(folders_.downloads);
  ASSERT_EQ(left.size(), 2u);
  const std::string stem =
      left[0].substr(0, left[0].size() - std::string(".json").size());
  EXPECT_EQ(left[1], stem + ".links.json");
  EXPECT_EQ(library::contents(folders_.downloads / left[1]), "[]");
  EXPECT_EQ(mode_of(folders_.downloads / left[1]), 0600u);
  // This message is set after the links are saved, so the failure came from the preparation and
  // not from a download.
  EXPECT_EQ(progress_.lock().value()->message, "Converting and checking the book…");

  fs::remove_all(folders_.downloads);
  // No route answers this address, so the download of the links fails after the edition itself has
  // been saved.
  book.links_url = "https://sefaria.test/api/links/missing";
  const auto without_links = run(book);
  ASSERT_FALSE(without_links);
  EXPECT_TRUE(without_links.error().text().starts_with(
      "The source refused the download or changed its address"));
  const auto kept = names_in(folders_.downloads);
  ASSERT_EQ(kept.size(), 1u);
  // The second condition is needed because a links file ends with ".json" too.
  EXPECT_TRUE(kept[0].ends_with(".json") && !kept[0].ends_with(".links.json"));
}

}  // namespace
