// The figures of bench/updates.sh, against a stand-in server the script
// started (tests/stand-in/serve.py, which reads its scenario file again for
// every request). The release signer is a key made here, in memory.
//   updates_probe check PORT CERTIFICATES SCENARIO
//       serves a signed release and checks it 21 times; prints the median
//       and the shortest time of a check, in ms
//   updates_probe download PORT CERTIFICATES WORK SCENARIO FILE
//       serves FILE as a signed AppImage package and downloads it into
//       WORK/cache, verified; prints the time in ms and the number of
//       progress messages
//   updates_probe cancel PORT CERTIFICATES WORK SCENARIO
//       serves a package that arrives slowly, asks the download to stop once
//       it has begun, five times; prints the median and the longest time
//       from the request to the answer, in ms
//   updates_probe seal FILE
//       makes the sealed in-memory copy of FILE and checks it again;
//       prints the time in ms
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "digest/digest.h"
#include "file/descriptor.h"
#include "json/json.h"
#include "release_signer.h"
#include "text/base64.h"
#include "updates/download.h"
#include "updates/install.h"
#include "updates/policy.h"
#include "updates/updates.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

http::Endpoints endpoints(int port, const fs::path& certificates) {
  http::Endpoints answer;
  answer.updates = "https://update.test";
  answer.trust = certificates / "root.pem";
  answer.loopback["update.test"] = static_cast<std::uint16_t>(port);
  return answer;
}

void serve(const fs::path& scenario, const Json& routes) {
  const fs::path written = scenario.string() + ".new";
  std::ofstream(written) << Json{{"routes", routes}}.dump();
  fs::rename(written, scenario);
}

using probe::digest_of;
using probe::Signer;

Json package(const Signer& signer, const std::string& version, std::string_view kind,
             const std::string& url, std::uint64_t size, const std::string& sha256) {
  const updates::Package entry{url, size, sha256, ""};
  return Json{{"url", url},
              {"size", size},
              {"sha256", sha256},
              {"signature", signer.sign(updates::package_message(version, kind, entry))}};
}

Json release(const Signer& signer, std::uint64_t size, const std::string& sha256) {
  const std::string version = "1.0.5";
  return Json{{"version", version},
              {"date", "2025-01-31"},
              {"notes", std::string(2000, 'n')},
              {"download_page", "https://update.test/#download"},
              {"packages",
               {{"AppImage", package(signer, version, "AppImage",
                                     "https://update.test/packages/app", size, sha256)},
                {"deb", package(signer, version, "deb",
                                "https://update.test/packages/app.deb", size, sha256)}}}};
}

int check(int port, const fs::path& certificates, const fs::path& scenario) {
  const Signer signer;
  const std::string text = release(signer, 1000, std::string(64, 'a')).dump();
  serve(scenario,
        Json::array(
            {{{"host", "update.test"}, {"path", "/update/latest.json"}, {"body", text}},
             {{"host", "update.test"},
              {"path", "/update/latest.json.sig"},
              {"body", signer.sign(text)}}}));
  const updates::Policy policy(endpoints(port, certificates), signer.public_key());
  std::vector<double> times;
  for (int run = 0; run < 21; ++run) {
    const auto start = Clock::now();
    const auto checked = policy.check();
    times.push_back(milliseconds_since(start));
    if (!checked) {
      std::fprintf(stderr, "check failed: %s\n", checked.error().text().c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f %.1f\n", times[times.size() / 2], times.front());
  return 0;
}

int download(int port, const fs::path& certificates, const fs::path& work,
             const fs::path& scenario, const fs::path& file) {
  const Signer signer;
  const auto [sha256, size] = digest_of(file);
  serve(scenario, Json::array({{{"host", "update.test"},
                                {"path", "/packages/app"},
                                {"body_file", file.string()}}}));
  const updates::Policy policy(endpoints(port, certificates), signer.public_key());
  const auto offered = policy.parse(release(signer, size, sha256).dump());
  if (!offered) {
    std::fprintf(stderr, "release refused: %s\n", offered.error().text().c_str());
    return 1;
  }
  updates::Updates state(policy, work / "updates.json", work / "cache",
                         updates::InstallKind{}, {});
  std::uint64_t messages = 0;
  const updates::ProgressSender progress = [&messages](const updates::Progress&) {
    ++messages;
  };
  const auto start = Clock::now();
  const auto downloaded = updates::download(state, *offered, "AppImage", state.cache,
                                            *state.cancel, progress);
  const double ms = milliseconds_since(start);
  if (!downloaded) {
    std::fprintf(stderr, "download failed: %s\n", downloaded.error().text().c_str());
    return 1;
  }
  std::printf("%.1f %llu\n", ms, static_cast<unsigned long long>(messages));
  return 0;
}

int cancel(int port, const fs::path& certificates, const fs::path& work,
           const fs::path& scenario) {
  const Signer signer;
  const std::uint64_t size = 100'000'000;
  serve(scenario, Json::array({{{"host", "update.test"},
                                {"path", "/packages/app"},
                                {"body_size", size},
                                {"drip", {{"bytes", 4096}, {"every_ms", 20}}}}}));
  const updates::Policy policy(endpoints(port, certificates), signer.public_key());
  const auto offered = policy.parse(release(signer, size, std::string(64, 'a')).dump());
  if (!offered) return 1;
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    updates::Updates state(policy, work / "updates.json", work / "cache",
                           updates::InstallKind{}, {});
    std::atomic<bool> begun{false};
    const updates::ProgressSender progress = [&begun](const updates::Progress&) {
      begun = true;
    };
    std::optional<Clock::time_point> asked;
    std::thread download([&] {
      (void)updates::download(state, *offered, "AppImage", state.cache, *state.cancel,
                              progress);
    });
    while (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    state.cancel->store(true);
    download.join();
    times.push_back(milliseconds_since(start));
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f %.1f\n", times[times.size() / 2], times.back());
  return 0;
}

int seal(const fs::path& file) {
  const auto [sha256, size] = digest_of(file);
  // The file as the download leaves it: open, its path known. It stays.
  updates::DownloadFile download(file, ::open(file.c_str(), O_RDWR | O_CLOEXEC));
  const auto start = Clock::now();
  const auto sealed =
      updates::sealed_deb(download, updates::Package{"", size, sha256, ""});
  const double ms = milliseconds_since(start);
  download.path.clear();
  if (!sealed) {
    std::fprintf(stderr, "sealing failed: %s\n", sealed.error().text().c_str());
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "check") {
    return check(std::stoi(args[1]), args[2], args[3]);
  }
  if (args.size() == 6 && args[0] == "download") {
    return download(std::stoi(args[1]), args[2], args[3], args[4], args[5]);
  }
  if (args.size() == 5 && args[0] == "cancel") {
    return cancel(std::stoi(args[1]), args[2], args[3], args[4]);
  }
  if (args.size() == 2 && args[0] == "seal") return seal(args[1]);
  std::fprintf(stderr,
               "usage: updates_probe check PORT CERTIFICATES SCENARIO\n"
               "       updates_probe download PORT CERTIFICATES WORK SCENARIO FILE\n"
               "       updates_probe cancel PORT CERTIFICATES WORK SCENARIO\n"
               "       updates_probe seal FILE\n");
  return 2;
}
