// Figures of the interface's frame in the desktop program (bench/frame.sh
// runs them under Xvfb):
//
//   frame_probe prepare DATA N          writes N Bibles of 66 books each into
//                                       DATA/modules
//   frame_probe ready RESOURCES NS      starts as tavrell-orvane does (the data
//                                       folder from ORVANE_DATA_DIR) and
//                                       prints the milliseconds from NS (the
//                                       caller's CLOCK_REALTIME in ns, taken
//                                       just before it started this process)
//                                       to the page's `data-ready`
//   frame_probe tick RESOURCES SECONDS  starts the same way and, from 3 s
//                                       after `data-ready` (past the first
//                                       notes backup) and once the first
//                                       paints are done, measures for SECONDS
//                                       the processor time of the page's web
//                                       process and of the window thread,
//                                       while nothing but the 500 ms tick
//                                       runs; prints one JSON line with the
//                                       time per tick of each and of both,
//                                       in ms, and the catalogue's size
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/writer.h"
#include "program_probe.h"
#include "reference/books.h"

namespace {

namespace fs = std::filesystem;

int prepare(const fs::path& data, int count) {
  for (int index = 0; index < count; ++index) {
    module::Module bible;
    const std::string id = fmt::format("frame-bench-{:03}", index);
    bible.metadata =
        module::Metadata::make(id, "bible", fmt::format("Bench Bible {}", index));
    bible.metadata.language = "en";
    bible.metadata.versification = "kjv";
    for (std::size_t book = 0; book < 66; ++book) {
      const auto& entry = reference::books()[book];
      bible.add_book(entry.code, entry.name);
      for (std::uint32_t chapter = 1; chapter <= 3; ++chapter) {
        module::Verse verse;
        verse.reference = {std::string(entry.code), chapter, 1, ""};
        verse.end_verse = 1;
        verse.markup = "In the beginning";
        bible.verses.push_back(std::move(verse));
      }
    }
    if (auto written = module::write(data / "modules", bible); !written) {
      std::fprintf(stderr, "frame_probe: %s\n", written.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Processor time in ns of process `pid`, the threads that ended included
// (user and system time of its stat, in clock ticks).
long long process_cpu_ns(const std::string& pid) {
  const std::string stat = read_text(fs::path("/proc") / pid / "stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(stat.c_str() + close + 1,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2)
    return 0;
  return static_cast<long long>((user + system) *
                                (1000000000.0 / ::sysconf(_SC_CLK_TCK)));
}

// The web processes WebKit started for this program's pages.
std::vector<std::string> web_processes() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1) continue;
    if (parent == ::getpid() &&
        stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
      found.push_back(name);
  }
  return found;
}

long long web_cpu_ns() {
  long long total = 0;
  for (const std::string& pid : web_processes()) total += process_cpu_ns(pid);
  return total;
}

long long thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// In the page: waits for `data-ready` (a mutation observer sees it set) and
// answers the wall-clock instant it was set, in ms.
constexpr const char* ready_script = R"(
  const root = document.documentElement;
  if (root.dataset.ready === 'true') return { at: performance.timeOrigin + performance.now(), late: true };
  return await new Promise((resolve) => {
    new MutationObserver((changes, observer) => {
      if (root.dataset.ready !== 'true') return;
      observer.disconnect();
      resolve({ at: performance.timeOrigin + performance.now(), late: false });
    }).observe(root, { attributes: true, attributeFilter: ['data-ready'] });
  });)";

int run(const fs::path& resources,
        const std::function<void(platform::GtkPlatform&, int&)>& measure) {
  return probe::run_program(resources, state::Clock::now(), "frame_probe", measure);
}

int ready(const fs::path& resources, long long launched) {
  return run(resources, [launched](platform::GtkPlatform& platform, int& status) {
    platform.run_script(
        "main", ready_script, [&platform, &status, launched](Result<Json> answer) {
          if (!answer || !answer->is_object()) {
            std::fprintf(stderr, "frame_probe: %s\n",
                         answer ? answer->dump().c_str() : answer.error().text().c_str());
            platform.exit(1);
            return;
          }
          const double at = (*answer)["at"].get<double>();
          std::printf("%.1f%s\n", at - launched / 1e6,
                      (*answer)["late"] == true ? " (late)" : "");
          status = 0;
          platform.exit(0);
        });
  });
}

struct Spent {
  long long web = 0, window = 0;
  double seconds = 0;
};

// Processor time of the web processes and of the window thread while the
// event loop runs for `seconds`.
Spent spend(platform::GtkPlatform& platform, int seconds) {
  const long long web = web_cpu_ns();
  const long long window = thread_cpu_ns();
  const auto wall = std::chrono::steady_clock::now();
  platform.run_until([] { return false; }, std::chrono::seconds(seconds));
  return {web_cpu_ns() - web, thread_cpu_ns() - window,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
}

int tick(const fs::path& resources, int seconds) {
  return run(resources, [seconds](platform::GtkPlatform& platform, int& status) {
    platform.run_script(
        "main", ready_script, [&platform, &status, seconds](Result<Json> answer) {
          if (!answer) {
            std::fprintf(stderr, "frame_probe: %s\n", answer.error().text().c_str());
            platform.exit(1);
            return;
          }
          // Past the first notes backup (1.5 s after the page's start) and the
          // first paints, which with a software renderer keep every processor
          // busy for some seconds: the page is settled once a second of it costs
          // under 100 ms.
          platform.run_until([] { return false; }, std::chrono::seconds(3));
          for (int second = 0; second < 30; ++second)
            if (spend(platform, 1).web < 100'000'000) break;
          const Spent ticking = spend(platform, seconds);
          // The same page with its timers stopped: what it costs without a tick.
          std::optional<Result<Json>> stopped;
          platform.run_script("main", R"(
        const size = JSON.stringify(await window.__ORVANE_BRIDGE__.invoke('module_catalog', {})).length;
        const last = setTimeout(() => {}, 0);
        for (let id = 1; id <= last; id++) { clearInterval(id); clearTimeout(id); }
        return size;)",
                              [&](Result<Json> done) { stopped = std::move(done); });
          platform.run_until([&] { return stopped.has_value(); },
                             std::chrono::seconds(10));
          const Spent idle = spend(platform, seconds);
          // Processor time per 500 ms with the tick, less that without it.
          const auto per_tick = [](long long ticking_ns, double ticking_s,
                                   long long idle_ns, double idle_s) {
            return (ticking_ns / ticking_s - idle_ns / idle_s) * 0.5 / 1e6;
          };
          const double page =
              per_tick(ticking.web, ticking.seconds, idle.web, idle.seconds);
          const double window =
              per_tick(ticking.window, ticking.seconds, idle.window, idle.seconds);
          std::printf(
              "{\"ticks\": %.0f, \"page_ms\": %.2f, \"window_thread_ms\": %.2f, "
              "\"both_ms\": %.2f, "
              "\"catalogue_bytes\": %s}\n",
              ticking.seconds / 0.5, page, window, page + window,
              stopped && *stopped ? (**stopped).dump().c_str() : "null");
          status = 0;
          platform.exit(0);
        });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string_view mode = argv[1];
  if (mode == "prepare") return prepare(argv[2], std::atoi(argv[3]));
  if (mode == "ready") return ready(argv[2], std::atoll(argv[3]));
  if (mode == "tick") return tick(argv[2], std::atoi(argv[3]));
  return 2;
}
