/*
 * Checks PDF and picture reading, from the size and cache-key arithmetic up to a reader process
 * killed midway. One test uses a fake PDF library for object trees and text lengths at the limits;
 * others generate real PDFs and pictures and read them with the installed libraries. The fixture
 * gives each test a folder with the documents at the top and the page cache under data, where the
 * settings index is looked for too. Errors are compared as full texts, so a reworded message fails
 * here. The programs qpdf and convert must be on the path.
 */
#include "document_reader/pdf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "digest/digest.h"
#include "document_reader/formats.h"
#include "document_reader/native.h"
#include "document_reader/pdf_testing_internal.h"
#include "document_reader/picture.h"
#include "document_reader/runtime.h"
#include "document_reader/testing_internal.h"
#include "documents/index.h"
#include "documents/paths.h"
#include "documents/reader.h"
#include "file/testing_internal.h"
#include "json/writing.h"
#include "text/base64.h"

namespace {

namespace fs = std::filesystem;
using document_reader::testing::make_pdf;
using document_reader::testing::PdfPage;
using document_reader::testing::write_file;
using documents::Page;

const std::vector<std::string> prose{"In the beginning God created",
                                     "the heaven and the earth.",
                                     "And the earth was without form"};

class Pdf : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-reader-pdf", file::testing::test_name()));
    data_ = base_ / "data";
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // The options stay at their defaults. The cache lies in data_, so unchanged() looks for the
  // settings index there and finds none unless a test makes one; the progress file lands in base_.
  document_reader::Request request(const fs::path& path) {
    document_reader::Request request;
    request.path = path.native();
    request.cache = (data_ / "document-cache").native();
    request.scratch = base_.native();
    return request;
  }
  fs::path pdf(std::string_view name, const std::vector<PdfPage>& pages) {
    const fs::path path = base_ / name;
    write_file(path, make_pdf(pages));
    return path;
  }
  // The key folder of the document's cache for `options`.
  fs::path key_folder(const fs::path& path, const documents::Options& options) {
    // Works the folder out from the file's present size and time, so after a touch the same path
    // gives another folder.
    struct stat found {};
    EXPECT_EQ(::stat(path.c_str(), &found), 0);
    auto digest = *digest::Sha256::start();
    digest.update(document_reader::cache_key(static_cast<std::uint64_t>(found.st_size),
                                             found.st_mtim.tv_sec, found.st_mtim.tv_nsec,
                                             options));
    return *documents::document_cache(data_ / "document-cache", path.native()) /
           *digest.finish();
  }
  fs::path base_;
  fs::path data_;
};

// Page 1 its own text; page 2 a caption and a picture inside two forms;
// page 3 blank; page 4 enough words beside a picture.
PdfPage page(std::vector<std::string> lines, int picture = -1, float width = 612,
             float height = 792) {
  // The picture number says how many forms enclose the picture: 0 puts it on the page itself, and
  // -1 means no picture.
  return PdfPage{width, height, std::move(lines), picture};
}

// Page 2 has 6 letters, below the 80 that a page with a picture needs; page 4 has 84 and keeps its
// text. Page 1 has no picture, so its length does not matter.
const std::vector<PdfPage> four_pages{
    page({"The first page of the study."}),
    page({"Figure 1."}, 2),
    page({}),
    page({"Eighty letters and more stand beside this picture, so the page",
          "keeps the text that it carries of its own."},
         0),
};

TEST(PdfSizes, RenderTheLongerSideAt1800Pixels) {
  struct Row {
    float width, height;
    document_reader::native::Size size;
  };
  // The second page lies on its side, and its height becomes 595.28 × 1800 / 841.89 = 1272.7,
  // rounded to 1273. The third meets the lower bound of one pixel, and the last is enlarged.
  for (const Row& row : {Row{612, 792, {1391, 1800}}, Row{841.89f, 595.28f, {1800, 1273}},
                         Row{1, 10000, {1, 1800}}, Row{100, 100, {1800, 1800}}}) {
    EXPECT_EQ(document_reader::native::rendered_size(row.width, row.height), row.size)
        << row.width << " x " << row.height;
  }
}

