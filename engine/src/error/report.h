// Failures that no caller can be told of (a settings save in the
// background, a page message that could not be read, a task that threw)
// are written to standard error, one line each: the program keeps no log
// file. Every such line goes through report_failure.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

// Writes the line that `format` makes of `args`, with its line break, to
// standard error in one write, so that lines from several threads never run
// into each other. A line is one sentence without a final full stop, its
// cause after ": " ("Could not save settings: ..."). Safe from any thread.
template <class... Args>
void report_failure(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}
