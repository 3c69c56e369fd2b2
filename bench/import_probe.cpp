// The import of a USFM folder (bench/import.sh runs it):
//
//   import_probe SOURCE DATA   reads SOURCE with import::read alone, then
//                              imports it as the import_source command does
//                              (import::read, the unique id, module::write
//                              into DATA/modules, the reply); prints one
//                              line: the seconds of each, the number of
//                              verses and the process's peak resident
//                              memory in bytes (VmHWM: this program's own,
//                              whatever the process ran before it)
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "import/command.h"
#include "import/import.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident memory of this program, in bytes; 0 when unknown.
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: import_probe SOURCE DATA\n", stderr);
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const std::filesystem::path data = argv[2];

  std::size_t verses = 0;
  const auto read_start = Clock::now();
  {
    const auto read = import::read(source, std::nullopt, false);
    if (!read) {
      fmt::print(stderr, "import_probe: {}\n", read.error().text());
      return 1;
    }
    verses = read->verses.size();
  }
  const double read_seconds = seconds_since(read_start);

  const auto import_start = Clock::now();
  const auto answer = import::import_source(data, source.native());
  const double import_seconds = seconds_since(import_start);
  if (!answer) {
    fmt::print(stderr, "import_probe: {}\n", answer.error().text());
    return 1;
  }
  fmt::print("{:.3f} {:.3f} {} {}\n", read_seconds, import_seconds, verses,
             peak_memory());
  return 0;
}
