/*
 * Answers HTTP and WebSocket requests on one loopback port for a HostPlatform, with libsoup as the
 * server. Server::start builds the Impl, learns the port, derives the origin and policy from it,
 * and registers handlers that hold a bare pointer to that Impl. Each route checks the request's
 * Host and Origin first, then serves a stored file, runs a control or admits a WebSocket. An
 * admitted socket becomes a PageConnection, which passes text messages to the platform until the
 * socket closes or the Impl is destroyed. The JSON controls share one answering path that turns a
 * failed Result into a status and a sentence.
 */
#include "server.h"

#include <fmt/format.h>
#include <glib.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <set>
#include <vector>

#include "context/interface_files.h"
#include "json/reading.h"
#include "json/strict.h"
#include "policy.h"
#include "seed.h"

namespace test_host {
namespace {

// Bridge messages may carry whole documents (settings, notes, raw bytes);
// the desktop bridge has no limit of its own, so this one is generous.
constexpr guint64 max_message_bytes = 256ull * 1024 * 1024;

// Close code of a connection refused after the handshake (the window went
// away in between): 4000 and up are the application's own.
constexpr gushort close_refused = 4404;

// Replaces rather than appends, so setting a name twice leaves one header with the later value.
void set_text_header(SoupServerMessage* message, const char* name,
                     const std::string& value) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), name,
                               value.c_str());
}

// The body is copied into the message, so callers may pass views of strings that die when they
// return. The type goes through a std::string because a string_view need not end in a zero byte,
// which the C function requires.
void respond(SoupServerMessage* message, guint status, std::string_view type,
             std::string_view body) {
  soup_server_message_set_status(message, status, nullptr);
  const std::string content_type(type);
  soup_server_message_set_response(message, content_type.c_str(), SOUP_MEMORY_COPY,
                                   body.data(), body.size());
  set_text_header(message, "Cache-Control", "no-store");
  set_text_header(message, "X-Content-Type-Options", "nosniff");
}

// The output is compact UTF-8. The replace handler turns invalid UTF-8 bytes into the replacement
// character; with the default handler dump would throw, here inside a callback called from C.
void respond_json(SoupServerMessage* message, guint status, const Json& value) {
  respond(message, status, "application/json",
          value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void respond_error(SoupServerMessage* message, guint status, std::string_view sentence) {
  respond_json(message, status, Json{{"error", sentence}});
}

// A view of text the message owns: valid only as long as the message.
std::string_view method_of(SoupServerMessage* message) {
  return soup_server_message_get_method(message);
}

// Keeps a missing header (nullopt) apart from one that is present but empty. It yields a single
// value, so whoever must rule out repeats asks header_count first.
std::optional<std::string> request_header(SoupServerMessage* message, const char* name) {
  const char* value = soup_message_headers_get_one(
      soup_server_message_get_request_headers(message), name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// How many times the request carries the header `name` (names compare
// ignoring ASCII case).
int header_count(SoupServerMessage* message, const char* name) {
  // The callback is a plain C function pointer and cannot capture, so the name and the running
  // count travel through the data pointer.
  struct Count {
    const char* name;
    int found = 0;
  } count{name};
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* header, const char*, gpointer data) {
        auto* counting = static_cast<Count*>(data);
        if (g_ascii_strcasecmp(header, counting->name) == 0) ++counting->found;
      },
      &count);
  return count.found;
}

// Decodes percent escapes, "a%20b" to "a b". A malformed escape or an encoded zero byte gives
// nullopt, so the C string copied here is never cut short. The GLib string is freed after the
// copy.
std::optional<std::string> unescape(std::string_view text) {
  char* plain = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  if (!plain) return std::nullopt;
  std::string answer(plain);
  g_free(plain);
  return answer;
}

// An empty body reads as {} rather than as a syntax error, so a control that needs a field
// complains about that field: an empty POST to /control/windows answers "A window needs a label".
Result<Json> request_json(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Copies the bytes before the reference is dropped. The data pointer may be null for an empty
  // body, and a std::string must not be built from null.
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  if (text.empty()) return Json::object();
  return TRY_CONTEXT(json::parse_strict(text), "The request is not JSON");
}

// The value of `key` in a query text ("window=main&x=1"), decoded.
std::optional<std::string> query_value(const char* query, const char* key) {
  if (!query) return std::nullopt;
  GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return std::nullopt;
  // The table owns its strings, so the value is copied out before the table is released. A key
  // that is absent leaves nullopt, while "window=" gives an empty string.
  std::optional<std::string> answer;
  if (const auto* value = static_cast<const char*>(g_hash_table_lookup(params, key))) {
    answer = value;
  }
  g_hash_table_unref(params);
  return answer;
}

// One page's WebSocket as the platform sees it.
class SoupPageSocket final : public PageSocket {
 public:
  // Takes a reference of its own, apart from the one PageConnection holds, so the platform may
  // keep this object after the PageConnection is deleted.
  explicit SoupPageSocket(SoupWebsocketConnection* connection)
      : connection_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))) {}
  ~SoupPageSocket() override { g_object_unref(connection_); }

  void send_text(const std::string& text) override {
    // Text for a socket that is closing or closed is dropped without a word; callers get no sign
    // of it.
    if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_text(connection_, text.c_str());
    }
  }

  void close(std::uint16_t code, const std::string& reason) override {
    // Closing twice is harmless: once the state has left OPEN, a second call does nothing.
    if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection_, code, reason.c_str());
    }
  }

 private:
  SoupWebsocketConnection* connection_;
};

}  // namespace