TEST(PdfCache, KeysEachVersionOfTheDocumentAndReadingSettings) {
  documents::Options options;
  options.languages = "eng+grc";
  EXPECT_EQ(document_reader::cache_key(1200, 1700000000, 500, options),
            "native-v1:1200:1700000000.000000500:true:eng+grc");
  options.recognition = false;
  // The nanoseconds have nine digits already, so no zeros are added.
  EXPECT_EQ(document_reader::cache_key(0, 0, 999999999, options),
            "native-v1:0:0.999999999:false:eng+grc");
}

TEST(PdfDecision, KeepsItsOwnTextWhenItIsEnough) {
  const std::string letters79(79, 'a');
  struct Row {
    std::string text;
    bool picture;
    bool keeps;
  };
  // The limit lies between 79 and 80 letters and applies only beside a picture, so a single x is
  // enough without one. The alef row has 81 bytes but 80 letters, since alef takes two bytes in
  // UTF-8.
  for (const Row& row : {
           Row{"x", false, true}, Row{" \n\t ", false, false}, Row{"", false, false},
           Row{letters79, true, false}, Row{letters79 + "b", true, true},
           Row{letters79 + " 1234567890", true, false},  // digits are no letters
           Row{std::string(40, 'a') + std::string(40, 'b') /* ASCII */, true, true},
           Row{"\xD7\x90" + std::string(79, 'x'), true, true},  // Hebrew alef is a letter
       }) {
    EXPECT_EQ(document_reader::own_text_will_do(row.text, row.picture), row.keeps)
        << row.text.size() << " bytes, picture " << row.picture;
  }
}

TEST(FakeLibrary, GivesTheObjectTreesAndTextsNoRealPdfHas) {
  // No document is written for this test; the names are passed to the fake library as they stand.
  const fs::path fake = ORVANE_FAKE_READER_RUNTIME;
  struct Row {
    std::string name;
    std::string result;  // the text, "+picture" when flagged, or the error
  };
  // Two limits are met exactly and then exceeded by one: 63 and 64 forms, 1,000,000 and 1,000,001
  // objects. In the crlf row the carriage return without a line feed stays. The last two rows
  // report text lengths that the reader refuses.
  for (const Row& row : {
           Row{"nest-1.pdf", "text+picture"},
           Row{"nest-63.pdf", "text+picture"},
           Row{"nest-64.pdf", "Page object nesting exceeds the reading limit"},
           Row{"count-1000000.pdf", "text"},
           Row{"count-1000001.pdf", "Page object count exceeds the reading limit"},
           Row{"crlf.pdf", "a\nb\rc\n"},
           Row{"huge.pdf", "Page text exceeds the reading limit"},
           Row{"overlong.pdf", "Invalid page text length"},
       }) {
    SCOPED_TRACE(row.name);
    const auto pdf = document_reader::native::Pdf::open(row.name, fake);
    ASSERT_TRUE(pdf) << pdf.error().text();
    const auto text = pdf->text(0);
    const std::string got =
        text ? text->text + (text->picture ? "+picture" : "") : text.error().text();
    EXPECT_EQ(got, row.result);
    // The fake documents have one page, so index 1 is the first outside.
    EXPECT_EQ(pdf->text(1).error().text(), "Page is outside the document");
  }
  EXPECT_EQ(document_reader::native::Pdf::open("other.pdf", fake).error().text(),
            "Invalid or password-protected document");
}

