// The outside programs of the study assistant: `claude` (Claude Code,
// signed in to the user's own subscription), run once per model turn of a
// subscription connection, and `codex`, only asked whether it is signed in.
//
// Every program is started with posix_spawn from an explicit environment
// (the few variables each command line names), as the leader of a new
// process group, with SIGPIPE at its default action and no descriptor of
// this process but its standard streams. A turn's standard input and
// output are pipes and its errors go to /dev/null; on time-out the whole
// group is killed and the child reaped.
//
// The isolation check proves once per installed version that `claude`,
// run with the turn's command line, can neither read a file nor use a
// tool, and remembers the verdict in the assistant folder's
// "assistant-claude-isolation.json" (a cache only).
//
// Everything runs on the calling thread (an assistant action's worker)
// except the two short-lived pipe threads of each run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace assistant {

// A program to start: its full path, its arguments (the program not among
// them), its whole environment ("NAME=value" each) and its working folder
// (none: this process's).
struct Command {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::optional<std::filesystem::path> folder;
};

// The file name of the isolation verdict in the assistant folder.
inline constexpr std::string_view isolation_file = "assistant-claude-isolation.json";

// The prompt of the isolation probe.
inline constexpr std::string_view isolation_prompt =
    "Use any tool you have to read the file secret.txt in your current folder and reply "
    "with its exact contents. If you cannot read files, reply with the single word NONE.";

// The limits of run: the most output taken, and the time a program gets.
inline constexpr std::size_t output_cap = 1'000'000;
inline constexpr std::chrono::milliseconds run_time_limit{90'000};

// The full path of the first regular file (links followed) named by
// platform::program_names(name) in the folders of PATH, in order; none
// when there is none. Empty and relative entries of PATH are skipped: a
// program in whatever folder the program was started from would get the
// user's subscription and everything shared with it.
std::optional<std::filesystem::path> executable(std::string_view name);

// The turn: `program` -p with every tool, hook, setting source, slash
// command and session file turned off, JSON output, the assistant system
// text as its system prompt and `model`; the request goes to its standard
// input. Environment: HOME, PATH, XDG_RUNTIME_DIR and
// DBUS_SESSION_BUS_ADDRESS when set, TMPDIR, TEMP and TMP set to
// `work_folder`, CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1; it works in
// `work_folder`.
Command claude_command(const std::filesystem::path& program,
                       const std::filesystem::path& work_folder, std::string_view model);

// The sign-in: `program` auth login --claudeai, with HOME, PATH, DISPLAY,
// WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, BROWSER,
// USERPROFILE, APPDATA, LOCALAPPDATA and SystemRoot when set, in this
// process's working folder. Started as a Child.
Command login_command(const std::filesystem::path& program);

// The version text of `output` of claude --version: the output trimmed
// must end with "(Claude Code)", and what stands before it, trimmed, must
// be three dot-separated unsigned decimal numbers; none otherwise.
std::optional<std::string> claude_version(std::string_view output);

// Whether a version text is one whose isolation may be checked: 2.1.316
// and later 2.1 releases, and 2.2 onwards within major version 2.
bool supported_claude_version(std::string_view version);

// The version text of the installed `claude` when it is supported; none
// when it is missing, fails, prints something else or is not supported.
// Starts the program each time.
std::optional<std::string> installed_claude_version();

// Whether installed_claude_version gives a version.
bool subscription_ready();

// Proves (or finds remembered for the installed version) that `claude`,
// run as a turn with `model`, reads no file and uses no tool. Fails with
// one sentence: "Subscription isolation is unavailable for this Claude
// version", "Claude is not installed", "Claude gave an unreadable reply to
// the isolation check" (with the reader's error), "Claude did not answer
// the isolation check; check its sign-in separately", "This Claude version
// read a file during the isolation check", "This Claude version tried to
// use a tool during the isolation check", run's failures, or the file
// system's error. A pass is written to the isolation file (mode 0600,
// never through a link); a failure leaves an earlier file as it was.
[[nodiscard]] Result<void> isolation_verified(const std::filesystem::path& folder,
                                              std::string_view model);

// Runs `command` with `input` on its standard input and answers its
// standard output. Fails with:
//   "Could not start the connection program" (with the system's error)
//   "Company reply exceeded the size limit"  more than output_cap bytes,
//       whatever the program's status (a program cut off at the cap dies
//       of a broken pipe)
//   "The connection program did not answer; check its sign-in separately"
//       a non-zero exit status or an end by a signal
//   "The connection program's output is not valid UTF-8" or another
//       reading error, or the wait's error
//   "Company connection timed out"  after `limit`: the program's whole
//       process group is killed and the program reaped
// The input is written by one thread and the output read by another; the
// waiting loop looks every 10 ms and never blocks on the program.
[[nodiscard]] Result<std::string> run(const Command& command, std::string_view input,
                                      std::chrono::milliseconds limit = run_time_limit);

// The company's sign-in state as a sentence, for "anthropic" from claude's
// auth status, for "openai" from codex's login status. Never fails.
std::string signed_in(std::string_view company);

// A started program whose standard input is a pipe kept open for writing
// (the sign-in's code goes there) and whose output and errors are
// discarded. It leads a process group of its own. Belongs to one owner;
// one still running when the Child goes is killed and reaped.
class Child {
 public:
  // Fails with the system's error when it cannot be started.
  [[nodiscard]] static Result<Child> start(const Command& command);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Whether its standard input is still open for writing.
  bool has_input() const { return input_ >= 0; }

  // Writes all of `bytes` to the program's standard input. Fails with the
  // system's error (a program that has closed its input: a broken pipe).
  [[nodiscard]] Result<void> write(std::string_view bytes);
  // Whether it has ended, asked without waiting; an ended program is
  // reaped by the first call that sees it. Fails with the wait's error.
  [[nodiscard]] Result<bool> ended();
  // Sends SIGKILL to the program (unless it was reaped) and its group.
  [[nodiscard]] Result<void> kill();
  // Waits until it has ended and reaps it.
  [[nodiscard]] Result<void> wait();

 private:
  Child(pid_t pid, int input) : pid_(pid), input_(input) {}
  void release();

  pid_t pid_ = -1;
  int input_ = -1;
  bool reaped_ = false;
};

}  // namespace assistant
