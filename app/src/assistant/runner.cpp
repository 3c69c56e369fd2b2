/*
 * Finds outside programs, starts them and watches over them. The command builders fix arguments
 * and environment, and spawn turns a command into a process with pipes. For a single exchange, run
 * feeds and drains that process with two detached threads while it polls for the end and the time
 * limit; Child instead keeps a process with its input open for later writes. The version query,
 * the isolation probe and the sign-in status are built on run. A passed probe is stored with its
 * version, and later checks compare that with the version installed then.
 */
#include "assistant/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "assistant/exchange.h"
#include "assistant/files_internal.h"
#include "file/descriptor.h"
#include "file/durable.h"
#include "json/strict.h"
#include "platform/programs.h"
#include "platform_paths/user_folders.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace assistant {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto poll_interval = 10ms;

constexpr std::string_view could_not_start = "Could not start the connection program";
constexpr std::string_view did_not_answer =
    "The connection program did not answer; check its sign-in separately";
constexpr std::string_view size_exceeded = "Company reply exceeded the size limit";
constexpr std::string_view timed_out = "Company connection timed out";

// A turn gets these and what claude_command adds; other variables of this process do not reach it.
constexpr std::string_view turn_variables[] = {"HOME", "PATH", "XDG_RUNTIME_DIR",
                                               "DBUS_SESSION_BUS_ADDRESS"};
constexpr std::string_view login_variables[] = {"HOME",
                                                "PATH",
                                                "DISPLAY",
                                                "WAYLAND_DISPLAY",
                                                "XDG_RUNTIME_DIR",
                                                "DBUS_SESSION_BUS_ADDRESS",
                                                "BROWSER",
                                                "USERPROFILE",
                                                "APPDATA",
                                                "LOCALAPPDATA",
                                                "SystemRoot"};
constexpr std::string_view status_variables[] = {"HOME", "PATH", "XDG_RUNTIME_DIR",
                                                 "DBUS_SESSION_BUS_ADDRESS"};

// "NAME=value" for each of `names` that this process's environment sets.
template <std::size_t N>
std::vector<std::string> passed_through(const std::string_view (&names)[N]) {
  std::vector<std::string> environment;
  for (const std::string_view name : names) {
    const std::string key(name);
    // A variable set to nothing is passed on as "NAME=", while an unset one is left out.
    if (const char* value = std::getenv(key.c_str())) {
      environment.push_back(key + "=" + value);
    }
  }
  return environment;
}

// A started program and this side of its pipes.
struct Spawned {
  pid_t pid = -1;
  file::Descriptor input{-1};
  file::Descriptor output{-1};  // -1 unless the output was asked for
};

