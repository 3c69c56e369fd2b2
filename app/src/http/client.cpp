/*
 * Sends HTTPS requests through libcurl, with a new easy handle per request on the client's
 * long-lived multi handle, and streams the answer to a Receiver. Client::make fixes the settings,
 * trust file and host mapping; send sets the options and drives the transfer in a loop that also
 * checks the stop request and the time limits. The callbacks run inside that loop, in the calling
 * thread, and share an Exchange with it: on_connected checks the address, on_header collects
 * heads, on_body passes on bytes. The receiver gets one head, before any body, and its refusal is
 * kept in the Exchange until send reports it.
 */
#include "http/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "text/ascii.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running request is looked at when nothing arrives: the
// longest a stop request waits.
constexpr std::chrono::milliseconds poll_interval{100};

// Where connections to host names without a loopback port go while any
// host is mapped: 127.0.0.1 on a port where nothing listens.
constexpr std::string_view unmapped_target = "::127.0.0.1:1";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// Appends `line` to `list`; false when the library could not.
bool append(List& list, const std::string& line) {
  // Returns the head of the grown list, which contains the old nodes. The old pointer is therefore
  // released before the reset, which would otherwise free nodes still in use. On failure the old
  // list is untouched and stays owned by `list`.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// The library's sentence, with a capital letter.
std::string sentence(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Changes ASCII letters only: "couldn't connect to server" becomes "Couldn't connect to server".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = text[0] - 'a' + 'A';
  return text;
}

// Whole seconds come out without decimals: 2000 ms gives "2", 1500 ms gives "1.5".
std::string seconds(std::chrono::milliseconds duration) {
  return fmt::format("{:g}", static_cast<double>(duration.count()) / 1000.0);
}

std::string_view trim_blanks(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A redirect status that the library follows when it follows redirects.
bool is_redirect(unsigned status) {
  return status == 300 || status == 301 || status == 302 || status == 303 ||
         status == 307 || status == 308;
}

// One request in flight: what the library's callbacks read and write.
struct Exchange {
  // Belongs to the caller of send and must live until send returns.
  const Receiver& receiver;
  CURL* easy = nullptr;
  bool following = false;             // redirects are followed
  bool loopback_only = false;         // connections must go to 127.0.0.1
  // Starts afresh at every status line, so the headers of a followed redirect do not mix with
  // those of the next response.
  Head block = {};                    // the header block being read
  std::optional<Head> final = {};     // the final head, once handed over
  std::optional<Error> refusal = {};  // the receiver's own refusal
  std::optional<Error> blocked = {};  // a connection to somewhere not allowed
  // Moved on by each callback; the idle limit in send is measured from here.
  Clock::time_point last_activity = Clock::now();

  // Hands the head of the block just read to the receiver, once.
  bool give_head() {
    // on_header, on_body and send may each ask for this; after the first time it does nothing.
    if (final) return true;
    curl_off_t length = -1;
    // A chunked body has no length known in advance, so `length` stays unset, as it does when
    // libcurl answers -1 for unknown.
    const bool chunked = block.header("Transfer-Encoding").has_value();
    if (!chunked &&
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK &&
        length >= 0) {
      block.length = static_cast<std::uint64_t>(length);
    }
    // Set before the receiver is asked, so from here on a failure counts as Interrupted instead of
    // NoResponse.
    final = block;
    if (receiver.head) {
      if (auto accepted = receiver.head(*final); !accepted) {
        refusal = std::move(accepted.error());
        return false;
      }
    }
    return true;
  }
};

// libcurl calls this with one whole header line at a time, line end included. Returning any number
// other than `bytes` makes it abort the transfer, which is how a refused head ends the request.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  exchange.last_activity = Clock::now();
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect, or a 1xx one): its own head.
    exchange.block = Head();
    const std::size_t space = line.find(' ');
    unsigned status = 0;
    // Reads the digits after the first space: "HTTP/1.1 200 OK" gives 200. A line without a space
    // gives 0, and the bound of 1000 keeps a long run of digits from overflowing.
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i) {
      status = status * 10 + static_cast<unsigned>(line[i] - '0');
    }
    exchange.block.status = status;
    return bytes;
  }
  if (trim_blanks(line).empty()) {
    // The end of a head. It is the final one unless it is informational or
    // a redirect the library is about to follow (or to refuse as one too
    // many, which ends the request without a response).
    const unsigned status = exchange.block.status;
    const bool informational = status >= 100 && status < 200;
    // A 302 with a Location is passed over while redirects are followed; the same 302 without a
    // Location, or with following off, is handed over as the final head.
    const bool followed = exchange.following && is_redirect(status) &&
                          exchange.block.header("Location").has_value();
    if (!informational && !followed && !exchange.give_head()) return 0;
    return bytes;
  }
  const std::size_t colon = line.find(':');
  // A line without a colon is skipped, but still counted as taken so that the transfer goes on.
  if (colon == std::string_view::npos) return bytes;
  // Trailers after a chunked body arrive here too. They change only `block`, since `final` is
  // already a copy.
  exchange.block.headers.push_back(
      Header{std::string(trim_blanks(line.substr(0, colon))),
             std::string(trim_blanks(line.substr(colon + 1)))});
  return bytes;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  exchange.last_activity = Clock::now();
  // Makes sure that the receiver has seen the head before its first bytes. Returning 0 for a block
  // that has bytes aborts the transfer.
  if (!exchange.give_head()) return 0;
  if (bytes == 0 || !exchange.receiver.body) return bytes;
  if (auto taken = exchange.receiver.body(std::string_view(data, bytes)); !taken) {
    exchange.refusal = std::move(taken.error());
    return 0;
  }
  return bytes;
}

