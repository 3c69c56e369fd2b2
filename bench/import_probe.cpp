// The import of a source (bench/import.sh runs it):
//
//   import_probe SOURCE DATA   reads SOURCE with import::read alone, then
//                              imports it as the import_source command does
//                              (import::read, the unique id, module::write
//                              into DATA/modules, the reply); prints one
//                              line: the seconds of each, the number of
//                              verses, entries and commentary ranges, and
//                              the process's peak resident memory in bytes
//                              (VmHWM: this program's own, whatever the
//                              process ran before it)
//   import_probe --as-bible SOURCE DATA
//                              the same for an e-Sword topics file read as a
//                              Bible (the book of Jubilees): no command of
//                              the program asks for that, so the second step
//                              is import::read with as_bible and
//                              module::write into DATA/modules
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "import/command.h"
#include "import/import.h"
#include "module/writer.h"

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
  const bool as_bible = argc == 4 && std::string_view(argv[1]) == "--as-bible";
  if (argc != 3 && !as_bible) {
    std::fputs("usage: import_probe [--as-bible] SOURCE DATA\n", stderr);
    return 2;
  }
  const std::filesystem::path source = argv[argc - 2];
  const std::filesystem::path data = argv[argc - 1];

  std::size_t verses = 0;
  const auto read_start = Clock::now();
  {
    const auto read = import::read(source, std::nullopt, as_bible);
    if (!read) {
      fmt::print(stderr, "import_probe: {}\n", read.error().text());
      return 1;
    }
    verses = read->verses.size() + read->entries.size() + read->commentary.size();
  }
  const double read_seconds = seconds_since(read_start);

  const auto import_start = Clock::now();
  const Result<void> imported = [&]() -> Result<void> {
    if (!as_bible) {
      TRY(import::import_source(data, source.native()));
      return {};
    }
    const module::Module module = TRY(import::read(source, std::nullopt, true));
    for (const std::string& warning : module.warnings)
      fmt::print(stderr, "{}\n", warning);
    TRY(module::write(data / "modules", module));
    return {};
  }();
  const double import_seconds = seconds_since(import_start);
  if (!imported) {
    fmt::print(stderr, "import_probe: {}\n", imported.error().text());
    return 1;
  }
  fmt::print("{:.3f} {:.3f} {} {}\n", read_seconds, import_seconds, verses,
             peak_memory());
  return 0;
}