TEST_F(Pdf, ReadsPagesAndRecognisesThoseWithoutEnoughText) {
  const auto pages = document_reader::extract(request(pdf("four.pdf", four_pages)));
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 4u);
  EXPECT_EQ((*pages)[0], (Page{1, "The first page of the study.", false}));
  EXPECT_TRUE((*pages)[1].machine_read);  // the caption alone is too short
  EXPECT_TRUE((*pages)[2].machine_read);  // the blank page
  EXPECT_FALSE((*pages)[3].machine_read);
  EXPECT_TRUE((*pages)[3].text.starts_with("Eighty letters")) << (*pages)[3].text;
  // The progress file holds the index counted from 0, so it ends at 3 after page 4.
  EXPECT_EQ(document_reader::read(base_ / "progress").value(), "3");

  // Recognition off: the caption stays; the blank page cannot be read.
  auto off = request(pdf("captioned.pdf", {four_pages[0], four_pages[1]}));
  // With recognition off, text that is too short is kept all the same, while a page without text
  // fails the whole document, even though its page 1 could be read.
  off.options.recognition = false;
  const auto kept = document_reader::extract(off);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ((*kept)[1], (Page{2, "Figure 1.", false}));
  off.path = pdf("blank.pdf", {four_pages[0], four_pages[2]}).native();
  EXPECT_EQ(document_reader::extract(off).error().text(),
            "Text recognition is turned off for page pictures");
}

TEST_F(Pdf, RecognisesTheWordsOfAScannedPage) {
  const fs::path scanned = base_ / "scanned.pdf";
  document_reader::testing::write_scanned_pdf(scanned, prose);
  const auto pages = document_reader::extract(request(scanned));
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_TRUE((*pages)[0].machine_read);
  // Only single words are looked for, so a misread letter elsewhere does not fail the test.
  for (const char* word : {"beginning", "created", "heaven", "earth"}) {
    EXPECT_NE((*pages)[0].text.find(word), std::string::npos) << (*pages)[0].text;
  }
}

TEST_F(Pdf, RefusesEncryptedAndDamagedDocuments) {
  const fs::path plain = pdf("plain.pdf", {four_pages[0]});
  const fs::path locked = base_ / "locked.pdf";
  ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain.native() + "' '" +
                         locked.native() + "'")
                            .c_str()),
            0);
  // Forty bytes are not a whole PDF, so the library gives no document. empty.pdf is complete and
  // opens, but its page count of 0 leads to another error.
  write_file(base_ / "cut.pdf", make_pdf({four_pages[0]}).substr(0, 40));
  write_file(base_ / "empty.pdf", make_pdf({}));
  struct Row {
    std::string name, error;
  };
  // missing.pdf is not written anywhere: the library gives no document for it either, so it shares
  // the error of the damaged one.
  for (const Row& row : {Row{"locked.pdf", "Invalid or password-protected document"},
                         Row{"cut.pdf", "Invalid or password-protected document"},
                         Row{"missing.pdf", "Invalid or password-protected document"},
                         Row{"empty.pdf", "Document has no pages"}}) {
    EXPECT_EQ(document_reader::extract(request(base_ / row.name)).error().text(),
              row.error)
        << row.name;
  }
}

// The page picture as the child answers it: a PNG data URL.
TEST_F(Pdf, AnswersPagePicturesOfTheirSize) {
  const fs::path path =
      pdf("sizes.pdf", {page({"Letter"}), page({"A4"}, -1, 841.89f, 595.28f),
                        page({}, -1, 1, 10000), four_pages[1]});
  struct Row {
    std::uint32_t page;
    std::uint32_t width, height;
  };
  for (const Row& row : {Row{1, 1391, 1800}, Row{2, 1800, 1273}, Row{3, 1, 1800}}) {
    auto asked = request(path);
    asked.image = row.page;
    const auto answer = document_reader::page_picture(asked);
    ASSERT_TRUE(answer) << answer.error().text();
    const std::string url = Json::parse(*answer).get<std::string>();
    ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
    const auto png = text::base64_decode(url.substr(22));
    ASSERT_TRUE(png);
    ASSERT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
    // Reads a big-endian number. The cast keeps a byte such as 0xF9, the low byte of 1273, from
    // being sign-extended and setting the upper bits.
    const auto be32 = [&](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>((*png)[at + i]);
      return value;
    };
    // After the 8-byte PNG signature come the chunk's length and name, 4 bytes each, so the width
    // starts at byte 16 and the height at byte 20.
    EXPECT_EQ(be32(16), row.width);
    EXPECT_EQ(be32(20), row.height);
    // The picture is drawn: it decodes back at its size.
    const auto decoded = document_reader::decode_picture(*png);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->width, int(row.width));
  }
  // The document has four pages, so image 5 becomes index 4, which equals the count and is the
  // first outside.
  auto beyond = request(path);
  beyond.image = 5;
  EXPECT_EQ(document_reader::page_picture(beyond).error().text(),
            "Page is outside the document");
}

