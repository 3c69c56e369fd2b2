#include "documents/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/testing_internal.h"
#include "json/strict.h"

namespace {

namespace fs = std::filesystem;
using documents::testing::write_file;

class Reader : public documents::testing::Folders {
 protected:
  // The stand-in child's answer for a document of that name (see
  // documents_main_test.cpp).
  Result<Json> read(std::string_view name, const documents::ReaderLimits& limits = {}) {
    return documents::reader((library_ / name).native(), documents::Options{}, data_, 0,
                             limits);
  }
  // What document-work holds once the readings are over.
  std::vector<std::string> left_in_work() {
    // The iterator throws when document-work does not exist, so call this only after a reading has
    // created it. The order of the names is unspecified.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_ / "document-work")) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
};

TEST_F(Reader, AnswersTheChildsJsonAndLeavesNothingBehind) {
  write_file(library_ / "a.txt", "In the beginning");
  const auto answer = read("a.txt");
  ASSERT_TRUE(answer) << answer.error().text();
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(answer->dump(),
            R"([{"machine_read":false,"number":1,"text":"In the beginning"}])");
  EXPECT_TRUE(left_in_work().empty());
}

TEST_F(Reader, SendsOneCompactRequestToAChildThatHoldsNothingElseOfThisProcess) {
  documents::Options options;
  options.folders = {"/books"};
  const auto answer =
      documents::reader((library_ / "request").native(), options, data_, 7).value();
  // The id in the folder's name is that of this process, the parent, not the child's.
  const std::string scratch_prefix =
      (data_ / "document-work" / "reader-").native() + std::to_string(::getpid()) + "-";
  // The child hands the request back as text inside its answer. The six last characters of the
  // scratch folder differ between readings, so they are read from the request first and then put
  // into the expected text.
  const Json request = json::parse_strict(answer["request"].get<std::string>()).value();
  const std::string scratch = request["scratch"];
  ASSERT_TRUE(scratch.starts_with(scratch_prefix)) << scratch;
  EXPECT_EQ(scratch.size(), scratch_prefix.size() + 6);
  // Compared as raw text, so key order and the absence of blanks count too. The paths are inserted
  // unescaped, which holds only while they contain no quote, backslash or control character.
  EXPECT_EQ(
      answer["request"],
      R"({"cache":")" + (data_ / "document-cache").native() +
          R"(","image":7,"options":{"files":[],"folders":["/books"],"kinds":["pdf","epub","docx","txt","md","html","htm","mhtml","mht","png","jpg","jpeg","tif","tiff","bmp"],"languages":"eng","never_share":[],"paused":false,"priority":"low","recognition":true},"path":")" +
          (library_ / "request").native() + R"(","scratch":")" + scratch + R"("})");
  // Standard input, output and error only: no window socket, module or other
  // reading's file reaches it, and a broken pipe ends it as usual.
  EXPECT_EQ(answer["descriptors"], "0,1,2");
  EXPECT_EQ(answer["sigpipe"], "default");
}

TEST_F(Reader, TellsHowTheChildFailed) {
  struct Row {
    std::string name;
    std::string error;
  };
  for (const Row& row : {
           Row{"killed", "Reader failed (signal: 9 (SIGKILL)): about to go"},
           // Library noise neither hides the child's own line nor fails the
           // reading.
           Row{"noisy",
               "Reader failed (exit status: 1): Could not read: The real reason"},
           Row{"document.txt",
               "Reader failed (exit status: 1): Could not read: no pages here"},
       }) {
    SCOPED_TRACE(row.name);
    // Only this row needs a file: the text after "fail:" comes back in the child's error line.
    if (row.name == "document.txt") write_file(library_ / row.name, "fail:no pages here");
    const auto answer = read(row.name);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), row.error);
  }
  // Checked once after the loop, so a folder left by any of the three failures shows up here.
  EXPECT_TRUE(left_in_work().empty());
}

TEST_F(Reader, TakesTheBeginningOfAnErrorWithoutTheChildsLine) {
  const auto answer = read("noise-only");
  ASSERT_FALSE(answer);
  const std::string text = answer.error().text();
  const std::string prefix = "Reader failed (exit status: 3): noise noise";
  // The prefix up to the noise is 32 bytes long, so the whole text below must be 32 + 8192 = 8224
  // bytes.
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  // The first 8192 bytes, which end inside a line.
  EXPECT_EQ(text.size(), std::string("Reader failed (exit status: 3): ").size() + 8192);
}

