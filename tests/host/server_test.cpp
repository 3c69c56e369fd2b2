/*
 * Checks over a real socket how the server judges the Host and Origin headers of a request. A raw
 * client writes each request byte for byte, so headers can be repeated, and runs on a second
 * thread because the server is driven by the main loop of the test's own thread. Only the status
 * line of each reply is compared.
 */
#include "server.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "context/context.h"

namespace test_host {
namespace {

// Sends `request` to 127.0.0.1:`port` and answers the status line of the
// reply, while the calling thread runs the server's main loop.
std::string status_line(std::uint16_t port, const std::string& request) {
  // Written by the client thread alone until join; the caller reads it only afterwards, so it
  // needs no lock.
  std::string answer;
  std::atomic<bool> done = false;
  std::thread client([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If connecting or writing fails, the answer stays empty and the comparison in the test fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) ==
            static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      // A reply may come in pieces, so reading goes on until the first line is complete, the peer
      // closes or an error occurs.
      while (answer.find("\r\n") == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
    // Set before the wakeup: the waiting loop blocks inside an iteration, and once woken it must
    // find the flag true or it could block again.
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  client.join();
  return answer.substr(0, answer.find("\r\n"));
}

// A request must name this host, and come from no other page's origin, in
// one header each: of two, one could be checked and the other believed.
TEST(Server, RefusesRepeatedHostAndOriginHeaders) {
  HostOptions options;
  options.permissions = context::permissions();
  HostPlatform platform(std::move(options));
  auto server = Server::start(platform, ServerOptions{});
  ASSERT_TRUE(server) << server.error().text();
  const std::uint16_t port = (*server)->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string origin = "Origin: " + (*server)->origin() + "\r\n";
  // The first row is the control case: its headers pass, so the missing file decides and gives
  // 404. Both orders of a repeated Host are tried, so accepting either the first or the last value
  // would show up.
  const struct {
    const char* name;
    std::string headers;
    std::string status;
  } rows[] = {
      {"one of each", host + origin, "HTTP/1.1 404 Not Found"},
      {"two hosts, ours last", "Host: evil.example\r\n" + host,
       "HTTP/1.1 400 Bad Request"},
      {"two hosts, ours first", host + "Host: evil.example\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"two origins", host + "Origin: http://evil.example\r\n" + origin,
       "HTTP/1.1 400 Bad Request"},
      {"another host", "Host: evil.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"another origin", host + "Origin: http://evil.example\r\n",
       "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(status_line(port, "GET /no-such-file HTTP/1.1\r\n" + row.headers +
                                    "Connection: close\r\n\r\n"),
              row.status);
  }
}

}  // namespace
}  // namespace test_host
