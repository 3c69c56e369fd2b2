// Measurements of the desktop program's shell (bench/shell.sh runs them):
//
//   shell_probe prepare DATA BUILT-IN   writes 50 modules into DATA/modules:
//                                       ten copies each of the five built-in
//                                       books, under ids of their own
//   shell_probe startup RESOURCES       starts as tavrell-orvane does (the
//                                       data folder from ORVANE_DATA_DIR);
//                                       once the page has loaded, it calls
//                                       load_settings and prints the
//                                       milliseconds startup_elapsed answers
//   shell_probe invokes RESOURCES       1,000 calls of startup_elapsed, one
//                                       after the other, from the page
//                                       through the WebKit bridge; prints
//                                       the calls per second
//   shell_probe rescan RESOURCES        the periodic rescan with nothing
//                                       changed, 200 times: prints the
//                                       median and the longest time the
//                                       library lock was held, in ms
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"
#include "program_probe.h"
#include "shell/threads.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int prepare(const fs::path& data, const fs::path& built_in) {
  for (const auto& entry : fs::recursive_directory_iterator(built_in)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& original = entry.path();
    const fs::path folder = data / "modules" / original.parent_path().filename();
    fs::create_directories(folder);
    for (int copy = 1; copy <= 10; ++copy) {
      const std::string id = fmt::format("{}-copy-{}", original.stem().native(), copy);
      const fs::path target = folder / (id + original.extension().native());
      fs::copy_file(original, target, fs::copy_options::overwrite_existing);
      auto db = sqlite::Connection::open_read_write(target, false);
      if (!db) return 1;
      auto update = db->prepare("UPDATE module SET id=?");
      if (!update) return 1;
      update->bind(1, id);
      if (!update->step()) return 1;
    }
  }
  return 0;
}

int rescan(const fs::path& resources, const fs::path& data) {
  library::Library library({data / "modules"});
  state::Modules modules(
      std::move(library).with_built_in(resources / "built-in-books", {}));
  shell::scan_unless_installing(modules);  // the first scan opens everything
  std::vector<double> held;
  for (int round = 0; round < 200; ++round) {
    const auto start = Clock::now();
    shell::scan_unless_installing(modules);
    held.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(held.begin(), held.end());
  std::printf("%.3f %.3f\n", held[held.size() / 2], held.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  if (argc < 3) return 2;
  const std::string_view mode = argv[1];
  if (mode == "prepare" && argc == 4) return prepare(argv[2], argv[3]);
  if (mode == "startup") {
    return probe::print_page_answer(argv[2], started, "shell_probe", R"(
      const bridge = window.__ORVANE_BRIDGE__;
      await bridge.invoke('load_settings', {});
      return String(await bridge.invoke('startup_elapsed', {}));)");
  }
  if (mode == "invokes") {
    return probe::print_page_answer(argv[2], started, "shell_probe", R"(
      const bridge = window.__ORVANE_BRIDGE__;
      const start = performance.now();
      for (let i = 0; i < 1000; ++i) await bridge.invoke('startup_elapsed', {});
      return (1000 / ((performance.now() - start) / 1000)).toFixed(0);)");
  }
  if (mode == "rescan") {
    const char* data = std::getenv("ORVANE_DATA_DIR");
    if (!data) return 2;
    return rescan(argv[2], data);
  }
  return 2;
}