// One open WebSocket: the link the platform gave its page. Lives until the
// connection closes or the server goes.
struct PageConnection {
  // Not owned. The Impl deletes its remaining pages in its destructor, so this pointer outlives no
  // Impl.
  Server::Impl* server = nullptr;
  SoupWebsocketConnection* connection = nullptr;  // owned reference
  std::shared_ptr<platform::PageLink> link;
};

struct Server::Impl {
  Impl(HostPlatform& platform, ServerOptions options)
      : platform(platform), options(std::move(options)) {}
  ~Impl();

  // Answers the message itself when it returns false; the caller then just returns.
  bool ours(SoupServerMessage* message);
  void serve_file(SoupServerMessage* message, const char* path);
  void check_socket(SoupServerMessage* message, GHashTable* query);
  void open_socket(SoupServerMessage* message, SoupWebsocketConnection* connection);
  void closed(PageConnection* page);
  void control(SoupServerMessage* message, std::string_view path);
  Json windows() const;

  HostPlatform& platform;
  ServerOptions options;
  SoupServer* server = nullptr;
  // Zero until start has begun to listen. The origin and the policy are built from it, so they are
  // empty until then too.
  std::uint16_t port = 0;
  std::string origin;
  std::string policy;
  // Owns its elements. An entry leaves in closed, which also deletes it, or in the destructor.
  std::set<PageConnection*> connections;
};

namespace {

void on_socket_message(SoupWebsocketConnection*, gint type, GBytes* bytes,
                       gpointer data) {
  auto* page = static_cast<PageConnection*>(data);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) {
    std::fprintf(stderr, "Ignored a binary message from window %s\n",
                 page->link->label().c_str());
    return;
  }
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The handler may close this very connection; keep the link alive.
  const std::shared_ptr<platform::PageLink> link = page->link;
  // The view points into the message's bytes and is good only during this call. If the platform
  // closes the connection here, closed may already have deleted the page, so nothing may read it
  // afterwards.
  page->server->platform.receive(link, std::string_view(text ? text : "", size));
}

void on_socket_closed(SoupWebsocketConnection*, gpointer data) {
  auto* page = static_cast<PageConnection*>(data);
  // Deletes the page; it must stay the last use of the pointer.
  page->server->closed(page);
}

}  // namespace

