/*
 * Turns a page's text into a PageRequest or an UnreadMessage, and builds the JSON that goes back.
 * Reading runs in stages: repair surrogates, parse strictly, require an object, take the number,
 * then read the members its kind needs. Once the number is known, later failures carry it so the
 * page can be answered. When the strict parser itself refuses, a second pass over the same text
 * looks for the number alone.
 */
#include "platform/page_messages.h"

#include <limits>

#include "json/strict.h"

namespace platform {
namespace {

// Finds the member "id" of the outermost object while the parser walks a
// message the strict reader refused (too deep, say); builds nothing, so
// any depth costs only time. An id given twice counts as none.
class IdFinder final : public nlohmann::json_sax<Json> {
 public:
  // With {"id":1,"id":2} count_ ends at 2 and the answer is none. With {"id":"x"} it is 1, but id_
  // was never set, so the answer is none as well.
  std::optional<std::uint64_t> id() const { return count_ == 1 ? id_ : std::nullopt; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  // The parser reports negative whole numbers here and the others to number_unsigned, so an id of
  // -1 is never recorded.
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t number) override {
    // Depth 1 is directly inside the outermost bracket. In {"args":{"id":7},"id":2} the 7 arrives
    // at depth 2 and is passed over, and the 2 is taken.
    if (depth_ == 1 && at_id_) id_ = number;
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    at_id_ = depth_ == 1 && name == "id";
    if (at_id_) ++count_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception&) override {
    count_ = 0;  // not JSON: nothing in it counts
    return false;
  }

 private:
  bool value() {
    if (depth_ == 1) at_id_ = false;
    return true;
  }
  bool open() {
    if (depth_ == 1) at_id_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool at_id_ = false;  // the value now read is the outermost object's "id"
  int count_ = 0;       // times the outermost object named "id"
  std::optional<std::uint64_t> id_;
};

// The page's number for a message the strict reader refused, when it is
// JSON at all and has one.
std::optional<std::uint64_t> unread_id(std::string_view text) {
  IdFinder finder;
  try {
    // Strict here means the whole text must be consumed, so anything but whitespace after the
    // object makes the parse fail and the number is dropped.
    if (!Json::sax_parse(text.begin(), text.end(), &finder, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return finder.id();
}

Result<std::uint64_t> read_id(const Json& message) {
  const auto found = message.find("id");
  // A number that is negative or has a fraction, or an id that is text, gets the same sentence as
  // a missing one.
  if (found == message.end() || !found->is_number_unsigned()) {
    return fail("The page's message has no number");
  }
  return found->get<std::uint64_t>();
}

Result<std::string> read_name(const Json& message, const char* key) {
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) {
    // The key ends the sentence, as in "has no cmd", also when the member is there but is not
    // text.
    return fail(std::string("The page's message has no ") + key);
  }
  return found->get<std::string>();
}

Result<Bytes> read_bytes(const Json& value) {
  if (!value.is_array()) return fail("The page's raw payload is not a list of bytes");
  Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& byte : value) {
    // The type is checked first, so get runs only on an unsigned number. 256 passes that check and
    // fails the range, which keeps the cast below from losing bits.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return fail("The page's raw payload is not a list of bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

namespace {

// Takes the message as non-const because args and payload are moved out of it; the caller must not
// read them from it afterwards.
Result<PageRequest> read_request(Json& message, std::uint64_t id) {
  PageRequest request;
  request.id = id;
  const std::string kind = TRY(read_name(message, "kind"));
  if (kind == "invoke") {
    request.kind = PageRequestKind::Invoke;
    request.name = TRY(read_name(message, "cmd"));
    // Bytes take precedence: args beside them are ignored. With neither, the command gets an empty
    // object, not null.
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
    // A target that is null or not text is left unset and does not fail the request.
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

}  // namespace

std::expected<PageRequest, UnreadMessage> read_page_request(std::string_view text) {
  // Must outlive every use of `text`, which becomes a view into it when something was replaced.
  const std::optional<std::string> repaired = json::replace_lone_surrogates(text);
  if (repaired) text = *repaired;
  auto parsed = json::parse_strict(text);
  if (!parsed) {
    return std::unexpected(UnreadMessage{
        unread_id(text),
        std::move(parsed).error().context("The page's message could not be read")});
  }
  Json& message = *parsed;
  if (!message.is_object()) {
    return std::unexpected(
        UnreadMessage{std::nullopt, Error("The page's message is not a JSON object")});
  }
  const auto id = read_id(message);
  // Without a number there is nothing to address an answer to, so the id is read before anything
  // else in the object.
  if (!id) return std::unexpected(UnreadMessage{std::nullopt, id.error()});
  auto request = read_request(message, *id);
  if (!request) return std::unexpected(UnreadMessage{*id, std::move(request).error()});
  return std::move(*request);
}

Json reply_message(std::uint64_t id, Reply reply) {
  Json message = {{"kind", "reply"}, {"id", id}, {"ok", reply.ok}};
  // The value goes under one key only: "value" when ok is true, "error" when it is false.
  message[reply.ok ? "value" : "error"] = std::move(reply.value);
  return message;
}

Json event_message(std::string_view event, const std::optional<std::string>& target,
                   const Json& payload) {
  Json message = {{"kind", "event"}, {"event", event}};
  // Null is written out when there is no target, so the member is present in either case.
  message["target"] = target ? Json(*target) : Json(nullptr);
  message["payload"] = payload;
  return message;
}

Json channel_message(std::uint64_t channel, const Json& message) {
  // A braced list whose items are all pairs starting with text becomes a JSON object, not an
  // array.
  return {{"kind", "channel"}, {"channel", channel}, {"message", message}};
}

std::string message_text(const Json& message) {
  // -1 gives compact text on one line, and false leaves non-ASCII characters as UTF-8 without
  // escaping them.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace platform
