// The test host's record of what crossed between the pages and the program:
// every message a page sent (command calls, and the shell's listen, unlisten
// and emit) with the window it came from, its arguments and, once given,
// its answer; every event the program sent, with the windows whose pages it
// reached; and every window event the fake desktop delivered. Times are
// milliseconds since the log was made.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "platform/page_messages.h"

namespace test_host {

class CallLog {
 public:
  CallLog() : start_(std::chrono::steady_clock::now()) {}

  // A message from the page with connection number `page` in window
  // `window`: `request` is the message as read, or why it is not a bridge
  // message (with the page's number for it, when it has one: its answer is
  // logged then).
  void request(
      std::uint64_t page, std::string_view window,
      const std::expected<platform::PageRequest, platform::UnreadMessage>& request);

  // The program's reply `message` (a bridge reply) to the page's message
  // `id` on connection `page`. A reply to nothing logged is ignored.
  void reply(std::uint64_t page, const Json& message);

  // An event sent by the program: to the window `target` (none: to every
  // window), reaching the pages of `reached`.
  void event(std::string_view event, const std::optional<std::string>& target,
             const Json& payload, const std::vector<std::string>& reached);

  // A window event the desktop delivered to the program, in its JSON form.
  void window_event(std::string_view window, Json event);

  // Milliseconds since the log was made.
  double now_ms() const;

  // {"calls": [...], "events": [...], "window_events": [...]}, each list in
  // the order things happened. A call's "answer" is null until answered,
  // else {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  Json to_json() const;

 private:
  const std::chrono::steady_clock::time_point start_;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<Json> calls_;
  std::vector<Json> events_;
  std::vector<Json> window_events_;
  // (connection, the page's number for the message) -> index in calls_, for
  // messages still waiting for their reply.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> waiting_;
};

}  // namespace test_host