// Called once the connection stands, before the request goes out.
int on_connected(void* user, char* address, char*, int, int) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_activity = Clock::now();
  // Compares the address as text, so the IPv6 loopback ::1 is refused as well. Aborting here means
  // that no request has been sent yet.
  if (exchange.loopback_only && std::string_view(address) != "127.0.0.1") {
    exchange.blocked = Error(fmt::format(
        "A connection to {} was refused: this client may only reach 127.0.0.1", address));
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// curl_easy_setopt is variadic and converts nothing, so callers must pass exactly the type an
// option expects: long for plain numbers, curl_off_t for the _LARGE ones, or a pointer. Hence the
// 1L and the casts below.
template <class Value>
bool set(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

void initialize() {
  // Threads that make their first client at the same time wait here until the one initialization
  // is done.
  static std::once_flag once;
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Ignores the case of names, and the first of several headers with the same name wins. The view
// points into this Head, so it is valid only while the Head lives and its headers stay unchanged.
std::optional<std::string_view> Head::header(std::string_view name) const {
  for (const Header& header : headers) {
    if (text::equal_ignoring_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// What a client keeps from one request to the next. libcurl does not copy the `connect_to` list,
// so it has to outlive the transfers that use it; the multi handle holds the open connections,
// which later requests can reuse.
struct Client::State {
  Settings settings;
  std::optional<std::string> trust;
  bool loopback_only = false;
  List connect_to;
  Multi multi;
};

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defined after State because destroying one needs its full type. A moved-from Client
// has no state left and must not send.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::make(const Endpoints& endpoints, Settings settings) {
  initialize();
  auto state = std::make_unique<State>();
  state->settings = std::move(settings);
  if (endpoints.trust) state->trust = endpoints.trust->string();
  state->multi.reset(curl_multi_init());
  if (!state->multi) return fail("The HTTP client could not be started");
  if (!endpoints.loopback.empty()) {
    state->loopback_only = true;
    for (const auto& [host, port] : endpoints.loopback) {
      if (!append(state->connect_to, fmt::format("{}:443:127.0.0.1:{}", host, port))) {
        return fail("The HTTP client could not be started");
      }
    }
    // This entry matches every host, so it goes last: libcurl uses the first entry that matches.
    if (!append(state->connect_to, std::string(unmapped_target))) {
      return fail("The HTTP client could not be started");
    }
  }
  return Client(std::move(state));
}

Outcome<Head> Client::send(const Request& request, const Receiver& receiver) {
  const Settings& settings = state_->settings;
  const auto failure = [](Failure::Kind kind, std::string text) {
    return std::unexpected(Failure{kind, Error(std::move(text))});
  };
  Easy easy(curl_easy_init());
  if (!easy)
    return failure(Failure::Kind::NoResponse, "The HTTP client could not be started");
  // Stays empty unless libcurl writes a detailed message; the error path below then falls back to
  // the general text of the result code.
  std::array<char, CURL_ERROR_SIZE> message{};
  Exchange exchange{.receiver = receiver};
  exchange.easy = easy.get();
  exchange.following = settings.redirects > 0;
  exchange.loopback_only = state_->loopback_only;

  List headers;
  // Once a step fails, the && chains skip the remaining ones, and a single check before the start
  // reports it.
  bool built = true;
  // libcurl's own headers that the program does not send.
  for (const char* removed : {"Accept:", "Expect:"})
    built = built && append(headers, removed);
  // For a POST libcurl adds a form content type of its own. If the caller gave none, the entry
  // "Content-Type:" without a value removes it.
  const bool typed = std::ranges::any_of(request.headers, [](const Header& header) {
    return text::equal_ignoring_ascii_case(header.name, "Content-Type");
  });
  if (request.method == Method::Post && !typed)
    built = built && append(headers, "Content-Type:");
  for (const Header& header : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    built = built &&
            append(headers, header.value.empty() ? header.name + ";"
                                                 : header.name + ": " + header.value);
  }

  CURL* handle = easy.get();
  built = built && set(handle, CURLOPT_URL, request.url.c_str()) &&
          set(handle, CURLOPT_ERRORBUFFER, message.data()) &&
          set(handle, CURLOPT_VERBOSE, 0L) && set(handle, CURLOPT_NOSIGNAL, 1L) &&
          set(handle, CURLOPT_PROTOCOLS_STR, "https") &&
          set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
          set(handle, CURLOPT_SSL_VERIFYPEER, 1L) &&
          set(handle, CURLOPT_SSL_VERIFYHOST, 2L) &&
          set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) &&
          set(handle, CURLOPT_PROXY, "") &&
          set(handle, CURLOPT_FOLLOWLOCATION, exchange.following ? 1L : 0L) &&
          set(handle, CURLOPT_MAXREDIRS, static_cast<long>(settings.redirects)) &&
          set(handle, CURLOPT_CONNECTTIMEOUT_MS,
              static_cast<long>(settings.connect.count())) &&
          set(handle, CURLOPT_BUFFERSIZE, static_cast<long>(block_size)) &&
          set(handle, CURLOPT_HTTPHEADER, headers.get()) &&
          set(handle, CURLOPT_HEADERFUNCTION, on_header) &&
          set(handle, CURLOPT_HEADERDATA, &exchange) &&
          set(handle, CURLOPT_WRITEFUNCTION, on_body) &&
          set(handle, CURLOPT_WRITEDATA, &exchange) &&
          set(handle, CURLOPT_PREREQFUNCTION, on_connected) &&
          set(handle, CURLOPT_PREREQDATA, &exchange);
  if (state_->trust) {
    // Only the given roots: the system's folder of certificates is not
    // looked at either.
    built = built && set(handle, CURLOPT_CAINFO, state_->trust->c_str()) &&
            set(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (state_->connect_to)
    built = built && set(handle, CURLOPT_CONNECT_TO, state_->connect_to.get());
  if (settings.user_agent) {
    built = built && set(handle, CURLOPT_USERAGENT, settings.user_agent->c_str());
  }
  // Without this libcurl would wait for a body that the answer to a HEAD request does not have.
  if (request.method == Method::Head) built = built && set(handle, CURLOPT_NOBODY, 1L);
  if (request.method == Method::Post) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so the
    // request must stay alive and unchanged until send returns.
    built = built && set(handle, CURLOPT_POST, 1L) &&
            set(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                static_cast<curl_off_t>(request.body.size())) &&
            set(handle, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (!built)
    return failure(Failure::Kind::NoResponse, "The HTTP request could not be prepared");

  CURLM* multi = state_->multi.get();
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
    return failure(Failure::Kind::NoResponse, "The HTTP request could not be started");
  }
  // Leaves the multi handle whatever happens below; an unfinished transfer's
  // connection is closed then.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    // Declared after `easy`, so it runs first: the handle has to leave the multi handle before it
    // is cleaned up.
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, handle};

  const Clock::time_point started = Clock::now();
  // Restarts the idle clock, so that the time spent on preparing the request does not count.
  exchange.last_activity = started;
  std::optional<Failure> stopped;
  while (true) {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
      stopped =
          Failure{exchange.final ? Failure::Kind::Interrupted : Failure::Kind::NoResponse,
                  Error(sentence(curl_multi_strerror(code)))};
      break;
    }
    // Checked before the stop request and the limits, so a transfer that has just finished is not
    // reported as stopped or late.
    if (running == 0 || exchange.refusal) break;
    const Clock::time_point now = Clock::now();
    const Failure::Kind late =
        exchange.final ? Failure::Kind::Interrupted : Failure::Kind::NoResponse;
    if (receiver.stop && receiver.stop()) {
      stopped = Failure{Failure::Kind::Stopped, Error("The request was stopped")};
      break;
    }
    // The wait is the shortest of the poll interval and what is left of each limit: with an idle
    // limit of 30 s and 29.95 s of silence it is 50 ms. Rounding up keeps a rest below 1 ms from
    // becoming a wait of 0, which would make the loop spin.
    auto wait = poll_interval;
    if (settings.idle) {
      const auto silent = now - exchange.last_activity;
      if (silent >= *settings.idle) {
        stopped =
            Failure{late, Error(fmt::format("The server sent nothing for {} seconds",
                                            seconds(*settings.idle)))};
        break;
      }
      wait = std::min(
          wait, std::chrono::ceil<std::chrono::milliseconds>(*settings.idle - silent));
    }
    if (settings.total) {
      const auto spent = now - started;
      if (spent >= *settings.total) {
        stopped =
            Failure{late, Error(fmt::format("The request took longer than {} seconds",
                                            seconds(*settings.total)))};
        break;
      }
      wait = std::min(
          wait, std::chrono::ceil<std::chrono::milliseconds>(*settings.total - spent));
    }
    (void)curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  if (stopped) return std::unexpected(std::move(*stopped));

  CURLcode result = CURLE_OK;
  int left = 0;
  // The result stays CURLE_OK if the loop ended on a refusal before libcurl reported the transfer
  // as done; the refusal is returned before the result is looked at.
  while (CURLMsg* done = curl_multi_info_read(multi, &left)) {
    if (done->msg == CURLMSG_DONE && done->easy_handle == handle)
      result = done->data.result;
  }
  // These come before the result code, because libcurl would describe both only as a callback that
  // aborted the transfer.
  if (exchange.blocked) {
    return std::unexpected(
        Failure{Failure::Kind::NoResponse, std::move(*exchange.blocked)});
  }
  if (exchange.refusal) {
    return std::unexpected(Failure{Failure::Kind::Refused, std::move(*exchange.refusal)});
  }
  if (result != CURLE_OK) {
    std::string text =
        sentence(message[0] != '\0' ? std::string(message.data())
                                    : std::string(curl_easy_strerror(result)));
    if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      text = "Only HTTPS addresses are allowed, for redirects too";
    }
    // The connection ended before the announced length had arrived, say 60 of 100 bytes. This has
    // a kind of its own, apart from other failures after the head.
    if (result == CURLE_PARTIAL_FILE) {
      return failure(Failure::Kind::EndedEarly, std::move(text));
    }
    return failure(
        exchange.final ? Failure::Kind::Interrupted : Failure::Kind::NoResponse,
        std::move(text));
  }
  // A response without a body whose head was not taken for the final one
  // (a redirect the library did not follow after all).
  if (!exchange.give_head()) {
    // give_head fails only when the receiver refuses, so `refusal` is set here.
    return std::unexpected(Failure{Failure::Kind::Refused, std::move(*exchange.refusal)});
  }
  return std::move(*exchange.final);
}

}  // namespace http
