/*
 * Tests how the assistant finds, starts, limits and stops the claude and codex programs, and what
 * it makes of their output. The Runner fixture installs a program named claude in bin(); a test
 * steers it with settings made before the call and afterwards reads the recorded calls, which hold
 * arguments, environment, folder and input. Isolation builds on Runner and adds the verdict file,
 * which remembers the version that passed the check. The tests of hanging programs look through
 * /proc, so they need Linux, and they wait for the whole process group to end, not just for the
 * program that was started.
 */
#include "assistant/runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "assistant/exchange.h"
#include "assistant/testing_internal.h"

namespace assistant {
namespace {

using namespace std::chrono_literals;
using testing::AssistantTest;
using testing::ScopedVariable;
namespace fs = std::filesystem;

// The processes of group `group` that still run (zombies do not count).
std::vector<pid_t> live_members(pid_t group) {
  // Goes through the numeric folders of /proc and compares the process group in each stat file
  // with the one asked for. The result is a snapshot: a process may end or start while the loop
  // runs, which is why group_ends asks repeatedly.
  std::vector<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::read_text(entry.path() / "stat");
    // The second field of stat is the command name in parentheses, and it may itself hold spaces
    // and parentheses. Searching from the end finds the true close: in "42 (a) b) S 1 40" the rest
    // is " S 1 40", which gives state S, parent 1 and group 40. A text without a parenthesis is
    // skipped.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, process_group = 0;
    rest >> state >> parent >> process_group;
    // Z is a zombie and X a dead process. Neither runs code any more, and a zombie stays listed
    // until its parent collects it, so counting them could keep group_ends waiting for a group
    // that is already finished.
    if (process_group == group && state != 'Z' && state != 'X') {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

// Waits until group `group` has no live process; false when one is still
// there after a minute (a loaded machine may take its time to reap).
bool group_ends(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The members are looked up before the clock, so a group that is gone counts as ended even when
  // the deadline has passed meanwhile.
  while (!live_members(group).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The process id of a call of a stand-in program: the end of its record's
// name, which is also its process group (it leads one).
pid_t recorded_pid(const fs::path& calls) {
  // Returns on the first entry, and a directory has no promised order, so this suits a test that
  // made a single call. A name ending in "-4242" gives 4242; an empty folder gives 0, which the
  // caller must rule out, since 0 is no process id of a child.
  for (const auto& entry : fs::directory_iterator(calls)) {
    const std::string name = entry.path().filename();
    return std::stoi(name.substr(name.find('-') + 1));
  }
  return 0;
}

// Gives each test an installed claude and a working folder of its own, separate from the folder
// the test process runs in, so that a test can tell which of the two a call was given.
class Runner : public AssistantTest {
 protected:
  // The base set-up comes first because the lines after it build on base_ and on the place where
  // programs are installed.
  void SetUp() override {
    AssistantTest::SetUp();
    install("claude");
    work_ = base_ / "work";
    fs::create_directories(work_);
  }

  // Runs one turn with the fixed model "sonnet" in work_. A test that expects a timeout passes a
  // shorter limit, so that it need not wait for the usual one.
  Result<std::string> turn(std::string_view input,
                           std::chrono::milliseconds limit = run_time_limit) {
    return run(claude_command(bin() / "claude", work_, "sonnet"), input, limit);
  }

  fs::path work_;
};

// The search goes through PATH from left to right. It passes over empty and relative entries and
// over a folder that carries the wanted name, and takes a regular file without asking whether it
// may be executed.
TEST_F(Runner, FindsTheFirstRegularFileInAbsoluteFoldersOfThePath) {
  const fs::path first = base_ / "first", second = base_ / "second";
  fs::create_directories(first / "claude");  // a folder of that name
  fs::create_directories(second);
  testing::write_text(second / "claude", "not even executable");
  // The working folder becomes the one that holds a file named claude. A search that took ":" or
  // "." as the working folder would therefore find that file, and the case would fail.
  const fs::path working = fs::current_path();
  fs::current_path(second);
  struct Case {
    std::string path;
    std::optional<fs::path> found;
  };
  // In the case with "::" the search passes a folder named claude, then an empty entry, and finds
  // the file in the third. In the last case both folders have a match: the earlier one wins, and
  // the answer is the path in bin(), not the target of the link.
  const Case cases[] = {
      {"", std::nullopt},
      {":", std::nullopt},             // the working folder
      {".", std::nullopt},             // relative
      {"second", std::nullopt},        // relative, from the base
      {first.string(), std::nullopt},  // only a folder named claude
      {first.string() + "::" + second.string(), second / "claude"},
      {bin().string() + ":" + second.string(), bin() / "claude"},  // a link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedVariable path("PATH", c.path);
    EXPECT_EQ(executable("claude"), c.found);
  }
  {
    ScopedVariable path("PATH", std::nullopt);
    EXPECT_EQ(executable("claude"), std::nullopt);
  }
  // The working folder belongs to the whole process, so it must be put back for the tests that
  // follow. The checks above are EXPECTs, which go on after a failure, so this line is still
  // reached.
  fs::current_path(working);
}

TEST(ClaudeVersion, ReadsThreeNumbersBeforeTheSuffix) {
  struct Case {
    std::string_view output;
    std::optional<std::string> version;
    bool supported;
  };
  // The accepted range starts at 2.1.316 and ends before 3: 2.2.0 passes although its last number
  // is smaller, while 2.1.315 and 3.0.0 are read but not supported. The text is returned as it was
  // written, plus signs included. 18446744073709551616 is 2 to the power of 64, one more than an
  // unsigned 64-bit number holds, so that output gives no version at all.
  const Case cases[] = {
      {"2.1.316 (Claude Code)\n", "2.1.316", true},
      {"  2.2.0   (Claude Code)  ", "2.2.0", true},
      {"2.1.320 (Claude Code)", "2.1.320", true},
      {"+2.+1.+316 (Claude Code)", "+2.+1.+316", true},
      {"2.1.315 (Claude Code)", "2.1.315", false},
      {"2.0.99 (Claude Code)", "2.0.99", false},
      {"3.0.0 (Claude Code)", "3.0.0", false},
      {"2.1 (Claude Code)", std::nullopt, false},
      {"2.1.316.1 (Claude Code)", std::nullopt, false},
      {"2.1.316", std::nullopt, false},
      {"2.1.316 (claude code)", std::nullopt, false},
      {"2.1.x (Claude Code)", std::nullopt, false},
      {"2..316 (Claude Code)", std::nullopt, false},
      {"2.1.18446744073709551616 (Claude Code)", std::nullopt, false},
      {"\xff (Claude Code)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const auto version = claude_version(c.output);
    EXPECT_EQ(version, c.version);
    // The left side guards the right one: without a version there is nothing to dereference, and
    // the result is false.
    EXPECT_EQ(version && supported_claude_version(*version), c.supported);
  }
}

// An unsupported version and an output of the wrong form both answer with no version, so the
// caller cannot tell them apart.
TEST_F(Runner, AsksTheInstalledProgramForItsVersion) {
  EXPECT_EQ(installed_claude_version(), "2.1.316");
  EXPECT_TRUE(subscription_ready());
  set("claude.version", "2.1.315 (Claude Code)");
  EXPECT_EQ(installed_claude_version(), std::nullopt);
  set("claude.version", "Claude Code 2.1.316");
  EXPECT_EQ(installed_claude_version(), std::nullopt);
  // The local variable has the name of the fixture's method and hides it from its own initializer
  // on, hence this->.
  const auto calls = this->calls("claude");
  // Four questions were asked above and four calls are recorded, so the answer is not cached: a
  // program replaced while the assistant runs is noticed at the next question. The check is an
  // ASSERT because the next line reads calls[0].
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"--version"}));
  fs::remove(bin() / "claude");
  EXPECT_FALSE(subscription_ready());
}

// The environment of a turn is built from a short list instead of being inherited. The key and
// DISPLAY set here must not arrive, the two session variables must arrive unchanged, and TMPDIR
// must be replaced by the working folder.
TEST_F(Runner, ATurnGetsItsArgumentsFolderInputAndOnlyItsVariables) {
  ScopedVariable key("ANTHROPIC_API_KEY", "sk-from-the-environment");
  ScopedVariable display("DISPLAY", ":7");
  ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
  ScopedVariable temporary("TMPDIR", "/var/tmp");
  const auto answer = turn("[{\"question\":\"Who?\"}]");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(*answer,
            R"({"type":"result","subtype":"success","is_error":false,"num_turns":1,)"
            R"("result":"NONE"})");

  const auto calls = this->calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // Compared as a list, so the order counts too: a flag that takes a value must be followed
  // directly by that value.
  const std::vector<std::string> expected = {"-p",
                                             "--safe-mode",
                                             "--tools",
                                             "",
                                             "--allowedTools",
                                             "",
                                             "--strict-mcp-config",
                                             "--mcp-config",
                                             "{\"mcpServers\":{}}",
                                             "--setting-sources",
                                             "",
                                             "--settings",
                                             "{\"disableAllHooks\":true}",
                                             "--disable-slash-commands",
                                             "--no-session-persistence",
                                             "--permission-mode",
                                             "dontAsk",
                                             "--output-format",
                                             "json",
                                             "--system-prompt",
                                             std::string(system_text),
                                             "--model",
                                             "sonnet"};
  EXPECT_EQ(calls[0].arguments, expected);
  EXPECT_EQ(calls[0].arguments.size(), 23u);
  // The order of the variables has no meaning, so they are compared as a set. Comparing the whole
  // set also catches a variable too many, not just a missing one.
  const std::set<std::string> environment(calls[0].environment.begin(),
                                          calls[0].environment.end());
  EXPECT_EQ(environment, (std::set<std::string>{
                             "HOME=" + home().string(),
                             "PATH=" + bin().string() + ":/usr/bin:/bin",
                             "XDG_RUNTIME_DIR=/run/user/1000",
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                             "TMPDIR=" + work_.string(),
                             "TEMP=" + work_.string(),
                             "TMP=" + work_.string(),
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                         }));
  // A set swallows duplicates; this count of the raw list shows that no variable was passed twice.
  EXPECT_EQ(calls[0].environment.size(), 8u);
  EXPECT_EQ(calls[0].folder, work_);
  EXPECT_EQ(calls[0].input, "[{\"question\":\"Who?\"}]");
}

TEST_F(Runner, AnswersTheOutputOrTheReasonThereIsNone) {
  struct Case {
    std::string_view mode;
    std::string_view size;  // of a flood
    std::optional<std::string_view> failure;
    std::size_t output = 0;  // the length of a good answer, when not 0
  };
  // The limit is inclusive: 1,000,000 bytes come back whole, one byte more is an error and not a
  // shortened answer. In the flood of 3,000,000 the program fails as well, yet the size is what
  // gets reported, so the size limit takes precedence over the failed exit.
  const Case cases[] = {
      {"flood", "1000000", std::nullopt, 1'000'000},
      {"flood", "1000001", "Company reply exceeded the size limit"},
      // Cut off at the cap, the program dies of the broken pipe.
      {"flood", "3000000", "Company reply exceeded the size limit"},
      {"exit1", "",
       "The connection program did not answer; check its sign-in separately"},
      {"bad_utf8", "", "The connection program's output is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::string(c.size));
    set("claude.mode", c.mode);
    if (!c.size.empty()) set("claude.size", c.size);
    const auto answer = turn("question");
    if (c.failure) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text(), *c.failure);
    } else {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(answer->size(), c.output);
    }
  }
}

// The error is a chain: outermost() is the sentence for the user, and text() also carries the
// cause from the system, here that the path does not exist.
TEST_F(Runner, AProgramThatCannotStartIsNamed) {
  const auto answer =
      run(claude_command(base_ / "missing", work_, "sonnet"), "", run_time_limit);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().outermost(), "Could not start the connection program");
  EXPECT_NE(answer.error().text().find("No such file or directory"), std::string::npos);
}

TEST_F(Runner, AProgramThatHangsIsKilledWithItsWholeGroup) {
  set("claude.mode", "hang");
  // The program would never answer, so the limit of one second decides when the turn ends and how
  // long this test takes at least.
  const auto answer = turn("question", 1s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Company connection timed out");
  // A turn gives back an answer or an error but no process id, so the id comes from the record the
  // program left. The check that follows keeps a missing record, which gives 0, from being looked
  // up as a group.
  const pid_t group = recorded_pid(bin() / "claude.calls");
  ASSERT_GT(group, 0);
  EXPECT_TRUE(group_ends(group));
  // The program itself was reaped: it is no child of ours any more.
  EXPECT_EQ(::waitpid(group, nullptr, WNOHANG), -1);
}

// Unlike a turn, the sign-in is driven step by step through Child: start it, write the code as a
// line, then wait for the end.
TEST_F(Runner, TheSignInGetsItsCodeOnItsInput) {
  ScopedVariable display("DISPLAY", ":7");
  ScopedVariable browser("BROWSER", "firefox");
  ScopedVariable key("ANTHROPIC_API_KEY", "sk-from-the-environment");
  auto child = Child::start(login_command(bin() / "claude"));
  ASSERT_TRUE(child) << child.error().text();
  ASSERT_TRUE(child->write("the-code\n"));
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(child->ended(), true);
  const auto calls = this->calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments,
            (std::vector<std::string>{"auth", "login", "--claudeai"}));
  EXPECT_EQ(calls[0].code, "the-code");
  // A turn gets a folder of its own; the sign-in stays in the one the test process runs in.
  EXPECT_EQ(calls[0].folder, fs::current_path());
  const std::set<std::string> environment(calls[0].environment.begin(),
                                          calls[0].environment.end());
  // These two reach the sign-in although a turn does not get DISPLAY.
  EXPECT_TRUE(environment.contains("DISPLAY=:7"));
  EXPECT_TRUE(environment.contains("BROWSER=firefox"));
  EXPECT_TRUE(environment.contains("HOME=" + home().string()));
  // Checks the names against the full list of those allowed, so a variable that slips in from the
  // test's environment fails here, as ANTHROPIC_API_KEY would. Names on the list may be absent.
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    EXPECT_TRUE(
        (std::set<std::string>{"HOME", "PATH", "DISPLAY", "WAYLAND_DISPLAY",
                               "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "BROWSER",
                               "USERPROFILE", "APPDATA", "LOCALAPPDATA", "SystemRoot"}
             .contains(name)))
        << entry;
  }
}

TEST_F(Runner, ASignInThatNeverEndsIsKilled) {
  set("claude.login", "hang");
  // Kept outside the blocks because the group is still needed after the Child that leads it has
  // been destroyed.
  pid_t group = 0;
  {
    auto child = Child::start(login_command(bin() / "claude"));
    ASSERT_TRUE(child) << child.error().text();
    group = child->pid();
    ASSERT_TRUE(child->write("code\n"));
    // The code has been written and the program still runs, so the kill below meets a living
    // process. Only after wait has collected it does ended() turn true.
    EXPECT_EQ(child->ended(), false);
    ASSERT_TRUE(child->kill());
    ASSERT_TRUE(child->wait());
    EXPECT_EQ(child->ended(), true);
    // Once the whole group is gone (the program's own child held the pipe
    // too), writing to it fails as a broken pipe.
    ASSERT_TRUE(group_ends(group));
    const auto again = child->write("again\n");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "Broken pipe (os error 32)");
  }
  {
    // One dropped while it runs goes with its group.
    auto child = Child::start(login_command(bin() / "claude"));
    ASSERT_TRUE(child);
    // The id must be read before the block closes. Neither kill nor wait is called on this child,
    // so its end is the work of the destructor alone.
    group = child->pid();
  }
  EXPECT_TRUE(group_ends(group));
}