TEST_F(Pdf, StopsWhenTheSettingsChange) {
  const fs::path path = pdf("three.pdf", {four_pages[0], four_pages[0], four_pages[0]});
  // The index is made in data_, the parent of the cache folder, where unchanged() looks for it.
  auto index = documents::Index::open(data_);
  ASSERT_TRUE(index);
  documents::Options stored;
  // `paused` is not part of the cache key, but unchanged() compares the options as a whole, so
  // this difference from the request's defaults stops the reading.
  stored.paused = true;
  auto insert = *index->connection().cached("INSERT INTO settings VALUES(1,?1)");
  insert->bind(1, json::write_compact(documents::to_json(stored)));
  ASSERT_TRUE(insert->run());

  EXPECT_EQ(document_reader::extract(request(path)).error().text(),
            "Indexing settings changed; reading paused at the last completed page");
  auto same = request(path);
  same.options = stored;
  const auto read = document_reader::extract(same);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->size(), 3u);

  EXPECT_EQ(document_reader::unchanged("document-cache", stored).error().text(),
            "Missing library folder");
  // There is no index beside this cache folder, so there is nothing to compare and the check
  // succeeds.
  EXPECT_TRUE(document_reader::unchanged(base_ / "elsewhere" / "document-cache", {}));
}

TEST_F(Pdf, AKilledReadingResumesFromItsCachedPages) {
  std::vector<PdfPage> fifty;
  for (int i = 1; i <= 50; ++i) fifty.push_back(page({"Page " + std::to_string(i)}));
  const fs::path path = pdf("fifty.pdf", fifty);
  // Made in advance under the name that the reading will work out, so that page 3 can be blocked
  // before the reading starts.
  const fs::path folder = key_folder(path, {});
  fs::create_directories(folder);
  // The reading waits at page 3, whose cache file no writer fills.
  ASSERT_EQ(::mkfifo((folder / "3.json").c_str(), 0600), 0);

  // The call returns only when the reading ends, so it runs in another thread while this one waits
  // for the moment to kill the child.
  auto reading = std::async(std::launch::async, [&] {
    return documents::reader(path.native(), documents::Options{}, data_, 0);
  });
  // A page gets its final name only when it is complete, so once 2.json is there, pages 1 and 2
  // are stored and the child can get no further than the pipe at page 3.
  while (!fs::exists(folder / "2.json"))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<pid_t> children;
  while ((children = document_reader::testing::reader_children()).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(children[0], SIGKILL), 0);
  EXPECT_EQ(reading.get().error().text(), "Reader failed (signal: 9 (SIGKILL)): ");

  struct stat first {
  }, second{};
  ASSERT_EQ(::stat((folder / "1.json").c_str(), &first), 0);
  ASSERT_EQ(::stat((folder / "2.json").c_str(), &second), 0);
  EXPECT_EQ(document_reader::read(folder / "1.json").value(),
            R"({"number":1,"text":"Page 1","machine_read":false})");
  // Left in place, the pipe would block the second reading at the same page.
  fs::remove(folder / "3.json");

  const auto resumed = documents::reader(path.native(), documents::Options{}, data_, 0);
  ASSERT_TRUE(resumed) << resumed.error().text();
  const auto pages = documents::pages_from_json(*resumed);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 50u);
  EXPECT_EQ((*pages)[49].text, "Page 50");
  struct stat again {};
  ASSERT_EQ(::stat((folder / "1.json").c_str(), &again), 0);
  // store() renames a new file over the old one, so a page written again would have another inode.
  // The same inode and time show that the page came from the cache.
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  ASSERT_EQ(::stat((folder / "2.json").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, second.st_ino);

  // A touched document is read again into a key folder of its own.
  const auto touched = fs::last_write_time(path) + std::chrono::seconds(5);
  // The time is part of the cache key, so five seconds more give another folder although the
  // content is the same.
  fs::last_write_time(path, touched);
  ASSERT_NE(key_folder(path, {}), folder);
  ASSERT_TRUE(documents::reader(path.native(), documents::Options{}, data_, 0));
  EXPECT_TRUE(fs::exists(key_folder(path, {}) / "50.json"));
  EXPECT_TRUE(fs::exists(folder / "50.json"));

  // A cached page that is no page fails the reading.
  write_file(key_folder(path, {}) / "7.json", "{\"number\":7}");
  // The entry has a number but no text. A stored page that cannot be read back is an error; the
  // PDF is not read in its place.
  EXPECT_EQ(document_reader::extract(request(path)).error().text(),
            "missing field `text`");
}