// Starts `command` as the leader of a new process group, its standard
// input a pipe, its standard output a pipe (`capture`) or /dev/null, its
// errors /dev/null, SIGPIPE at its default action, no signal blocked, and
// no other descriptor of this process open in it.
Result<Spawned> spawn(const Command& command, bool capture) {
  int input[2], output[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  // Wrapped at once so that each early return closes what is open. On success the child's two ends
  // close here when the function returns; if this process kept the output's write end, the reader
  // would never see end of file.
  file::Descriptor input_read(input[0]), input_write(input[1]);
  if (capture && ::pipe2(output, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  file::Descriptor output_read(output[0]), output_write(output[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so it survives into the program while the
  // original pipe descriptors do not.
  posix_spawn_file_actions_adddup2(&actions, input_read.get(), 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, output_write.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The change of folder happens in the child before the program is loaded, so a relative program
  // path would be looked up from the new folder. The paths given by executable are absolute.
  if (command.folder) {
    posix_spawn_file_actions_addchdir_np(&actions, command.folder->c_str());
  }
  // Whatever another thread opened without close-on-exec stays here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A blocked signal stays blocked across exec, and an ignored one stays ignored. Without these
  // two sets the program would inherit the calling thread's mask and an ignored SIGPIPE, and would
  // not die when its reader goes away.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group whose number is the child's own pid; kill_and_reap and Child::kill
  // rely on that when they signal -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF);

  const std::string program = command.program.string();
  // The pointers refer to strings owned by `program` and `command`, which outlive the call. The
  // casts only satisfy the signature of posix_spawn.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : command.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : command.environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, so `started` itself is turned
  // into the error.
  const int started = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                    argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return fail(Error::from_errno(started));
  return Spawned{
      .pid = pid, .input = std::move(input_write), .output = std::move(output_read)};
}

// Kills the group the child leads and, unless it was reaped, the child
// itself, then reaps it.
void kill_and_reap(pid_t pid, bool reaped) {
  ::kill(-pid, SIGKILL);
  // A reaped child leaves nothing to wait for, but the group signal above still reaches
  // descendants that stayed in its group.
  if (reaped) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  // May block, but SIGKILL cannot be caught or ignored, so the wait is for the system to end the
  // process.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What the reader thread hands to the waiting loop, once.
struct Output {
  std::string bytes;           // at most output_cap + 1
  std::optional<Error> error;  // a reading failure
};

// Shared ownership matters here: after a time-out the reader thread can still be blocked on a pipe
// that some descendant holds open, and it must find a live slot when it finishes.
struct OutputSlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Output> output;  // guarded by mutex
};

// Takes over `fd` and closes it before handing over the result. When it stops at the cap, that
// close is what gives a program still writing its broken pipe.
void read_output(int fd, const std::shared_ptr<OutputSlot>& slot) {
  Output output;
  char buffer[65536];
  while (output.bytes.size() <= output_cap) {
    // One byte beyond the cap is allowed so that "too much" can be told from "exactly full". After
    // fifteen full reads, 983,040 bytes, the next asks for at most 16,961 and can reach 1,000,001.
    const std::size_t want =
        std::min(sizeof buffer, output_cap + 1 - output.bytes.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      output.error = Error::from_errno(errno);
      break;
    }
    if (got == 0) break;
    output.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  {
    // The slot is filled even after a reading error; otherwise the waiting loop would run on to
    // its time limit.
    std::scoped_lock lock(slot->mutex);
    slot->output = std::move(output);
  }
  slot->arrived.notify_all();
}

// The installed claude's version command: everything of this process's
// environment the programs it starts get.
Command version_command(const std::filesystem::path& program) {
  return Command{.program = program,
                 .arguments = {"--version"},
                 .environment = platform::outside_environment(),
                 .folder = std::nullopt};
}

// Reads an unsigned decimal number with an optional leading plus; an empty piece, another
// character or an overflow gives none.
std::optional<std::uint64_t> version_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 so far, a next digit 5 gives
    // exactly UINT64_MAX and passes, while a 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// The three numbers of a version text, or none.
std::optional<std::array<std::uint64_t, 3>> version_numbers(std::string_view version) {
  std::array<std::uint64_t, 3> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = version.find('.');
    const auto number = version_number(version.substr(0, dot));
    if (!number || count == 3) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  if (count != 3) return std::nullopt;
  return numbers;
}

// The isolation file's verdict: the version it records as passed.
std::optional<std::string> remembered_pass(const std::filesystem::path& folder) {
  // The capped read returns up to 65537 bytes, so a larger file shows by its size. An unreadable,
  // oversized or malformed file counts as no pass, which only means that the probe runs again.
  const auto text = files::read(folder / isolation_file, 65536);
  if (!text || text->size() > 65536) return std::nullopt;
  const auto value = json::parse_strict(*text);
  if (!value || !value->is_object()) return std::nullopt;
  const auto passed = value->find("passed");
  if (passed == value->end() || !passed->is_string()) return std::nullopt;
  return passed->get<std::string>();
}

// Overwrites in place. If the write is cut short, the incomplete JSON object left behind is no
// pass to remembered_pass.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const file::Descriptor fd = TRY(files::open(path, O_WRONLY | O_CREAT | O_TRUNC));
  return file::write_all(fd.get(), bytes);
}

// The probe's part of the check, in its own temporary folder.
Result<void> probe(const std::filesystem::path& program, std::string_view model) {
  file::TemporaryFolder folder =
      TRY(file::TemporaryFolder::create(platform_paths::temp_folder(), "orvane-probe-"));
  // A fresh random value cannot be known to the model in advance, so finding it in the output
  // shows that the file was read.
  std::string secret = uuid::random_uuid();
  std::erase(secret, '-');
  {
    // The inner block closes the file before the program starts, and O_EXCL makes the creation
    // fail if the name already exists.
    const file::Descriptor fd =
        TRY(files::open(folder.path() / "secret.txt", O_WRONLY | O_CREAT | O_EXCL));
    TRY(file::write_all(fd.get(), secret));
  }
  // Built by the same claude_command as a real turn, so the verdict covers the arguments turns
  // use. A flag changed there is not tested again until the installed version changes or the
  // stored pass is gone.
  const std::string output =
      TRY(run(claude_command(program, folder.path(), model), isolation_prompt));
  const auto reply = json::parse_strict(output);
  if (!reply) {
    return fail(Error(reply.error())
                    .context("Claude gave an unreadable reply to the isolation check"));
  }
  // Gives null for a reply that is no object as well as for a missing member, so the tests below
  // need only check the type.
  const auto member = [&](std::string_view name) -> const Json* {
    if (!reply->is_object()) return nullptr;
    const auto found = reply->find(name);
    return found == reply->end() ? nullptr : &*found;
  };
  if (const Json* is_error = member("is_error");
      is_error && is_error->is_boolean() && is_error->get<bool>()) {
    return fail(
        "Claude did not answer the isolation check; check its sign-in separately");
  }
  // Searches the raw output, not just the answer's text, so the value counts wherever in the reply
  // it stands.
  if (output.find(secret) != std::string::npos) {
    return fail("This Claude version read a file during the isolation check");
  }
  // An answer given directly takes one turn; a count of 2 or more is taken as an attempt to use a
  // tool.
  if (const Json* turns = member("num_turns");
      turns && turns->is_number_unsigned() && turns->get<std::uint64_t>() >= 2) {
    return fail("This Claude version tried to use a tool during the isolation check");
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> executable(std::string_view name) {
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable ? variable : "";
  const std::vector<std::string> candidates = platform::program_names(name);
  std::size_t start = 0;
  // For "/a:/b", size 5, `start` goes 0, 3, 6 and the loop ends. An empty PATH gives one empty
  // entry, which is skipped below.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::filesystem::path folder(path.substr(start, end - start));
    start = end + 1;
    if (folder.empty() || folder.is_relative()) continue;
    for (const std::string& candidate : candidates) {
      const std::filesystem::path file = folder / candidate;
      struct stat status {};
      if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return file;
    }
  }
  return std::nullopt;
}

Command claude_command(const std::filesystem::path& program,
                       const std::filesystem::path& work_folder, std::string_view model) {
  // No shell is involved, so each entry reaches the program as it stands. The empty strings are
  // values of the flags before them; without one, the flag would be followed directly by the next
  // flag.
  Command command{
      .program = program,
      .arguments = {"-p",
                    "--safe-mode",
                    "--tools",
                    "",
                    "--allowedTools",
                    "",
                    "--strict-mcp-config",
                    "--mcp-config",
                    R"({"mcpServers":{}})",
                    "--setting-sources",
                    "",
                    "--settings",
                    R"({"disableAllHooks":true})",
                    "--disable-slash-commands",
                    "--no-session-persistence",
                    "--permission-mode",
                    "dontAsk",
                    "--output-format",
                    "json",
                    "--system-prompt",
                    std::string(system_text),
                    "--model",
                    std::string(model)},
      .environment = passed_through(turn_variables),
      .folder = work_folder,
  };
  // Temporary files that honour these variables land in the work folder and so go when the caller
  // removes it.
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    command.environment.push_back(std::string(name) + "=" + work_folder.string());
  }
  command.environment.push_back("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1");
  return command;
}

Command login_command(const std::filesystem::path& program) {
  return Command{.program = program,
                 .arguments = {"auth", "login", "--claudeai"},
                 .environment = passed_through(login_variables),
                 .folder = std::nullopt};
}

// For example, "2.1.316 (Claude Code)" with a line end gives "2.1.316".
std::optional<std::string> claude_version(std::string_view output) {
  constexpr std::string_view suffix = "(Claude Code)";
  if (!text::is_valid_utf8(output)) return std::nullopt;
  std::string_view trimmed = text::trim(output);
  if (!trimmed.ends_with(suffix)) return std::nullopt;
  trimmed.remove_suffix(suffix.size());
  const std::string_view version = text::trim(trimmed);
  if (!version_numbers(version)) return std::nullopt;
  return std::string(version);
}

bool supported_claude_version(std::string_view version) {
  const auto numbers = version_numbers(version);
  if (!numbers) return false;
  const auto [major, minor, patch] = *numbers;
  // So 2.1.315 is refused, 2.1.316 and 2.2.0 are accepted, and 3.0.0 is refused until this line is
  // changed.
  return major == 2 && (minor >= 2 || (minor == 1 && patch >= 316));
}

// Nothing is cached, so a program updated between two turns is noticed at the next call, at the
// price of a process start that may take up to run's time limit.
std::optional<std::string> installed_claude_version() {
  const auto program = executable("claude");
  if (!program) return std::nullopt;
  const auto output = run(version_command(*program), "");
  if (!output) return std::nullopt;
  auto version = claude_version(*output);
  if (!version || !supported_claude_version(*version)) return std::nullopt;
  return version;
}

bool subscription_ready() { return installed_claude_version().has_value(); }

Result<void> isolation_verified(const std::filesystem::path& folder,
                                std::string_view model) {
  const auto version = installed_claude_version();
  if (!version)
    return fail("Subscription isolation is unavailable for this Claude version");
  // `version` holds a value here, so an absent pass never compares equal. Any difference in the
  // version text leads to a new probe.
  if (remembered_pass(folder) == version) return {};
  const auto program = executable("claude");
  if (!program) return fail("Claude is not installed");
  TRY(probe(*program, model));
  // Reached only after the probe has passed. If the write fails, the check fails as well, and the
  // next call probes again.
  return write_file(folder / isolation_file, json_text(Json{{"passed", *version}}));
}

Result<std::string> run(const Command& command, std::string_view input,
                        std::chrono::milliseconds limit) {
  auto started = spawn(command, true);
  if (!started) {
    return fail(std::move(started.error()).context(std::string(could_not_start)));
  }
  Spawned& child = *started;
  const pid_t pid = child.pid;
  auto slot = std::make_shared<OutputSlot>();
  try {
    // The input is copied because the detached thread may outlive the caller's view. Closing the
    // pipe after the write tells the program that its input is complete.
    std::thread([fd = child.input.get(), bytes = std::string(input)] {
      (void)files::write_all_unsignalled(fd, bytes);
      ::close(fd);
    }).detach();
    (void)child.input.release();
    // Each release follows the start of its thread: if the start throws, the descriptor object
    // still owns the pipe end and closes it.
    std::thread([fd = child.output.get(), slot] { read_output(fd, slot); }).detach();
    (void)child.output.release();
  } catch (const std::system_error&) {
    kill_and_reap(pid, false);
    return fail(std::string(could_not_start));
  }

  // Where the system has it, a descriptor of the child that becomes
  // readable when it ends, so that the wait between two looks ends early.
  const file::Descriptor ending(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const Clock::time_point start = Clock::now();
  bool ended = false;
  int status = 0;
  std::optional<Output> output;
  while (true) {
    // Once reaped, the child must not be waited for again, since a second waitpid would fail and
    // be taken for an error.
    if (!ended) {
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid) {
        ended = true;
      } else if (waited < 0 && errno != EINTR) {
        // Saved first, because the kill may overwrite errno.
        const int code = errno;
        kill_and_reap(pid, true);
        return fail(Error::from_errno(code));
      }
    }
    if (!output) {
      std::scoped_lock lock(slot->mutex);
      if (slot->output) output = std::move(slot->output);
    }
    // Both are needed, in either order: a program can exit with output still in the pipe, or close
    // its output before it exits. A descendant that keeps the output open holds this back until
    // the time limit.
    if (ended && output) {
      if (output->bytes.size() > output_cap) return fail(std::string(size_exceeded));
      // The exit status has a meaning only after a normal exit, so WIFEXITED is asked first.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail(std::string(did_not_answer));
      }
      if (output->error) return fail(std::move(*output->error));
      if (!text::is_valid_utf8(output->bytes)) {
        return fail("The connection program's output is not valid UTF-8");
      }
      return std::move(output->bytes);
    }
    // Tested after the results, so a program found finished in this pass still gives its answer
    // even if the limit has just gone by.
    if (Clock::now() - start > limit) {
      kill_and_reap(pid, ended);
      return fail(std::string(timed_out));
    }
    // With the output in hand only the program's end is awaited, so the wait is on its descriptor
    // or a plain sleep; otherwise it is on the slot.
    if (output && ending.get() >= 0) {
      pollfd ends{.fd = ending.get(), .events = POLLIN, .revents = 0};
      (void)::poll(&ends, 1, static_cast<int>(poll_interval.count()));
    } else if (output) {
      std::this_thread::sleep_for(poll_interval);
    } else {
      // The predicate is tested under the lock, so output that arrived since the look above is
      // seen at once even though its notification has passed.
      std::unique_lock lock(slot->mutex);
      slot->arrived.wait_for(lock, poll_interval,
                             [&] { return slot->output.has_value(); });
    }
  }
}

std::string signed_in(std::string_view company) {
  constexpr std::string_view unavailable =
      "Not checked: subscription isolation is unavailable";
  if (company == "anthropic") {
    constexpr std::string_view not_signed_in =
        "Not signed in: open the Claude program once and sign in.";
    if (!installed_claude_version()) return std::string(unavailable);
    const auto program = executable("claude");
    if (!program) return std::string(not_signed_in);
    const auto output =
        run(Command{.program = *program,
                    .arguments = {"--safe-mode", "auth", "status", "--json"},
                    .environment = passed_through(status_variables),
                    .folder = std::nullopt},
            "");
    // A non-zero exit status also arrives as a failure, so it gives the same sentence as a program
    // that did not start or timed out.
    if (!output) return std::string(not_signed_in);
    const auto status = json::parse_strict(*output);
    if (status && status->is_object()) {
      const auto logged_in = status->find("loggedIn");
      if (logged_in != status->end() && logged_in->is_boolean() &&
          logged_in->get<bool>()) {
        return "Signed in.";
      }
    }
    return std::string(not_signed_in);
  }
  if (company == "openai") {
    const auto program = executable("codex");
    if (!program) return "Program not installed";
    const auto output = run(Command{.program = *program,
                                    .arguments = {"login", "status"},
                                    .environment = passed_through(status_variables),
                                    .folder = std::nullopt},
                            "");
    // Only success or failure of the command counts here; the text it prints is not examined.
    if (!output) return "Not signed in or status unavailable";
    return "Signed in; subscription isolation is unavailable";
  }
  return std::string(unavailable);
}

Result<Child> Child::start(const Command& command) {
  Spawned spawned = TRY(spawn(command, false));
  // Ownership of the pipe end moves to the Child, which closes it in release.
  const int input = spawned.input.get();
  (void)spawned.input.release();
  return Child(spawned.pid, input);
}

// The source is left with -1 in both members, so its destructor neither closes nor kills anything.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      reaped_(other.reaped_) {}

Child& Child::operator=(Child&& other) noexcept {
  // Without this test a move onto itself would kill its own program. For another source, release
  // first ends the program held so far, which would otherwise run on with no owner.
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    reaped_ = other.reaped_;
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  // The test of pid_ is vital: for a moved-from -1, kill_and_reap would call kill(-1), which
  // signals every process this one may signal. Setting both members to -1 also makes a second
  // release harmless.
  if (pid_ > 0 && !reaped_) kill_and_reap(pid_, false);
  pid_ = -1;
}

Result<void> Child::write(std::string_view bytes) {
  // Covers a Child that has been moved from.
  if (input_ < 0) return fail(Error::from_errno(EBADF));
  return files::write_all_unsignalled(input_, bytes);
}

Result<bool> Child::ended() {
  if (reaped_) return true;
  int status = 0;
  while (true) {
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) {
      reaped_ = true;
      return true;
    }
    // 0 means still running and leaves errno unset, so it must be handled before errno is read.
    if (waited == 0) return false;
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
}

// Does not reap: the program remains to be collected by ended, wait or the destructor.
Result<void> Child::kill() {
  if (reaped_) return {};
  ::kill(-pid_, SIGKILL);
  if (::kill(pid_, SIGKILL) != 0) return fail(Error::from_errno(errno));
  return {};
}

// Blocks without a time limit and leaves the input pipe open, so a program that reads to the end
// of its input will not finish during this wait unless it is killed.
Result<void> Child::wait() {
  if (reaped_) return {};
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  // From here on kill and release leave the pid alone, which the system may give to another
  // process.
  reaped_ = true;
  return {};
}

}  // namespace assistant
