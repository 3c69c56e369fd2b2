#include "platform/page_messages.h"

#include <limits>

namespace platform {
namespace {

Result<std::uint64_t> read_id(const Json& message) {
  const auto found = message.find("id");
  if (found == message.end() || !found->is_number_unsigned()) {
    return fail("The page's message has no number");
  }
  return found->get<std::uint64_t>();
}

Result<std::string> read_name(const Json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) {
    return fail(std::string("The page's message has no ") + key);
  }
  return found->get<std::string>();
}

Result<Bytes> read_bytes(const Json& value) {
  if (!value.is_array()) return fail("The page's raw payload is not a list of bytes");
  Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& byte : value) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return fail("The page's raw payload is not a list of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

Result<PageRequest> read_page_request(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return fail("The page's message is not a JSON object");
  }
  PageRequest request;
  const std::string kind = TRY(read_name(message, "kind"));
  request.id = TRY(read_id(message));
  if (kind == "invoke") {
    request.kind = PageRequestKind::Invoke;
    request.name = TRY(read_name(message, "cmd"));
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
      request.payload = TRY(read_bytes(*bytes));
    } else if (const auto args = message.find("args"); args != message.end()) {
      request.payload = std::move(*args);
    } else {
      request.payload = Json::object();
    }
    return request;
  }
  if (kind == "listen" || kind == "unlisten" || kind == "emit") {
    request.kind = kind == "listen"     ? PageRequestKind::Listen
                   : kind == "unlisten" ? PageRequestKind::Unlisten
                                        : PageRequestKind::Emit;
    request.name = TRY(read_name(message, "event"));
    if (const auto target = message.find("target");
        target != message.end() && target->is_string()) {
      request.target = target->get<std::string>();
    }
    if (const auto payload = message.find("payload"); payload != message.end()) {
      request.payload = std::move(*payload);
    } else {
      request.payload = Json(nullptr);
    }
    return request;
  }
  return fail("The page's message is of an unknown kind");
}

Json reply_message(std::uint64_t id, Reply reply) {
  Json message = {{"kind", "reply"}, {"id", id}, {"ok", reply.ok}};
  message[reply.ok ? "value" : "error"] = std::move(reply.value);
  return message;
}

Json event_message(std::string_view event, const std::optional<std::string>& target,
                   const Json& payload) {
  Json message = {{"kind", "event"}, {"event", event}};
  message["target"] = target ? Json(*target) : Json(nullptr);
  message["payload"] = payload;
  return message;
}

Json channel_message(std::uint64_t channel, const Json& message) {
  return {{"kind", "channel"}, {"channel", channel}, {"message", message}};
}

std::string message_text(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace platform
