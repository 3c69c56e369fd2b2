// The program's HTTPS client, shared by the book downloads, the self-update
// and the study assistant.
//
// One Client serves one task at a time (a book action, an update check, a
// model call): each send() makes one request on a fresh libcurl handle and
// drives it to its end on the calling thread, through a multi handle the
// client keeps, so that later requests of the same client reuse its open
// connections. Rules that no caller can change:
//   - HTTPS only, for the first address and for every redirect target;
//   - the server's certificate chain and host name are always checked, with
//     the system's trust store or the one file of Endpoints::trust; TLS 1.2
//     at least;
//   - no proxy (the environment's proxy settings are ignored), no cookies,
//     no compressed transfer asked for, nothing written to the terminal;
//   - no header but the caller's, and User-Agent when the settings give one
//     (libcurl's own "Accept: */*" is left out);
//   - with Endpoints::loopback, connections go only to 127.0.0.1.
// Time-outs are kept on the steady clock: the connection (name, TCP and
// TLS), the silence while waiting for the response or between two reads of
// its body (`idle`), and the whole request (`total`). A request is checked
// at least every 100 ms, so Receiver::stop is seen while the client waits.
//
// Thread safety: a Client belongs to one thread at a time; different
// clients are independent. initialize() is safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "http/endpoints.h"

namespace http {

// Starts the client library for the process (once; later calls do nothing).
// main calls it before the program starts threads; Client::make calls it
// too, for programs that do not.
void initialize();

enum class Method { Get, Head, Post };

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

struct Request {
  Method method = Method::Get;
  std::string url;                   // absolute, "https://…"
  std::vector<Header> headers = {};  // sent as given
  std::string body = {};             // the body of a Post, sent as given
};

// The head of the response a request ended with, after every redirect the
// client followed.
struct Head {
  unsigned status = 0;
  // In the order received; values without the spaces and tabs around them.
  std::vector<Header> headers;
  // The body's length as the response announced it (its Content-Length,
  // unless the body is sent in chunks); none when it announced none.
  std::optional<std::uint64_t> length;

  // The value of the first header called `name` (ASCII letter case
  // ignored), or none. The view lives as long as the Head.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the caller does with a response as it arrives. Any member may be
// left empty: an empty head or body accepts everything, an empty stop
// never stops.
struct Receiver {
  // The final response's head, once, before any of its body is read. A
  // failure refuses the response: nothing more is read and send() fails
  // with Failure::Refused and this error.
  std::function<Result<void>(const Head& head)> head = {};
  // Each block of the body, in order, never empty, at most block_size
  // bytes. A failure stops the request as head's does.
  std::function<Result<void>(std::string_view block)> body = {};
  // Asked at least every 100 ms while the request runs; true ends it at
  // once with Failure::Stopped.
  std::function<bool()> stop = {};
};

// The largest block handed to Receiver::body.
inline constexpr std::size_t block_size = 32768;

// How a request ended without its whole response.
struct Failure {
  enum class Kind {
    NoResponse,   // no final head arrived: the address, connection, TLS,
                  // a time-out, too many redirects or one that is not HTTPS
    Interrupted,  // the head arrived but the body could not be read to its end
    EndedEarly,   // the body ended before the length the head announced
    Refused,      // the receiver refused; `error` is the receiver's own
    Stopped,      // Receiver::stop answered true
  };
  Kind kind;
  Error error;  // one sentence naming the fault (the receiver's for Refused)
};

template <class T>
using Outcome = std::expected<T, Failure>;

struct Settings {
  // Redirects followed; the next one fails the request (0: none followed,
  // a redirect is then the response).
  std::uint32_t redirects = 0;
  std::chrono::milliseconds connect{10000};
  // The longest silence from the server: while the response is awaited and
  // between two reads of its body. None: no limit.
  std::optional<std::chrono::milliseconds> idle = std::nullopt;
  // The longest time of the whole request, response included. None: no
  // limit.
  std::optional<std::chrono::milliseconds> total = std::nullopt;
  // The User-Agent header; none sends no such header.
  std::optional<std::string> user_agent = std::nullopt;
};

class Client {
 public:
  // A client for `endpoints`' trust and loopback rules with `settings`.
  // Fails with the client library's sentence when it cannot be built.
  [[nodiscard]] static Result<Client> make(const Endpoints& endpoints, Settings settings);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends `request` and reads the response into `receiver`; answers the
  // final head once the body has been read to its end. Blocks the calling
  // thread until then (or until a failure, a time-out or `stop`).
  [[nodiscard]] Outcome<Head> send(const Request& request, const Receiver& receiver);

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace http
