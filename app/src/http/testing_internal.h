// The stand-in server for tests of anything that talks to an outside
// service (tests/stand-in/serve.py; its README describes the scenarios and
// the request log): StandIn starts one on 127.0.0.1 for a test, and
// endpoints() points a client at it.
//
// The build passes ORVANE_STAND_IN (the script) and
// ORVANE_STAND_IN_CERTIFICATES (the folder of its certificates) to every
// test program of the desktop program's modules.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "http/endpoints.h"
#include "json/json.h"

extern char** environ;

namespace http::testing {

// The seven host names of the stand-in's certificate.
inline constexpr std::string_view hosts[] = {
    "books.test",   "update.test",        "ebible.test",    "crosswire.test",
    "sefaria.test", "api.anthropic.test", "api.openai.test"};

// The folder of root.pem, stranger-root.pem, server.pem and server.key.
inline std::filesystem::path certificates() { return ORVANE_STAND_IN_CERTIFICATES; }

class StandIn {
 public:
  // Starts the stand-in with `scenario`; its files (the scenario and the
  // request log) live in `folder`, which must exist.
  explicit StandIn(std::filesystem::path folder,
                   const Json& scenario = Json{{"routes", Json::array()}})
      : folder_(std::move(folder)) {
    // A peer that closes its end must be an error, not the end of the test.
    ::signal(SIGPIPE, SIG_IGN);
    serve(scenario);
    std::ofstream(log_path(), std::ios::trunc).flush();
    start();
  }

  ~StandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (stdin_ >= 0) ::close(stdin_);
  }

  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // Replaces the scenario; requests from now on are answered from it.
  void serve(const Json& scenario) {
    const auto written = folder_ / "scenario.json.new";
    std::ofstream(written, std::ios::trunc) << scenario.dump();
    std::filesystem::rename(written, folder_ / "scenario.json");
  }

  std::uint16_t port() const { return port_; }

  // The test origins ("https://books.test", ...), trusting only the test
  // root, every test host on the stand-in's port.
  Endpoints endpoints() const {
    Endpoints answer{
        .books = "https://books.test",
        .updates = "https://update.test",
        .ebible = "https://ebible.test",
        .crosswire = "https://crosswire.test",
        .sefaria = "https://sefaria.test",
        .anthropic = "https://api.anthropic.test",
        .openai = "https://api.openai.test",
        .trust = certificates() / "root.pem",
        .loopback = {},
    };
    for (const std::string_view host : hosts) answer.loopback[std::string(host)] = port_;
    return answer;
  }

  // Every request received so far, as the log has it, in order.
  std::vector<Json> requests() const {
    std::vector<Json> answer;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) answer.push_back(Json::parse(line));
    }
    return answer;
  }

  // The paths of those requests, "host/path" each.
  std::vector<std::string> requested() const {
    std::vector<std::string> answer;
    for (const Json& request : requests()) {
      answer.push_back(request["host"].get<std::string>() +
                       request["path"].get<std::string>());
    }
    return answer;
  }

 private:
  std::filesystem::path log_path() const { return folder_ / "requests.jsonl"; }

  void start() {
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string scenario = (folder_ / "scenario.json").string();
    const std::string log = log_path().string();
    const std::string certificate = (certificates() / "server.pem").string();
    const std::string key = (certificates() / "server.key").string();
    std::vector<std::string> words = {"python3",
                                      ORVANE_STAND_IN,
                                      "--scenario",
                                      scenario,
                                      "--log",
                                      log,
                                      "--certificate",
                                      certificate,
                                      "--key",
                                      key,
                                      "--until-stdin-closes"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int started =
        ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    if (started != 0) {
      pid_ = 0;
      ::close(output[0]);
      FAIL() << "could not start the stand-in: " << started;
    }
    // Its first line: {"port": N}.
    std::string line;
    char c = 0;
    while (::read(output[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(output[0]);
    const Json said = Json::parse(line, nullptr, false);
    ASSERT_TRUE(said.is_object() && said.contains("port"))
        << "the stand-in did not say its port: " << line;
    port_ = said["port"].get<std::uint16_t>();
  }

  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int stdin_ = -1;  // the stand-in ends when this closes
  std::uint16_t port_ = 0;
};

}  // namespace http::testing