TEST_F(Pdf, ReadsPicturesByTextRecognition) {
  cairo_surface_t* scan = document_reader::testing::scanned_lines(prose, 1100, 400);
  const fs::path png = base_ / "scan.png";
  ASSERT_EQ(cairo_surface_write_to_png(scan, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(scan);
  // Converted from the one PNG, so each format holds the same words.
  for (const char* name : {"scan.jpg", "scan.tiff", "scan.bmp"}) {
    ASSERT_EQ(
        std::system(
            ("convert '" + png.native() + "' '" + (base_ / name).native() + "'").c_str()),
        0);
  }
  // The format is told by content: a PNG named .jpeg is read too.
  fs::copy_file(png, base_ / "named.jpeg");
  for (const char* name :
       {"scan.png", "scan.jpg", "scan.tiff", "scan.bmp", "named.jpeg"}) {
    SCOPED_TRACE(name);
    const auto pages = document_reader::extract(request(base_ / name));
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_TRUE((*pages)[0].machine_read);
    EXPECT_NE((*pages)[0].text.find("beginning"), std::string::npos) << (*pages)[0].text;
  }
  auto off = request(png);
  off.options.recognition = false;
  EXPECT_EQ(document_reader::extract(off).error().text(),
            "Text recognition is turned off for page pictures");
  // The name ends in .png, but the content does not begin like a picture.
  write_file(base_ / "words.png", "not a picture at all");
  EXPECT_EQ(document_reader::extract(request(base_ / "words.png")).error().text(),
            "Picture format is not recognised");
}

TEST(PictureHeader, RefusesOversizedPicturesBeforeDecoding) {
  // A PNG signature and header alone: nothing to decode behind them.
  const auto header = [](std::uint32_t width, std::uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The literal begins with zero bytes, so its length is given; otherwise the string would end
    // at once. 0x0d is the 13 bytes of header data: 8 for the two sides and the 5 added after
    // them.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (const std::uint32_t value : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift);
    bytes += std::string("\x08\x02\0\0\0", 5);
    bytes += std::string(4, '\0');   // the checksum, not checked here
    bytes += std::string(16, '\0');  // the reader wants 40 bytes at least
    return bytes;
  };
  struct Row {
    std::uint32_t width, height;
    std::string error;  // empty: the header is accepted
  };
  // A side of 20000 is still allowed, so the third row passes the test of the sides and fails on
  // its 400 million pixels; the 25 million of the last row are accepted.
  for (const Row& row : {Row{20001, 10, "Picture dimensions exceed the reading limit"},
                         Row{10, 20001, "Picture dimensions exceed the reading limit"},
                         Row{20000, 20000, "Picture exceeds the decoding memory limit"},
                         Row{5000, 5000, ""}}) {
    const auto read = document_reader::picture_header(header(row.width, row.height));
    EXPECT_EQ(read ? "" : read.error().text(), row.error)
        << row.width << " x " << row.height;
  }
  // Decoding makes the same check, so the error is about the sides and not about the absent pixel
  // data.
  EXPECT_EQ(document_reader::decode_picture(header(20001, 10)).error().text(),
            "Picture dimensions exceed the reading limit");
}

TEST(Recognizer, ChecksTheLanguagesBeforeLoadingAnything) {
  struct Row {
    bool recognition;
    std::string languages;
    std::string error;  // empty: created
  };
  // The first row is refused although its language is in the list. A trailing plus sign and an
  // empty string both leave an empty piece. The last two rows load the installed library and
  // language data.
  for (const Row& row : {
           Row{false, "eng", "Text recognition is turned off for page pictures"},
           Row{true, "eng+", "Choose bundled text recognition languages"},
           Row{true, "", "Choose bundled text recognition languages"},
           Row{true, "eng+klingon", "Choose bundled text recognition languages"},
           Row{true, "eng+script/Hebrew", ""},
           Row{true, "eng+grc+heb", ""},
       }) {
    documents::Options options;
    options.recognition = row.recognition;
    options.languages = row.languages;
    const auto made = document_reader::native::Recognizer::create(options);
    EXPECT_EQ(made ? "" : made.error().text(), row.error) << row.languages;
  }
  documents::Options options;
  auto recognizer = document_reader::native::Recognizer::create(options);
  ASSERT_TRUE(recognizer);
  // The pixel vector is empty, so the sides have to be refused before a pixel is touched. A width
  // of 0 gets the same message as one that is too large.
  EXPECT_EQ(recognizer->read({20001, 1, {}}).error().text(),
            "Picture dimensions exceed the reading limit");
  EXPECT_EQ(recognizer->read({0, 1, {}}).error().text(),
            "Picture dimensions exceed the reading limit");
}

TEST_F(Pdf, AnInstallationWithoutEnglishDataCannotReadPdfs) {
  // A copy of this program whose run-time folder lacks the English data.
  const fs::path bin = base_ / "bin";
  fs::create_directories(bin / "reader-runtime" / "tessdata");
  fs::copy_file("/proc/self/exe", bin / "program");
  fs::permissions(bin / "program", fs::perms::owner_all);
  const fs::path runtime = *document_reader::runtime();
  fs::create_symlink(runtime / "libpdfium.so", bin / "reader-runtime" / "libpdfium.so");
  fs::create_symlink(runtime / "tessdata" / "grc.traineddata",
                     bin / "reader-runtime" / "tessdata" / "grc.traineddata");
  Json asked = Json::object();
  asked["cache"] = (data_ / "document-cache").native();
  asked["image"] = 0;
  asked["options"] = Json::object();
  asked["path"] = pdf("one.pdf", {four_pages[0]}).native();
  asked["scratch"] = base_.native();
  // The copy runs as a process of its own, since this process has the full run-time folder.
  const auto run = document_reader::testing::run_program(
      (bin / "program").native(), {"--document-reader"}, json::write_compact(asked));
  EXPECT_EQ(
      run.err,
      "Could not read: Bundled document reader is missing; reinstall Tavrell Orvane\n");

  // The languages of a run-time folder: the installed ones, in order.
  fs::create_directories(bin / "reader-runtime" / "tessdata" / "script");
  // The stream is dropped at once and leaves an empty file, which is listed all the same: the name
  // counts, not the content.
  std::ofstream(bin / "reader-runtime" / "tessdata" / "script" / "Syriac.traineddata");
  std::ofstream(bin / "reader-runtime" / "tessdata" / "eng.traineddata");
  // A folder with a fitting name is not taken for a language and is absent from the expected list,
  // while the linked grc file is in it.
  fs::create_directory(bin / "reader-runtime" / "tessdata" / "heb.traineddata");
  EXPECT_EQ(document_reader::installed_languages(bin / "reader-runtime"),
            (std::vector<std::string>{"eng", "grc", "script/Syriac"}));
}

}  // namespace
