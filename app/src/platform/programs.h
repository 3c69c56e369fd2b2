// Starting outside programs (xdg-open and the like) and the file names under
// which a program is looked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace platform {

// The file names under which a program called `name` is looked for in a
// folder of PATH: on this system only the name itself.
std::vector<std::string> program_names(std::string_view name);

// The variables an AppImage sets for its own libraries, which a program we
// start must not inherit: it would load our bundled libraries in place of
// its own.
inline constexpr std::string_view bundle_library_variables[] = {"LD_LIBRARY_PATH",
                                                                "LD_PRELOAD"};

// The current environment without bundle_library_variables, as
// "NAME=value" texts.
std::vector<std::string> outside_environment();

// Starts `program` (looked up through PATH when it holds no "/") with
// `arguments` (the program name is not among them), sharing this process's
// standard input, output and error and working folder, with
// outside_environment() and the default action of SIGPIPE (which this
// program ignores). Does not wait: a detached thread reaps the child
// when it ends. Fails with the system's error text when the program cannot
// be started (for example "No such file or directory (os error 2)").
[[nodiscard]] Result<void> start_detached(const std::string& program,
                                          const std::vector<std::string>& arguments);

}  // namespace platform
