/*
 * Turns replies and channel messages into bridge messages and queues them on the page's link. A
 * Resolver's delivery function doubles as its state: holding one means the call is unanswered, and
 * every answer passes through the Reply overload, which empties it. A Channel is parsed from page
 * text and keeps the number that send() puts in each message.
 */
#include "platform/ipc.h"

#include <fmt/format.h>

#include <charconv>

#include "platform/page_messages.h"

namespace platform {

Resolver::Resolver(std::shared_ptr<PageLink> link, std::uint64_t id)
    : deliver_([link = std::move(link), id](Reply reply) {
        // With a null link the reply is dropped, yet the resolver still counts as answered.
        if (link) link->send(reply_message(id, std::move(reply)));
      }) {}

Resolver::Resolver(std::function<void(Reply)> deliver) : deliver_(std::move(deliver)) {}

Resolver::Resolver(Resolver&& other) noexcept : deliver_(std::move(other.deliver_)) {
  // A moved-from std::function may still hold its target; without this reset the source could
  // answer the same call on destruction.
  other.deliver_ = nullptr;
}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    // The call held so far is answered before its delivery function is overwritten.
    if (pending()) reject(std::string(unanswered_sentence));
    deliver_ = std::move(other.deliver_);
    other.deliver_ = nullptr;
  }
  return *this;
}

Resolver::~Resolver() {
  if (pending()) reject(std::string(unanswered_sentence));
}

void Resolver::answer(Result<Json> result) {
  if (result) {
    answer(Reply::success(std::move(*result)));
  } else {
    answer(Reply::failure(result.error().text()));
  }
}

void Resolver::answer(Reply reply) {
  // Taken out first, so that a second answer from the delivery itself finds
  // the resolver already answered.
  auto deliver = std::move(deliver_);
  deliver_ = nullptr;
  if (deliver) deliver(std::move(reply));
}

Result<Channel> Channel::from_json(std::shared_ptr<PageLink> link, const Json& value) {
  auto refuse = [&] {
    return fail(fmt::format("the value {} does not name a channel", message_text(value)));
  };
  if (!value.is_string()) return refuse();
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(prefix)) return refuse();
  const std::string_view digits = std::string_view(text).substr(prefix.size());
  std::uint64_t id = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // "orvane-channel:7" gives 7; no digits, "-1", "7x" (parsing stops at x) and
  // 18446744073709551616 (out of range) are refused.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return refuse();
  }
  if (!link) return refuse();
  return Channel(std::move(link), id);
}

Channel::Channel(std::function<void(Json)> deliver) : deliver_(std::move(deliver)) {}

void Channel::send(Json message) const {
  // A channel built from an empty function has no link either, so its messages are dropped.
  if (deliver_) {
    deliver_(std::move(message));
  } else if (link_) {
    link_->send(channel_message(id_, message));
  }
}

Result<Channel> Call::channel(const Json& value) const {
  return Channel::from_json(page, value);
}

std::string command_not_found(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

}  // namespace platform
