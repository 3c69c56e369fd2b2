// The outside programs the self-update starts: dpkg-query (to tell the
// install kind), the package installer behind the administrator prompt, and
// the new program after an update. Each gets the default action of SIGPIPE
// (which this program ignores).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "error/error.h"

namespace updates {

// How a program ended.
struct Ended {
  bool exited = false;  // it ended by itself (not by a signal)
  int code = 0;         // its exit status, when it exited
  std::string output;   // what it wrote on standard output, when captured
};

// Runs `program` (a path) with `arguments`, empty standard input, standard
// output captured (the first `cap` bytes kept, the rest read and dropped)
// and standard error dropped, the environment without an AppImage's library
// variables; waits for it. Fails with the system's error when it cannot be
// started.
[[nodiscard]] Result<Ended> capture_output(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           std::size_t cap);

// Runs `program` with `arguments`, this program's standard streams and the
// environment without an AppImage's library variables, and waits for it.
[[nodiscard]] Result<Ended> run_and_wait(const std::string& program,
                                         const std::vector<std::string>& arguments);

// Starts `program` with no arguments, this program's standard streams and
// working folder, and this process's environment without the variables
// `removed`; does not wait for it.
[[nodiscard]] Result<void> start_without(const std::string& program,
                                         const std::vector<std::string>& removed);

}  // namespace updates
