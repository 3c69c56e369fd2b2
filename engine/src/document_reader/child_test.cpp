/*
 * Tests the reader child at three levels. Some tests call extract or request_from_json inside the
 * test process, where no guard applies; others start this program as a child and pipe a request to
 * it by hand; the StuckChild tests go through the parent's documents::reader. Those last ones use
 * a FIFO as the document, which holds the child at a known point while its limits, priority and
 * end are observed. Each test works in its own base_ folder, removed afterwards.
 */
#include "document_reader/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "document_reader/testing_internal.h"
#include "documents/reader.h"
#include "file/testing_internal.h"
#include "json/writing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using document_reader::testing::reader_children;
using document_reader::testing::run_self;

class Child : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(
        file::testing::fresh_folder("orvane-reader-child", file::testing::test_name()));
    // Only the path is set; SetUp does not create this folder.
    data_ = base_ / "data";
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path write(std::string_view name, std::string_view bytes) {
    const fs::path path = base_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    return path;
  }
  // Writes the bytes under the given name and reads them in this process. The name matters as much
  // as the bytes, since it decides the reader.
  Result<std::vector<documents::Page>> extract(std::string_view name,
                                               std::string_view bytes) {
    document_reader::Request request;
    request.path = write(name, bytes).native();
    return document_reader::extract(request);
  }
  // The request the parent sends, with `padding` as a key the child ignores.
  std::string request_text(const fs::path& path, const std::string& padding = {}) {
    // Holds every key the child requires. The padding key is there to bring the request to an
    // exact size.
    Json request = Json::object();
    request["cache"] = (data_ / "document-cache").native();
    request["image"] = 0;
    request["options"] = Json::object();
    request["padding"] = padding;
    request["path"] = path.native();
    request["scratch"] = base_.native();
    return json::write_compact(request);
  }
  fs::path base_;
  fs::path data_;
};

TEST_F(Child, ReadsTextKindsAndRefusesOthers) {
  struct Row {
    std::string name;
    std::string bytes;
    std::vector<std::string> pages;  // or the error, alone
    bool fails = false;
  };
  // When fails is set, the single entry in pages is the expected error. The rows pair near misses:
  // "%PDF-" in a README is refused while the four bytes "%PDF" are text, and a zero byte is
  // refused in "readme." but kept in "readme-notes.txt", which does not count as a README.
  for (const Row& row : {
           Row{"a.txt", "one\ftwo", {"one", "two"}},
           Row{"A.TXT", "capitals", {"capitals"}},
           Row{"notes.md", "# Title\n*stays*", {"# Title\n*stays*"}},
           Row{"empty.txt", "", {""}},
           Row{"latin.txt", "caf\xE9", {"café"}},
           Row{"notes.markdown", "x", {"Not supported file kind: markdown"}, true},
           Row{"notes", "x", {"Not supported file kind"}, true},
           Row{"paper.pdf", "%PDF-1.7", {"Invalid or password-protected document"}, true},
           Row{"page.html", "<p>x</p>\f<p>y</p>", {"x\n", "\ny"}},
           // README files are plain text, whatever their name says.
           Row{"README", "Read me first.", {"Read me first."}},
           Row{"ReadMe.pdf", "plain words", {"plain words"}},
           Row{"readme.pdf",
               "%PDF-1.7 ...",
               {"README instructions must be plain text"},
               true},
           Row{"README.md", "%PDF-", {"README instructions must be plain text"}, true},
           Row{"README.txt", "%PDF", {"%PDF"}},
           Row{"readme.docx",
               "PK\x03\x04",
               {"README instructions must be plain text"},
               true},
           Row{"readme.",
               std::string("a\0b", 3),
               {"README instructions must be plain text"},
               true},
           Row{"readme-notes.txt", std::string("a\0b", 3), {std::string("a\0b", 3)}},
       }) {
    SCOPED_TRACE(row.name);
    const auto pages = extract(row.name, row.bytes);
    if (row.fails) {
      ASSERT_FALSE(pages);
      EXPECT_EQ(pages.error().text(), row.pages.at(0));
      continue;
    }
    ASSERT_TRUE(pages) << pages.error().text();
    std::vector<std::string> texts;
    for (const auto& page : *pages) texts.push_back(page.text);
    EXPECT_EQ(texts, row.pages);
  }
}

