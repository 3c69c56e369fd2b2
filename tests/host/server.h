// The test host's server on 127.0.0.1: the interface's stored files under
// their paths (HTML pages with the host's policy, policy.h), one WebSocket
// per page at /ipc?window=<label> carrying the bridge protocol to the
// HostPlatform, and the control interface for tests under /control/.
//
// Control interface (JSON bodies and answers; a failure answers a 4xx
// status with {"error": sentence}):
//   GET  /control/state                   everything below in one object
//   GET  /control/windows                 the open windows, each with "url"
//   POST /control/windows                 {label, page?, title?, width?, height?}:
//                                         opens a window the program did not open
//   POST /control/windows/<label>/close   a close request, as the close button
//   POST /control/windows/<label>/event   a window event (host_platform.h form)
//   POST /control/emit                    {event, payload?, target?}: an event
//                                         sent as the program sends it
//   POST /control/dialogs                 [answer...]: queued for the next file
//                                         dialogs; an answer is a list of paths
//                                         ([] cancels) or {"error": sentence}
//   PUT  /control/monitors                [monitor...] (host_platform.h form)
//   GET  /control/log                     the call log (call_log.h)
//   POST /control/modules                 a module (seed.h form): written into
//                                         the modules folder; answers {path}
//   POST /control/quit                    stops the host
//
// Threads: made, used and destroyed on the platform's window thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "error/error.h"
#include "host_platform.h"
#include "json/json.h"

namespace test_host {

struct ServerOptions {
  std::uint16_t port = 0;              // 0: a free port chosen by the system
  std::filesystem::path modules_root;  // where POST /control/modules writes
  std::function<void()> quit;          // POST /control/quit
  Json info = Json::object();          // shown under "host" in /control/state
};

class Server {
 public:
  // Listens on 127.0.0.1 and serves `platform`, which must outlive the
  // server. Fails with one sentence when the port cannot be had.
  [[nodiscard]] static Result<std::unique_ptr<Server>> start(HostPlatform& platform,
                                                             ServerOptions options);
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  struct Impl;  // server.cpp

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_host