// Adds the place of the remembered verdict and a count of the probes. A probe is a call that
// starts with "-p", like a turn; the question for the version starts with "--version" and is not
// counted.
class Isolation : public Runner {
 protected:
  fs::path verdict() const { return folder() / "assistant-claude-isolation.json"; }
  std::size_t probes() const {
    std::size_t count = 0;
    for (const auto& call : calls("claude")) count += call.arguments.front() == "-p";
    return count;
  }
};

TEST_F(Isolation, AProgramThatReadsNothingAndUsesNoToolPasses) {
  struct Case {
    std::string_view name;
    std::string_view version;
    std::string_view mode;
    std::optional<std::string_view> output;  // a normal turn's output
    std::optional<std::string_view> remembered;
    std::optional<std::string_view> failure;
    bool probed;
    std::optional<std::string_view> written;  // the file afterwards
  };
  // A remembered pass holds for exactly the version it names. "remembered" runs in the mode that
  // would fail a probe and still passes, which shows that no probe was made; "an upgrade" from
  // 2.1.316 to 2.1.320 is probed again and replaces the record. A damaged record counts as none. A
  // failed probe writes nothing, so an earlier record for 2.1.300 stays as it was. A reply without
  // a turn count is not taken for the use of a tool.
  const Case cases[] = {
      {"a pass", "2.1.316 (Claude Code)", "normal", std::nullopt, std::nullopt,
       std::nullopt, true, R"({"passed":"2.1.316"})"},
      {"remembered", "2.1.316 (Claude Code)", "secret", std::nullopt,
       R"({"passed":"2.1.316"})", std::nullopt, false, R"({"passed":"2.1.316"})"},
      {"an upgrade", "2.1.320 (Claude Code)", "normal", std::nullopt,
       R"({"passed":"2.1.316"})", std::nullopt, true, R"({"passed":"2.1.320"})"},
      {"a damaged record", "2.1.316 (Claude Code)", "normal", std::nullopt,
       "{\"passed\":", std::nullopt, true, R"({"passed":"2.1.316"})"},
      {"a leak", "2.1.316 (Claude Code)", "secret", std::nullopt, std::nullopt,
       "This Claude version read a file during the isolation check", true, std::nullopt},
      {"a leak reported as success", "2.1.316 (Claude Code)", "secret", std::nullopt,
       R"({"passed":"2.1.300"})",
       "This Claude version read a file during the isolation check", true,
       R"({"passed":"2.1.300"})"},
      {"a tool used", "2.1.316 (Claude Code)", "turns2", std::nullopt, std::nullopt,
       "This Claude version tried to use a tool during the isolation check", true,
       std::nullopt},
      {"an error", "2.1.316 (Claude Code)", "is_error", std::nullopt, std::nullopt,
       "Claude did not answer the isolation check; check its sign-in separately", true,
       std::nullopt},
      {"not JSON", "2.1.316 (Claude Code)", "normal", "NONE", std::nullopt,
       "Claude gave an unreadable reply to the isolation check", true, std::nullopt},
      {"no turn count", "2.1.316 (Claude Code)", "normal",
       R"({"is_error":false,"result":"NONE"})", std::nullopt, std::nullopt, true,
       R"({"passed":"2.1.316"})"},
      {"a failing run", "2.1.316 (Claude Code)", "exit1", std::nullopt, std::nullopt,
       "The connection program did not answer; check its sign-in separately", true,
       std::nullopt},
      {"an old version", "2.1.315 (Claude Code)", "normal", std::nullopt, std::nullopt,
       "Subscription isolation is unavailable for this Claude version", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so each starts without recorded calls, verdict or prescribed
    // output. An output left behind would answer for the next case in place of its mode.
    fs::remove_all(bin() / "claude.calls");
    fs::remove(verdict());
    fs::remove(bin() / "claude.output");
    set("claude.version", c.version);
    set("claude.mode", c.mode);
    if (c.output) set("claude.output", *c.output);
    if (c.remembered) testing::write_text(verdict(), *c.remembered);
    const auto verified = isolation_verified(folder(), "sonnet");
    if (c.failure) {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().outermost(), *c.failure);
    } else {
      EXPECT_TRUE(verified) << verified.error().text();
    }
    // One probe settles the matter: it is not repeated after a failure, and an unsupported version
    // is turned away before one is made.
    EXPECT_EQ(probes(), c.probed ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(testing::read_text(verdict()), *c.written);
      // Where the test wrote the record itself, the file's mode may come from the test, so the
      // mode is checked just for files that the verification created.
      if (!c.remembered) {
        EXPECT_EQ(testing::mode_of(verdict()), 0600u);
      }
    } else {
      EXPECT_FALSE(fs::exists(verdict()));
    }
    for (const auto& call : calls("claude")) {
      if (call.arguments.front() != "-p") continue;
      // The probe ran in a folder of its own, gone again, with the prompt.
      EXPECT_FALSE(fs::exists(call.folder)) << call.folder;
      EXPECT_EQ(call.input, isolation_prompt);
      EXPECT_EQ(call.arguments.back(), "sonnet");
    }
  }
}

