// The documents tests' own program. The parent side of a reading starts the
// running program again as the reader child; the real child lives in a
// module above this one, so here the test program stands in for it, and the
// parent meets every way a child can end. What the stand-in does is chosen
// by the document's file name:
//   empty-output   exits 0 without writing anything
//   killed         is ended by SIGKILL after a line on standard error
//   noisy          writes library noise around its "Could not read: " line
//   noise-only     writes 10 KiB of noise and no such line, exit status 3
//   stuck          waits until it is killed
//   busy           touches its progress file every 20 ms for 3 seconds,
//                  then answers []
//   too-large      writes one byte more than the parent reads
//   at-limit       writes a JSON string of exactly that size
//   request        answers its request, its open descriptors and what
//                  becomes of SIGPIPE;
// an empty path answers the languages ["eng","heb"], or the text of
// languages.json in the data folder; a page picture answers
// "data:image/png;base64,page {n}", or 7 for number.pdf;
// and, with ORVANE_STAND_IN_GONE set, it exits at once without reading its
// request.
// Any other name is read as a text document: one page holding the file's
// text, or the failure "Could not read: {the rest}" for a text that begins
// with "fail:". Such readings are logged, one path a line, in reads.log of
// the data folder; grows.txt grows while it is read, and changes-options.txt
// changes the stored options while it is read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "json/strict.h"
#include "json/writing.h"
#include "sqlite/database.h"

namespace {

namespace fs = std::filesystem;

void say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  return bytes;
}

std::string descriptors() {
  std::string list;
  DIR* folder = ::opendir("/proc/self/fd");
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    list += (list.empty() ? "" : ",") + name;
  }
  ::closedir(folder);
  return list;
}

[[noreturn]] void stand_in() {
  if (::getenv("ORVANE_STAND_IN_GONE")) std::_Exit(0);
  const std::string raw = read_all(0);
  const Json request = json::parse_strict(raw).value();
  const fs::path path = request["path"].get<std::string>();
  const fs::path scratch = request["scratch"].get<std::string>();
  const fs::path data = fs::path(request["cache"].get<std::string>()).parent_path();
  const std::string file = path.filename();

  if (file == "empty-output") std::_Exit(0);
  if (file == "killed") {
    say(2, "about to go\n");
    ::raise(SIGKILL);
  }
  if (file == "noisy") {
    for (int i = 0; i < 2000; ++i) say(2, "library warning: something odd\n");
    say(2, "Could not read: The real reason\n");
    say(2, "library warning: after the fact\n");
    std::_Exit(1);
  }
  if (file == "noise-only") {
    for (int i = 0; i < 400; ++i) say(2, "noise noise noise noise\n");
    std::_Exit(3);
  }
  if (file == "stuck") {
    while (true) ::pause();
  }
  if (file == "busy") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int page = 0; std::chrono::steady_clock::now() < until; ++page) {
      std::ofstream(scratch / "progress", std::ios::trunc) << page;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    say(1, "[]");
    std::_Exit(0);
  }
  if (file == "too-large" || file == "at-limit") {
    const std::size_t size = (64u << 20) + (file == "too-large" ? 1 : 0);
    std::string text(size, 'a');
    text.front() = '"';
    text.back() = '"';
    say(1, text);
    std::_Exit(0);
  }
  if (file == "request") {
    Json answer = Json::object();
    answer["request"] = raw;
    answer["descriptors"] = descriptors();
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    answer["sigpipe"] = action.sa_handler == SIG_IGN ? "ignored" : "default";
    say(1, json::write_compact(answer));
    std::_Exit(0);
  }

  std::ofstream(data / "reads.log", std::ios::app) << path.native() << "\n";
  if (path.empty()) {
    std::ifstream answer(data / "languages.json");
    const std::string text{std::istreambuf_iterator<char>(answer), {}};
    say(1, text.empty() ? R"(["eng","heb"])" : text);
    std::_Exit(0);
  }
  if (const auto page = request["image"].get<std::uint32_t>(); page > 0) {
    say(1, file == "number.pdf"
               ? "7"
               : "\"data:image/png;base64,page " + std::to_string(page) + "\"");
    std::_Exit(0);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (file == "grows.txt") std::ofstream(path, std::ios::app) << " and more";
  if (file == "changes-options.txt") {
    auto db = sqlite::Connection::open_read_write(data / "library.sqlite", false).value();
    db.set_busy_timeout(std::chrono::seconds(5));
    (void)db.execute(
        "INSERT OR REPLACE INTO settings "
        "VALUES(1,'{\"priority\":\"normal\",\"kinds\":[\"txt\"]}')");
  }
  if (text.starts_with("fail:")) {
    say(2, "Could not read: " + text.substr(5) + "\n");
    std::_Exit(1);
  }
  Json page = Json::object();
  page["machine_read"] = false;
  page["number"] = 1;
  page["text"] = text;
  say(1, json::write_compact(Json::array({page})));
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--document-reader") stand_in();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
