/*
 * Turns bridge traffic, program events and window events into JSON entries, kept in three lists
 * under one mutex. request() appends an entry and, when the message has a number, remembers the
 * entry's index in waiting_; reply() uses that index to fill in the answer later. Nothing is taken
 * out of the lists, so a remembered index stays right. Entries are built before the lock is taken,
 * which keeps the locked part down to the list and map updates.
 */
#include "call_log.h"

#include <cmath>

namespace test_host {
namespace {

std::string_view kind_name(platform::PageRequestKind kind) {
  switch (kind) {
    case platform::PageRequestKind::Invoke:
      return "invoke";
    case platform::PageRequestKind::Listen:
      return "listen";
    case platform::PageRequestKind::Unlisten:
      return "unlisten";
    case platform::PageRequestKind::Emit:
      return "emit";
  }
  return "invoke";
}

Json payload_json(const platform::Payload& payload) {
  if (const auto* bytes = std::get_if<platform::Bytes>(&payload)) {
    // Wrapped in an object, so that raw bytes are told apart from a plain JSON payload.
    return Json{{"bytes", *bytes}};
  }
  return std::get<Json>(payload);
}

}  // namespace

double CallLog::now_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  // Rounds to whole microseconds: 12.3456789 ms becomes 12345.6789, then 12346, then 12.346.
  return std::round(ms * 1000.0) / 1000.0;
}

void CallLog::request(
    std::uint64_t page, std::string_view window,
    const std::expected<platform::PageRequest, platform::UnreadMessage>& request) {
  Json entry = {{"window", window}, {"page", page}};
  if (!request) {
    entry["kind"] = "invalid";
    entry["error"] = request.error().error.text();
    entry["at_ms"] = now_ms();
    const std::optional<std::uint64_t> id = request.error().id;
    if (id) {
      entry["id"] = *id;
      // Null marks a call still waiting. An invalid message without a number gets neither key, as
      // no reply could be matched to it.
      entry["answer"] = nullptr;
      entry["answered_ms"] = nullptr;
    }
    std::scoped_lock lock(mutex_);
    if (id) waiting_[{page, *id}] = calls_.size();
    calls_.push_back(std::move(entry));
    return;
  }
  entry["kind"] = kind_name(request->kind);
  entry["id"] = request->id;
  if (request->kind == platform::PageRequestKind::Invoke) {
    entry["command"] = request->name;
    entry["args"] = payload_json(request->payload);
  } else {
    entry["event"] = request->name;
    if (request->kind == platform::PageRequestKind::Listen) {
      entry["target"] = request->target ? Json(*request->target) : Json(nullptr);
    }
    if (request->kind == platform::PageRequestKind::Emit) {
      entry["payload"] = payload_json(request->payload);
    }
  }
  entry["at_ms"] = now_ms();
  entry["answer"] = nullptr;
  entry["answered_ms"] = nullptr;
  std::scoped_lock lock(mutex_);
  // The size before push_back is the index the entry is about to get, so this line must come
  // first. A number used again on the same connection now points at the newer call.
  waiting_[{page, request->id}] = calls_.size();
  calls_.push_back(std::move(entry));
}

void CallLog::reply(std::uint64_t page, const Json& message) {
  const auto id = message.find("id");
  const auto ok = message.find("ok");
  if (id == message.end() || !id->is_number_unsigned() || ok == message.end() ||
      !ok->is_boolean()) {
    return;
  }
  const bool success = ok->get<bool>();
  Json answer = {{"ok", success}};
  const char* key = success ? "value" : "error";
  // A reply that leaves the member out is logged with null in its place.
  answer[key] = message.value(key, Json());
  const double at = now_ms();
  std::scoped_lock lock(mutex_);
  const auto found = waiting_.find({page, id->get<std::uint64_t>()});
  if (found == waiting_.end()) return;
  Json& entry = calls_[found->second];
  entry["answer"] = std::move(answer);
  entry["answered_ms"] = at;
  // Forgetting the call makes a second reply to the same number a no-op.
  waiting_.erase(found);
}

void CallLog::event(std::string_view event, const std::optional<std::string>& target,
                    const Json& payload, const std::vector<std::string>& reached) {
  Json entry = {{"event", event},
                {"target", target ? Json(*target) : Json(nullptr)},
                {"payload", payload},
                {"reached", reached},
                {"at_ms", now_ms()}};
  std::scoped_lock lock(mutex_);
  events_.push_back(std::move(entry));
}

void CallLog::window_event(std::string_view window, Json event) {
  event["window"] = window;
  event["at_ms"] = now_ms();
  std::scoped_lock lock(mutex_);
  window_events_.push_back(std::move(event));
}

Json CallLog::to_json() const {
  std::scoped_lock lock(mutex_);
  return {{"calls", calls_}, {"events", events_}, {"window_events", window_events_}};
}

}  // namespace test_host