Server::Impl::~Impl() {
  for (PageConnection* page : connections) {
    // Comes before the close: a "closed" signal reaching on_socket_closed would erase from the set
    // this loop walks and delete the page a second time.
    g_signal_handlers_disconnect_by_data(page->connection, page);
    if (soup_websocket_connection_get_state(page->connection) ==
        SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(page->connection, 1001, "The test host stopped");
    }
    platform.disconnect(page->link);
    g_object_unref(page->connection);
    delete page;
  }
  connections.clear();
  // Also runs when start fails to listen, with no connections yet. The handlers hold a bare
  // pointer to this Impl, so the server is disconnected before the Impl's fields go.
  if (server) {
    soup_server_disconnect(server);
    g_object_unref(server);
  }
}

bool Server::Impl::ours(SoupServerMessage* message) {
  // Only requests addressed to this host by its address, and none made by
  // a page of another origin, are served: a web page elsewhere in the
  // tester's browser cannot drive the host, not even through a name that
  // resolves to the loopback address.
  const std::string address = origin.substr(std::string_view("http://").size());
  // Of two, one header would be checked and the other could be the one
  // another layer believes.
  if (header_count(message, "Host") > 1 || header_count(message, "Origin") > 1) {
    respond_error(message, SOUP_STATUS_BAD_REQUEST,
                  "Repeated Host and Origin headers are refused");
    return false;
  }
  if (request_header(message, "Host") != address) {
    respond_error(message, SOUP_STATUS_FORBIDDEN,
                  "Requests must be addressed to " + address);
    return false;
  }
  // A missing Origin is accepted, since plain clients and ordinary page loads send none. One that
  // is present must equal the origin in full, scheme and port included.
  if (const auto from = request_header(message, "Origin"); from && *from != origin) {
    respond_error(message, SOUP_STATUS_FORBIDDEN,
                  "Requests from other origins are refused");
    return false;
  }
  return true;
}

void Server::Impl::serve_file(SoupServerMessage* message, const char* raw_path) {
  if (!ours(message)) return;
  const std::string_view method = method_of(message);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8",
            "Only GET and HEAD are served");
    return;
  }
  const std::optional<std::string> path = unescape(raw_path ? raw_path : "");
  std::optional<std::string> file;
  // The lookup wants a path with a leading slash; anything else, or a path that does not decode,
  // ends as the same 404 as an unknown file.
  if (path && path->starts_with('/')) file = context::get(*path);
  if (!file) {
    respond(message, SOUP_STATUS_NOT_FOUND, "text/plain; charset=utf-8", "Not found");
    return;
  }
  const std::string_view type = context::content_type(*path);
  // A prefix test, so a type with parameters such as "text/html; charset=utf-8" counts as HTML
  // too. Other types go out as stored, without a policy.
  if (!type.starts_with("text/html")) {
    respond(message, SOUP_STATUS_OK, type, *file);
    return;
  }
  // Moves the file's text away, so only the page may be used from here on. A page that cannot take
  // the policy is answered with 500 rather than served without it.
  auto page = with_policy(std::move(*file), policy);
  if (!page) {
    respond(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
            page.error().text());
    return;
  }
  respond(message, SOUP_STATUS_OK, type, *page);
  // The header carries the very string that was given to with_policy, so the two cannot differ.
  set_text_header(message, "Content-Security-Policy", policy);
}

void Server::Impl::check_socket(SoupServerMessage* message, GHashTable* query) {
  // Runs before the WebSocket handshake; a status set here refuses it.
  if (!ours(message)) return;
  const char* label =
      query ? static_cast<const char*>(g_hash_table_lookup(query, "window")) : nullptr;
  if (!label || !*label) {
    respond_error(message, SOUP_STATUS_BAD_REQUEST, "The page did not name its window");
  } else if (platform.exit_status()) {
    respond_error(message, SOUP_STATUS_GONE, "The program has exited");
  } else if (!platform.has_window(label)) {
    respond_error(message, SOUP_STATUS_NOT_FOUND, platform::window_not_found(label));
  }
}