TEST_F(Child, LimitsTheTotalText) {
  // 17 MiB of Windows-1252 é become 34 MiB of UTF-8.
  const auto pages = extract("latin.txt", std::string(17u << 20, '\xE9'));
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().text(), "Extracted text exceeds the reading limit");
}

// The first request lacks only image, so the error must name that key. The last one carries an
// unknown key, "x", which must not stop the reading.
TEST_F(Child, ReadsARequestRequiringEveryKey) {
  const auto missing = document_reader::request_from_json(
      Json::parse(R"({"path":"a","options":{},"scratch":"s","cache":"c"})"));
  EXPECT_EQ(missing.error().text(), "missing field `image`");
  const auto bad_options = document_reader::request_from_json(Json::parse(
      R"({"path":"a","options":{"paused":1},"scratch":"s","cache":"c","image":0})"));
  EXPECT_EQ(bad_options.error().text(), "invalid type: integer `1`, expected a boolean");
  const auto read = document_reader::request_from_json(Json::parse(
      R"({"path":"a","options":{"priority":"normal"},"scratch":"s","cache":"c","image":3,"x":1})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->image, 3u);
  EXPECT_EQ(read->options.priority, "normal");
}

TEST_F(Child, AnswersARequestPipedToItByHand) {
  // A UTF-16 little-endian byte order mark and three characters. The s suffix keeps the zero
  // bytes, at which a plain literal would be cut.
  const fs::path document = write("a.txt", "\xFF\xFEG\0o\0d\0"s);
  const auto run = run_self({"--document-reader"}, request_text(document));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, R"([{"machine_read":false,"number":1,"text":"God"}])");
  EXPECT_EQ(run.err, "");

  // No file exists at this path, yet the sentence is the one for an unreadable PDF. The extra
  // argument must have no effect.
  const auto failed =
      run_self({"--document-reader", "ignored"}, request_text(base_ / "x.pdf"));
  EXPECT_EQ(WEXITSTATUS(failed.status), 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Could not read: Invalid or password-protected document\n");

  // This request also lacks the other keys, so the expected sentence shows that the duplicate is
  // reported ahead of them.
  const auto twice = run_self({"--document-reader"}, R"({"image":0,"image":1})");
  EXPECT_EQ(twice.err, "Could not read: duplicate field `image`\n");

  // The languages: the build's run-time folder has all eleven, in order,
  // whatever the page asked for.
  Json languages = Json::parse(request_text(document));
  languages["path"] = "";
  languages["image"] = 2;
  const auto all = run_self({"--document-reader"}, json::write_compact(languages));
  EXPECT_EQ(all.out,
            R"(["eng","grc","heb","syr","deu","fra","ara","lat","script/Hebrew",)"
            R"("script/Syriac","script/Ethiopic"])");
}

TEST_F(Child, ReadsAtMostOneMebibyteOfRequest) {
  const fs::path document = write("a.txt", "text");
  // The size with empty padding. Each "p" needs no escaping and adds exactly one byte, so
  // max_request - base of them make the request 1,048,576 bytes long.
  const std::size_t base = request_text(document).size();
  const std::string exact =
      request_text(document, std::string(document_reader::max_request - base, 'p'));
  ASSERT_EQ(exact.size(), document_reader::max_request);
  const auto read = run_self({"--document-reader"}, exact);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, R"([{"machine_read":false,"number":1,"text":"text"}])");

  // One byte more: the child stops reading at the limit and loses the closing brace, so the JSON
  // is incomplete and parsing fails.
  const std::string longer =
      request_text(document, std::string(document_reader::max_request - base + 1, 'p'));
  const auto cut = run_self({"--document-reader"}, longer);
  EXPECT_EQ(WEXITSTATUS(cut.status), 1);
  EXPECT_TRUE(cut.err.starts_with("Could not read: parse error")) << cut.err;
}

// A FIFO as a document: the child waits in it until a writer comes, so the
// test can look at the child meanwhile.
class StuckChild : public Child {
 protected:
  void SetUp() override {
    Child::SetUp();
    stuck_ = base_ / "stuck.txt";
    ASSERT_EQ(::mkfifo(stuck_.c_str(), 0600), 0);
  }
  // Runs the reading on another thread, because it blocks until the FIFO gets a writer or the
  // child ends. The stall time is how long the parent accepts no progress.
  std::future<Result<Json>> read_stuck(std::chrono::milliseconds stall) {
    return std::async(std::launch::async, [this, stall] {
      return documents::reader(stuck_.native(), documents::Options{}, data_, 0,
                               {.stall = stall});
    });
  }
  // Polls until the child process exists, since the reading starts it at some later moment on the
  // other thread.
  pid_t wait_for_child() {
    while (true) {
      if (const auto children = reader_children(); !children.empty()) return children[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string proc(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Waits until the child has set its limits and blocks in the FIFO.
  void wait_until_limited(pid_t pid) {
    // 67108864 is 64 MiB, the file size limit. The child sets it last, so once it shows, the
    // address space limit is in place too.
    while (proc(pid, "limits").find("67108864") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  fs::path stuck_;
};

TEST_F(StuckChild, LimitsItselfAndLowersItsPriority) {
  auto reading = read_stuck(std::chrono::minutes(10));
  const pid_t pid = wait_for_child();
  wait_until_limited(pid);
  // "Max file size   {soft}   {hard}   bytes"
  const std::string limits = proc(pid, "limits");
  // Takes the two words after the name in the table: the soft limit, then the hard one. Both must
  // match, as the child sets them to the same value.
  const auto limit = [&](const std::string& name) {
    const std::size_t at = limits.find(name);
    if (at == std::string::npos) return std::string("none");
    std::istringstream fields(limits.substr(at + name.size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  };
  EXPECT_EQ(limit("Max file size"), "67108864 67108864") << limits;
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves far more address space than the limit.
  EXPECT_EQ(limit("Max address space"), "unlimited unlimited") << limits;
#else
  EXPECT_EQ(limit("Max address space"), "805306368 805306368") << limits;
#endif
  // Priority "low": ten steps nicer than this process (field 19 of stat).
  const auto nice_of = [&](const std::string& stat) {
    // The program's name, field 2, stands in parentheses and may hold spaces, so counting starts
    // after the last ")". The first word read is field 3, and the loop ends on field 19, the nice
    // value.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i) fields >> field;
    return std::stoi(field);
  };
  // The child lowers its priority only after it has parsed the request, later than the limits, so
  // this needs a wait of its own.
  while (nice_of(proc(pid, "stat")) == nice_of(proc(::getpid(), "stat"))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Linux caps the nice value at 19: a test process at 12 gives a child at 19, not 22.
  EXPECT_EQ(nice_of(proc(pid, "stat")),
            std::min(19, nice_of(proc(::getpid(), "stat")) + 10));

  // Opening the FIFO for writing releases the child, and the temporary stream closes at the end of
  // the statement, which gives the child its end of file.
  std::ofstream(stuck_) << "free at last";
  const auto answer = reading.get();
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->dump(),
            R"([{"machine_read":false,"number":1,"text":"free at last"}])");
}

TEST_F(StuckChild, IsKilledWhenItMakesNoProgress) {
  // Nothing ever writes to the FIFO, so the child cannot move on and the 300 ms run out. The
  // sentence speaks of three minutes whatever stall time is passed.
  auto reading = read_stuck(std::chrono::milliseconds(300));
  const auto answer = reading.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Document reader made no progress for three minutes");
  EXPECT_TRUE(reader_children().empty());
  // A killed child cannot clean up after itself, so an empty folder shows that the parent removed
  // the scratch files.
  EXPECT_TRUE(fs::is_empty(data_ / "document-work"));
}

TEST_F(StuckChild, KilledFromOutsideItIsAFailedReading) {
  auto reading = read_stuck(std::chrono::minutes(10));
  const pid_t pid = wait_for_child();
  // Waiting for the limits makes sure that the kill hits a child that is already running its own
  // code.
  wait_until_limited(pid);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const auto answer = reading.get();
  ASSERT_FALSE(answer);
  // Nothing follows the last colon, since the child was killed before it could print a reason.
  EXPECT_EQ(answer.error().text(), "Reader failed (signal: 9 (SIGKILL)): ");
  EXPECT_TRUE(fs::is_empty(data_ / "document-work"));
}

}  // namespace