TEST_F(Reader, RefusesAnEmptyOrOversizedAnswer) {
  const auto empty = read("empty-output");
  ASSERT_FALSE(empty);
  EXPECT_EQ(
      empty.error().text(),
      "parse error at line 1, column 1: syntax error while parsing value - unexpected "
      "end of input; expected '[', '{', or a literal");

  const auto large = read("too-large");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text(), documents::reader_output_too_large);

  const auto at_limit = read("at-limit");
  ASSERT_TRUE(at_limit) << at_limit.error().text();
  // The limit is 64 << 20 = 67108864 bytes of output. The two quotes around the JSON string count
  // towards it but are not part of the parsed value, hence 67108862; an answer of exactly the
  // limit is still accepted.
  EXPECT_EQ(at_limit->get_ref<const std::string&>().size(), (64u << 20) - 2);
}

TEST_F(Reader, KillsAChildThatMakesNoProgress) {
  // Only the stall limit is shortened; poll keeps its default of 20 ms, so the child is looked at
  // several times before it is killed.
  const auto answer = read("stuck", {.stall = std::chrono::milliseconds(200)});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), documents::reader_stalled);
  EXPECT_TRUE(left_in_work().empty());
}

TEST_F(Reader, LetsAChildThatKeepsMakingProgressWorkOnPastTheLimit) {
  // The child touches its progress file every 20 ms for 3 seconds; the
  // limit is 2 seconds without progress.
  const auto answer = read("busy", {.stall = std::chrono::seconds(2)});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->dump(), "[]");
}

TEST_F(Reader, SurvivesAChildThatLeavesBeforeTakingItsRequest) {
  // A request larger than a pipe holds, to a child that exits at once: the
  // write fails with a broken pipe instead of ending this process.
  documents::Options options;
  // Each kind takes 22 bytes with its quotes and comma, so the request is about 2.2 MB, while a
  // Linux pipe holds 64 KiB by default.
  options.kinds.assign(100000, "kind-of-some-length");
  // The child inherits this variable. It is removed again before the next assertion, since a
  // failing ASSERT leaves the test at once and would pass the variable on to later tests.
  ASSERT_EQ(::setenv("ORVANE_STAND_IN_GONE", "1", 1), 0);
  const auto answer = documents::reader((library_ / "a.txt").native(), options, data_, 0);
  ::unsetenv("ORVANE_STAND_IN_GONE");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Broken pipe (os error 32)");
  EXPECT_TRUE(left_in_work().empty());
}

TEST_F(Reader, ClearsOnlyTheScratchFoldersOfProcessesThatAreGone) {
  // No process has the id 4294967295 (above the kernel's limit).
  const std::vector<std::pair<std::string, bool>> rows = {
      {"reader-4294967295-abcdef", false},
      {"reader-4294967295", false},
      {"reader-" + std::to_string(::getpid()) + "-abcdef", true},  // this process
      {"reader-1-abcdef", true},                                   // init runs
      {"reader-12a4-abcdef", true},
      {"reader--abcdef", true},
      {"reader-", true},
      {"other-4294967295", true},
  };
  // The inner folder makes each planted folder non-empty, so clearing it has to be recursive.
  for (const auto& [name, stays] : rows) {
    fs::create_directories(data_ / "document-work" / name / "inner");
  }
  write_file(library_ / "a.txt", "x");
  ASSERT_TRUE(read("a.txt"));
  for (const auto& [name, stays] : rows) {
    EXPECT_EQ(fs::exists(data_ / "document-work" / name), stays) << name;
  }
}

TEST_F(Reader, RefusesADataFolderThatIsNotText) {
  const auto answer =
      documents::reader("a.txt", documents::Options{}, base_ / "data\xff", 0);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), documents::data_folder_not_text);
  // The byte 0xFF occurs in no valid UTF-8 text. The refusal must come before anything is created
  // on disk.
  EXPECT_FALSE(fs::exists(base_ / "data\xff"));
}

}  // namespace