void Server::Impl::open_socket(SoupServerMessage* message,
                               SoupWebsocketConnection* connection) {
  GUri* uri = soup_server_message_get_uri(message);
  // The WebSocket callback gets no parsed query, so the label is read again from the request's
  // URI.
  const std::string label = query_value(g_uri_get_query(uri), "window").value_or("");
  // Set before the first message can arrive, because libsoup's own default limit for incoming
  // payloads is much smaller.
  soup_websocket_connection_set_max_incoming_payload_size(connection, max_message_bytes);
  // The platform is asked again although check_socket has passed, as the window may have gone
  // during the handshake. A refusal closes the socket with the error's sentence, and no
  // PageConnection is made.
  auto linked = platform.connect(label, std::make_shared<SoupPageSocket>(connection));
  if (!linked) {
    soup_websocket_connection_close(connection, close_refused,
                                    linked.error().text().c_str());
    return;
  }
  // Takes a second reference: libsoup does not keep the connection alive for the application once
  // this callback returns.
  auto* page = new PageConnection{
      this, SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)), std::move(*linked)};
  connections.insert(page);
  // Both handlers get the page as their data, which is what lets a single disconnect by data
  // remove the two together.
  g_signal_connect(connection, "message", G_CALLBACK(on_socket_message), page);
  g_signal_connect(connection, "closed", G_CALLBACK(on_socket_closed), page);
}

// The page must come from connections. Signals are cut and the link is disconnected while the page
// is still whole; the reference and the page go last.
void Server::Impl::closed(PageConnection* page) {
  g_signal_handlers_disconnect_by_data(page->connection, page);
  platform.disconnect(page->link);
  connections.erase(page);
  g_object_unref(page->connection);
  delete page;
}

Json Server::Impl::windows() const {
  Json list = platform.windows_json();
  for (Json& window : list) {
    std::string page = window.at("page").get<std::string>();
    if (!page.starts_with('/')) page.insert(page.begin(), '/');
    window["url"] = origin + page;
  }
  return list;
}

namespace {

// Splits "/a/b/c" into its decoded segments; none when a segment does not
// decode.
std::optional<std::vector<std::string>> segments(std::string_view path) {
  std::vector<std::string> answer;
  std::size_t start = 0;
  while (start < path.size()) {
    // Runs of slashes and a trailing slash produce no empty segments: "/control//windows/" gives
    // "control" and "windows". An empty window label therefore cannot be expressed in a path.
    if (path[start] == '/') {
      ++start;
      continue;
    }
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = unescape(path.substr(start, end - start));
    if (!segment) return std::nullopt;
    answer.push_back(std::move(*segment));
    start = end;
  }
  return answer;
}

// Two kinds of failure meet here. {"error": "Disk full"} is read successfully and gives an answer
// that itself holds a failure; a value of the wrong form fails the reading, and the request with
// it.
Result<DialogAnswer> dialog_answer(const Json& value) {
  if (value.is_array()) {
    std::vector<std::filesystem::path> paths;
    for (const Json& path : value) paths.emplace_back(TRY(json::string(path)));
    return DialogAnswer(std::move(paths));
  }
  if (value.is_object() && value.contains("error")) {
    return DialogAnswer(fail(TRY(json::string(value.at("error")))));
  }
  return fail("A dialog answer is a list of paths or {\"error\": sentence}");
}

Result<platform::WindowOptions> window_options(const Json& value) {
  if (!value.is_object()) return fail("A window must be a JSON object");
  // Keys that are absent keep the defaults of WindowOptions, and unknown keys are ignored. A key
  // that is present must have the right type, otherwise the whole window is refused.
  platform::WindowOptions options;
  const auto label = value.find("label");
  if (label == value.end()) return fail("A window needs a label");
  options.label = TRY(json::string(*label));
  if (options.label.empty()) return fail("A window needs a label");
  if (const auto page = value.find("page"); page != value.end())
    options.page = TRY(json::string(*page));
  if (const auto title = value.find("title"); title != value.end())
    options.title = TRY(json::string(*title));
  if (const auto width = value.find("width"); width != value.end())
    options.inner_size.width = TRY(json::f64(*width));
  if (const auto height = value.find("height"); height != value.end())
    options.inner_size.height = TRY(json::f64(*height));
  if (const auto visible = value.find("visible"); visible != value.end())
    options.visible = TRY(json::boolean(*visible));
  return options;
}

}  // namespace

