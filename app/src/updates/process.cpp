/*
 * Starts other programs through one shared helper, which builds the argument and environment
 * arrays, redirects standard streams and returns the child's process id. Two of the public
 * functions then reap that child and turn its wait status into an `Ended`, one of them first
 * draining a pipe until end of file; the third returns as soon as the child has started.
 */
#include "updates/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "file/descriptor.h"
#include "platform/programs.h"

extern char** environ;

namespace updates {
namespace {

// Standard streams of a started program: -1 keeps this program's own.
struct Streams {
  int input = -1;
  int output = -1;
  int error = -1;
};

Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    std::vector<std::string> environment, Streams streams) {
  // These arrays hold bare pointers into `program`, `arguments` and `environment`, which must stay
  // unchanged until posix_spawn returns; both need a closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.input >= 0) posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
  if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
  if (streams.error >= 0) posix_spawn_file_actions_adddup2(&actions, streams.error, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is reset explicitly; the set counts
  // only with the flag below.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int started = ::posix_spawn(&child, program.c_str(), &actions, &attributes,
                                    argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (started != 0) return fail(Error::from_errno(started));
  return child;
}

// A wait that fails and a death by signal both give `exited` false and `code` 0, so check `exited`
// before trusting a zero code.
Ended wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Ended{};
  }
  Ended ended;
  ended.exited = WIFEXITED(status);
  ended.code = ended.exited ? WEXITSTATUS(status) : 0;
  return ended;
}

bool named(std::string_view entry, std::string_view name) {
  // The size test keeps the index in range, and the '=' demands the whole name: "PATH" matches
  // "PATH=/bin" but not "PATHS=/bin".
  return entry.size() > name.size() && entry.starts_with(name) &&
         entry[name.size()] == '=';
}

}  // namespace

Result<Ended> capture_output(const std::string& program,
                             const std::vector<std::string>& arguments, std::size_t cap) {
  // Opened for both directions because it serves as the child's input and error; the copies dup2
  // makes survive exec, the close-on-exec original does not.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) return fail(Error::from_errno(errno));
  const file::Descriptor null_device(nothing);
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(Error::from_errno(errno));
  file::Descriptor reading(pipe_ends[0]);
  std::optional<file::Descriptor> writing{file::Descriptor(pipe_ends[1])};
  const pid_t child = TRY(spawn(program, arguments, platform::outside_environment(),
                                Streams{nothing, pipe_ends[1], nothing}));
  // While this process holds a writing end, the read below would never see end of file.
  writing.reset();
  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // With a cap of 5000, a first read of 4096 is kept whole, a second keeps 904, and later ones
    // add nothing but still empty the pipe, so the child cannot block on it.
    const std::size_t room = cap - std::min(cap, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  Ended ended = wait_for(child);
  ended.output = std::move(output);
  return ended;
}

Result<Ended> run_and_wait(const std::string& program,
                           const std::vector<std::string>& arguments) {
  const pid_t child = TRY(spawn(program, arguments, platform::outside_environment(), {}));
  return wait_for(child);
}

Result<void> start_without(const std::string& program,
                           const std::vector<std::string>& removed) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (std::ranges::none_of(
            removed, [&](const std::string& name) { return named(text, name); })) {
      environment.emplace_back(text);
    }
  }
  (void)TRY(spawn(program, {}, std::move(environment), {}));
  return {};
}

}  // namespace updates