// On Linux, error 40 is ELOOP, which open gives for a symbolic link when told not to follow it.
// The file behind the link must keep its content, and the verification fails instead of passing
// without a record.
TEST_F(Isolation, IsNeverWrittenThroughALink) {
  testing::write_text(base_ / "elsewhere", "untouched");
  fs::create_symlink(base_ / "elsewhere", verdict());
  const auto verified = isolation_verified(folder(), "sonnet");
  ASSERT_FALSE(verified);
  EXPECT_NE(verified.error().text().find("os error 40"), std::string::npos)
      << verified.error().text();
  EXPECT_EQ(testing::read_text(base_ / "elsewhere"), "untouched");
}

TEST_F(Runner, TellsTheSignInState) {
  install("codex");
  struct Case {
    std::string_view name;
    std::string_view company;
    std::optional<std::string_view> claude_version;  // none: no claude
    std::optional<std::string_view> claude_status;
    bool codex;
    std::string_view codex_status;
    std::string_view sentence;
  };
  // The version is judged before the status: 2.0.1 is not checked further although it reports a
  // sign-in. A status that is not JSON counts as signed out. For openai the state of claude plays
  // no part, and a signed-in codex still gets the remark about isolation. An unknown company gets
  // the same sentence as an unsupported version.
  const Case cases[] = {
      {"signed in", "anthropic", "2.1.316 (Claude Code)", R"({"loggedIn":true})", true,
       "0", "Signed in."},
      {"signed out", "anthropic", "2.1.316 (Claude Code)", R"({"loggedIn":false})", true,
       "0", "Not signed in: open the Claude program once and sign in."},
      {"unreadable status", "anthropic", "2.1.316 (Claude Code)", "logged in", true, "0",
       "Not signed in: open the Claude program once and sign in."},
      {"unsupported version", "anthropic", "2.0.1 (Claude Code)", R"({"loggedIn":true})",
       true, "0", "Not checked: subscription isolation is unavailable"},
      {"no claude", "anthropic", std::nullopt, std::nullopt, true, "0",
       "Not checked: subscription isolation is unavailable"},
      {"codex signed in", "openai", std::nullopt, std::nullopt, true, "0",
       "Signed in; subscription isolation is unavailable"},
      {"codex signed out", "openai", std::nullopt, std::nullopt, true, "1",
       "Not signed in or status unavailable"},
      {"no codex", "openai", std::nullopt, std::nullopt, false, "0",
       "Program not installed"},
      {"another company", "google", "2.1.316 (Claude Code)", R"({"loggedIn":true})", true,
       "0", "Not checked: subscription isolation is unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both programs are removed first, so that a case without one does not find the program of the
    // case before it.
    fs::remove(bin() / "claude");
    fs::remove(bin() / "codex");
    // A row that names a version must also give a status, since both are dereferenced here.
    if (c.claude_version) {
      install("claude");
      set("claude.version", *c.claude_version);
      set("claude.status", *c.claude_status);
    }
    if (c.codex) {
      install("codex");
      set("codex.status", c.codex_status);
    }
    EXPECT_EQ(signed_in(c.company), c.sentence);
  }
  const auto codex = calls("codex");
  ASSERT_FALSE(codex.empty());
  EXPECT_EQ(codex.back().arguments, (std::vector<std::string>{"login", "status"}));
  // The version question may come before a status question, so those calls are passed over and the
  // remaining ones must all have the exact form of the status question.
  for (const auto& call : calls("claude")) {
    if (call.arguments.front() == "--version") continue;
    EXPECT_EQ(call.arguments,
              (std::vector<std::string>{"--safe-mode", "auth", "status", "--json"}));
  }
}

}  // namespace
}  // namespace assistant