void Server::Impl::control(SoupServerMessage* message, std::string_view path) {
  if (!ours(message)) return;
  const std::string_view method = method_of(message);
  const auto parts_read = segments(path);
  if (!parts_read || parts_read->empty() || parts_read->front() != "control") {
    respond_error(message, SOUP_STATUS_NOT_FOUND, "No such control");
    return;
  }
  // What follows "control": "/control/windows/main/close" leaves "windows", "main", "close". A
  // bare "/control" leaves nothing, matches no branch below and ends at the final 404.
  const std::vector<std::string> parts(parts_read->begin() + 1, parts_read->end());
  const bool get = method == SOUP_METHOD_GET;
  const bool post = method == SOUP_METHOD_POST;
  const bool put = method == SOUP_METHOD_PUT;
  // Picks the status from the wording of the error: "Window main not found" becomes 404, any other
  // sentence 400. Changing how that sentence begins or ends changes the status tests see.
  auto done = [&](const Result<Json>& answer) {
    if (answer) {
      respond_json(message, SOUP_STATUS_OK, *answer);
    } else {
      const std::string sentence = answer.error().text();
      const bool missing =
          sentence.starts_with("Window ") && sentence.ends_with(" not found");
      respond_error(message, missing ? SOUP_STATUS_NOT_FOUND : SOUP_STATUS_BAD_REQUEST,
                    sentence);
    }
  };
  auto body = [&]() { return request_json(message); };

  if (parts.size() == 1 && parts[0] == "state" && get) {
    Json state = platform.desktop_json();
    state["windows"] = windows();
    state["host"] = options.info;
    state["origin"] = origin;
    return done(state);
  }
  if (parts.size() == 1 && parts[0] == "windows" && get) return done(windows());
  if (parts.size() == 1 && parts[0] == "log" && get)
    return done(platform.log().to_json());
  if (parts.size() == 1 && parts[0] == "windows" && post) {
    // TRY returns from the function around it. The lambda, called on the spot, gives it a Result
    // to return, which done then turns into the reply; control itself returns void.
    return done([&]() -> Result<Json> {
      // This local hides the Impl's own options within the lambda.
      const auto options = TRY(window_options(TRY(body())));
      TRY(platform.create_window(options));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 3 && parts[0] == "windows" && parts[2] == "close" && post) {
    return done([&]() -> Result<Json> {
      TRY(platform.request_close(parts[1]));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 3 && parts[0] == "windows" && parts[2] == "event" && post) {
    return done([&]() -> Result<Json> {
      const auto event = TRY(window_event_from_json(TRY(body())));
      TRY(platform.fire(parts[1], event));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 1 && parts[0] == "emit" && post) {
    return done([&]() -> Result<Json> {
      const Json request = TRY(body());
      if (!request.is_object() || !request.contains("event"))
        return fail("An event needs a name");
      const std::string event = TRY(json::string(request.at("event")));
      std::optional<std::string> target;
      // A missing target and a null one mean the same: the event is emitted without a target. A
      // missing payload is sent as null.
      if (const auto found = request.find("target");
          found != request.end() && !found->is_null()) {
        target = TRY(json::string(*found));
      }
      TRY(platform.emit(target, event, request.value("payload", Json())));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 1 && parts[0] == "dialogs" && post) {
    return done([&]() -> Result<Json> {
      const Json request = TRY(body());
      if (!request.is_array()) return fail("Dialog answers come as a list");
      // The whole list is read before anything is queued, so one bad entry refuses the request and
      // leaves the queue as it was.
      std::vector<DialogAnswer> answers;
      for (const Json& answer : request) answers.push_back(TRY(dialog_answer(answer)));
      for (auto& answer : answers) platform.queue_dialog_answer(std::move(answer));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 1 && parts[0] == "monitors" && put) {
    return done([&]() -> Result<Json> {
      const Json request = TRY(body());
      if (!request.is_array()) return fail("Monitors come as a list");
      // Likewise read in full first: the platform's monitors stay untouched if one entry is
      // malformed.
      std::vector<platform::Monitor> monitors;
      for (const Json& monitor : request)
        monitors.push_back(TRY(monitor_from_json(monitor)));
      platform.set_monitors(std::move(monitors));
      return Json(nullptr);
    }());
  }
  if (parts.size() == 1 && parts[0] == "modules" && post) {
    return done([&]() -> Result<Json> {
      const auto path = TRY(write_module(options.modules_root, TRY(body())));
      return Json{{"path", path.string()}};
    }());
  }
  if (parts.size() == 1 && parts[0] == "quit" && post) {
    // An unset function is skipped, since calling it would throw. The reply is written after the
    // call, so quit must return with this server still alive.
    if (options.quit) options.quit();
    return done(Json(nullptr));
  }
  // A known path with the wrong method lands here too, as 404: "No control GET /control/quit".
  respond_error(message, SOUP_STATUS_NOT_FOUND,
                fmt::format("No control {} {}", method, std::string(path)));
}

Result<std::unique_ptr<Server>> Server::start(HostPlatform& platform,
                                              ServerOptions options) {
  // On the heap, so its address stays the same when the pointer moves into the Server; the
  // handlers below rely on that.
  auto impl = std::make_unique<Impl>(platform, std::move(options));
  impl->server = soup_server_new("server-header", "orvane-test-host", nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(impl->server, impl->options.port,
                                SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    Error failure(fmt::format("Could not listen on 127.0.0.1: {}",
                              error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    return fail(std::move(failure));
  }
  // With options.port 0 the system chooses, so the real port is read back from the listening
  // address. The origin and policy can only be made after this.
  GSList* uris = soup_server_get_uris(impl->server);
  if (uris)
    impl->port =
        static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  impl->origin = fmt::format("http://127.0.0.1:{}", impl->port);
  impl->policy = host_policy(fmt::format("ws://127.0.0.1:{}", impl->port));

  Impl* self = impl.get();
  // A null path makes this the default handler, for requests that neither "/control" nor "/ipc"
  // takes.
  soup_server_add_handler(
      self->server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
         gpointer data) { static_cast<Impl*>(data)->serve_file(message, path); },
      self, nullptr);
  soup_server_add_handler(
      self->server, "/control",
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
         gpointer data) { static_cast<Impl*>(data)->control(message, path ? path : ""); },
      self, nullptr);
  // Shares its path with the WebSocket handler below: libsoup calls the plain one first and
  // attempts the handshake only if no status was set.
  soup_server_add_handler(
      self->server, "/ipc",
      [](SoupServer*, SoupServerMessage* message, const char*, GHashTable* query,
         gpointer data) { static_cast<Impl*>(data)->check_socket(message, query); },
      self, nullptr);
  // Only the host's own pages may open a socket: a page of any other origin
  // is refused at the handshake.
  soup_server_add_websocket_handler(
      self->server, "/ipc", self->origin.c_str(), nullptr,
      [](SoupServer*, SoupServerMessage* message, const char*,
         SoupWebsocketConnection* connection,
         gpointer data) { static_cast<Impl*>(data)->open_socket(message, connection); },
      self, nullptr);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->port; }
std::string Server::origin() const { return impl_->origin; }

}  // namespace test_host
