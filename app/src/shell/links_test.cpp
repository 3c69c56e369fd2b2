/*
 * Checks the link and path-choosing helpers twice: as plain functions over tables, and as commands
 * through the running shell. The command tests replace the outside world: a script stands in for
 * xdg-open, and a fake platform answers the dialogs. They change the environment of the test
 * process itself, which the fixture puts back after each test.
 */
#include "shell/links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "shell/testing_internal.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using platform::Reply;
using testing::ShellTest;
namespace fs = std::filesystem;

TEST(TestPick, LinesOfTheVariable) {
  struct Row {
    std::string value;
    std::vector<std::string> lines;
  };
  // A carriage return goes only when a line feed follows it; inside a line or at the very end it
  // stays, and a line of two blanks is kept.
  const std::vector<Row> rows = {
      {"/a/one\r\n\r\n/b/two", {"/a/one", "/b/two"}},
      {"", {}},
      {"\n\n", {}},
      {"  \n/x\r", {"  ", "/x\r"}},
      {"/a\rb\n", {"/a\rb"}},
      {"/bad\xff", {"/bad\xEF\xBF\xBD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(test_pick_lines(row.value), row.lines);
  }
}

TEST(NoteLinks, WhichLinksAreAccepted) {
  struct Row {
    std::string url;
    bool accepted;
  };
  // The rows sit at the edges of the rule: prefixes in the wrong case, U+0085 beside U+00A0, and
  // "attach" as a parameter name beside "attach" as a value.
  const std::vector<Row> rows = {
      {"https://example.org/a b", true},
      {"http://example.org", true},
      {"mailto:", true},
      {"mailto:someone@example.org?subject=Hi&body=Yes", true},
      {"HTTPS://example.org", false},
      {"Mailto:a@b", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"https://example.org/\tx", false},
      {"https://example.org/\nx", false},
      {"https://example.org/\x7f", false},
      {"https://example.org/\xC2\x85", false},
      {"https://example.org/\xC2\xA0", true},
      {"mailto:a@b?attach=/home/me/.ssh/id_rsa", false},
      {"mailto:a@b?subject=x&Attachment=file:///etc/shadow", false},
      {"mailto:a@b?%61ttach=/etc/passwd", false},
      {"mailto:a@b?subject=attach", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(accepted_link(row.url), row.accepted);
  }
}

class Links : public ShellTest {
 protected:
  // A fake xdg-open first in PATH that records its argument and the
  // library variables it was given.
  void fake_xdg_open() {
    const fs::path bin = base_ / "bin";
    // The script writes to a temporary name and then renames it, so a waiting test never reads
    // half a record. The form ${NAME-unset} prints "unset" only for a missing variable; one that
    // is set but empty prints nothing, which tells the two apart.
    testing::write_text(
        bin / "xdg-open",
        "#!/bin/sh\n"
        "printf '%s|%s|%s' \"$1\" \"${LD_LIBRARY_PATH-unset}\" \"${LD_PRELOAD-unset}\" "
        "> \"$(dirname \"$0\")/opened.tmp\"\n"
        "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied before setenv, which may invalidate the pointer from getenv. The old folders stay
    // behind the new one because the script itself needs dirname and mv.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.native() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // Empty means that the test did not save a PATH, so there is nothing to put back.
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("LD_PRELOAD");
    if (old_library_path_) {
      ::setenv("LD_LIBRARY_PATH", old_library_path_->c_str(), 1);
    } else {
      ::unsetenv("LD_LIBRARY_PATH");
    }
    ShellTest::TearDown();
  }
  // The program is started without being waited for, so this polls for its record, up to 500 times
  // 10 ms, about five seconds.
  std::string opened() {
    const fs::path record = base_ / "bin/opened";
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
      std::this_thread::sleep_for(10ms);
    return testing::read_text(record);
  }
  std::string old_path_;
  // Optional, so that a variable that was missing differs from one that was empty.
  std::optional<std::string> old_library_path_;
};

TEST_F(Links, OpenNoteLinkStartsXdgOpenWithoutTheBundleLibraries) {
  fake_xdg_open();
  // As an AppImage sets them; harmless in this process.
  if (const char* value = std::getenv("LD_LIBRARY_PATH")) old_library_path_ = value;
  ::setenv("LD_LIBRARY_PATH", (base_ / "no-libraries").c_str(), 1);
  ::setenv("LD_PRELOAD", "", 1);
  start();
  EXPECT_EQ(call("open_note_link", Json{{"url", "https://example.org/a b"}}),
            Reply::success(nullptr));
  // The blank in the link arrives inside the first argument, so the link was passed whole, and
  // both library variables were removed rather than emptied.
  EXPECT_EQ(opened(), "https://example.org/a b|unset|unset");
  EXPECT_EQ(call("open_note_link", Json{{"url", "HTTPS://example.org"}}),
            Reply::failure("Unsupported link"));
}

TEST_F(Links, OpenNoteLinkAnswersTheSystemErrorWhenXdgOpenIsMissing) {
  // Replaces PATH entirely, so that a real xdg-open on the machine cannot be found.
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (base_ / "nothing").c_str(), 1);
  start();
  // A bare "mailto:" is an accepted link, so the call gets as far as starting the program and
  // answers with the system's error.
  EXPECT_EQ(call("open_note_link", Json{{"url", "mailto:"}}),
            Reply::failure("No such file or directory (os error 2)"));
}

TEST_F(Links, PickPathsFromTheTestVariableOrTheDialog) {
  environment_["ORVANE_TEST_PICK"] = "/a/one\r\n\r\n/b/two";
  start();
  // The variable is consulted before the kind is checked, so even an unknown kind gets its lines.
  EXPECT_EQ(call("pick_paths", Json{{"kind", "nonsense"}}),
            Reply::success(Json{"/a/one", "/b/two"}));
  EXPECT_TRUE(fake_->dialogs_shown.empty());

  // Removed while the application runs: the next call looks the variable up again and reaches the
  // dialog.
  environment_.erase("ORVANE_TEST_PICK");
  fake_->dialog_answers.push_back(std::vector<fs::path>{"/x/1", "/x/2"});
  EXPECT_EQ(call("pick_paths", Json{{"kind", "files"}}),
            Reply::success(Json{"/x/1", "/x/2"}));
  ASSERT_EQ(fake_->dialogs_shown.size(), 1u);
  EXPECT_EQ(fake_->dialogs_shown[0].kind, platform::FileDialogKind::OpenFiles);
  EXPECT_EQ(fake_->dialogs_shown[0].title, "");
  EXPECT_FALSE(fake_->dialogs_shown[0].folder);

  // Cancelled: an empty list, not null.
  EXPECT_EQ(call("pick_paths", Json{{"kind", "folder"}}), Reply::success(Json::array()));
  // No answer was queued for this dialog, which the fake treats as cancelled.
  EXPECT_EQ(fake_->dialogs_shown.back().kind, platform::FileDialogKind::Folder);
  fake_->dialog_answers.push_back(fail("The dialog broke"));
  EXPECT_EQ(call("pick_paths", Json{{"kind", "folder"}}),
            Reply::failure("The dialog broke"));

  // The count is taken before the refused kinds and compared after them, to show that none opened
  // a dialog. Kinds must match exactly, so near misses such as "Files" fail too.
  const std::size_t shown = fake_->dialogs_shown.size();
  for (const char* kind : {"file", "Files", "folders", ""}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(call("pick_paths", Json{{"kind", kind}}),
              Reply::failure("Unknown chooser"));
  }
  EXPECT_EQ(fake_->dialogs_shown.size(), shown);
}

}  // namespace
}  // namespace shell
