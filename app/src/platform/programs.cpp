/*
 * Launches other executables through posix_spawnp without making the caller wait for them to
 * finish. start_detached lays out the argument and environment arrays, the latter from
 * outside_environment, spawns the child and hands its pid to a detached thread that reaps it. A
 * failed spawn reaches the caller as an error, while the child's exit status is read and dropped.
 */
#include "platform/programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

bool is_bundle_variable(std::string_view entry) {
  return std::ranges::any_of(bundle_library_variables, [&](std::string_view name) {
    // The size test keeps the index in range and the "=" test demands the whole name:
    // "LD_LIBRARY_PATHS_OTHER=kept" has "S" at index 15, so it is no match.
    return entry.size() > name.size() && entry.starts_with(name) &&
           entry[name.size()] == '=';
  });
}

}  // namespace

std::vector<std::string> program_names(std::string_view name) {
  return {std::string(name)};
}

std::vector<std::string> outside_environment() {
  std::vector<std::string> answer;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!is_bundle_variable(*entry)) answer.emplace_back(*entry);
  }
  return answer;
}

Result<void> start_detached(const std::string& program,
                            const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment = outside_environment();
  std::vector<char*> envp;
  // The pointers lead into the strings of environment, which must stay alive and unchanged until
  // posix_spawnp has returned.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The program ignores SIGPIPE; what it starts gets the default again.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int started = posix_spawnp(&child, program.c_str(), nullptr, &attributes,
                                   argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (started != 0) return fail(Error::from_errno(started));
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the wait: the child runs all the same and is reaped
    // when this process ends.
  }
  return {};
}

}  // namespace platform
