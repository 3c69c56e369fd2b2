// What crosses between a window's page and the program: calls of named
// commands with their replies, channels for progress messages, and events.
//
// The seam for the command dispatcher is IpcHandler: the window platform hands
// it every call a page makes, on the window thread, as a Call holding the
// calling window's label, the command name, the payload and a Resolver. The
// handler either takes charge of the call (answers true) and then answers it
// exactly once through the Resolver, from any thread, at any later time; or
// it does not know the command (answers false) and leaves the Resolver
// untouched, and the platform answers "Command {name} not found".
//
// A page may also hand in channels as arguments. A channel travels in the
// payload as a JSON string naming it; Call::channel() turns such a value into
// a Channel on which the command sends messages, in order, to that page.
//
// Ordering: replies, channel messages and events are all delivered to pages
// through the window thread's one FIFO queue (MainQueue), in the order they
// were sent. A channel message sent before its call's reply arrives before it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.h"
#include "json/json.h"

namespace platform {

// One page shown in one window: the page load, not the window. A reload or a
// navigation makes a new link, and whatever is sent on an old one is dropped,
// so a late reply never reaches a page that did not make the call.
class PageLink {
 public:
  virtual ~PageLink() = default;

  // The label of the window that shows the page (`main`, "pane-" + pane id).
  virtual const std::string& label() const = 0;

  // Queues `message` (a bridge message, see page_messages.h) for the page.
  // Thread-safe; never blocks on the window thread.
  virtual void send(Json message) = 0;
};

// The answer of one call: a success value (any JSON value; a command that
// returns nothing answers null), or a failure value (in this program always
// a JSON string holding one sentence).
struct Reply {
  bool ok = true;
  Json value;

  static Reply success(Json value) { return {true, std::move(value)}; }
  static Reply failure(std::string sentence) {
    return {false, Json(std::move(sentence))};
  }
  bool operator==(const Reply&) const = default;
};

// Answers one call. Move-only. Exactly one of resolve(), reject() or
// answer() must be called, once, from any thread; later calls are ignored.
// A Resolver destroyed unanswered answers the call with
// `unanswered_sentence`, so the page never waits for ever.
class Resolver {
 public:
  static constexpr std::string_view unanswered_sentence =
      "The program dropped this request without an answer";

  // Answers `id`, the page's number for the call, through `link`.
  Resolver(std::shared_ptr<PageLink> link, std::uint64_t id);
  // Answers by calling `deliver` once: for tests and hosts without a page.
  explicit Resolver(std::function<void(Reply)> deliver);

  Resolver(Resolver&& other) noexcept;
  Resolver& operator=(Resolver&&) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(Json value) { answer(Reply::success(std::move(value))); }
  void reject(std::string sentence) { answer(Reply::failure(std::move(sentence))); }
  // A Result's error answers its whole text (causes joined outer-first).
  void answer(Result<Json> result);
  void answer(Reply reply);

  // Whether the call is still unanswered.
  bool pending() const { return static_cast<bool>(deliver_); }

 private:
  std::function<void(Reply)> deliver_;  // empty once answered
};

// A channel the page created and passed as an argument. Copyable; every copy
// sends to the same page. send() is thread-safe; messages arrive in the order
// sent. Messages sent after the page went away are dropped.
class Channel {
 public:
  // The form in which a channel travels inside a payload: this prefix
  // followed by the page's decimal number for the channel.
  static constexpr std::string_view prefix = "orvane-channel:";

  // The channel named by `value` on the page behind `link`. Fails with
  // "the value {value as JSON} does not name a channel" when `value` is not
  // such a text.
  [[nodiscard]] static Result<Channel> from_json(std::shared_ptr<PageLink> link,
                                                 const Json& value);

  // Sends with `deliver` instead of a page: for tests.
  explicit Channel(std::function<void(Json)> deliver);

  void send(Json message) const;
  std::uint64_t id() const { return id_; }

 private:
  Channel(std::shared_ptr<PageLink> link, std::uint64_t id)
      : link_(std::move(link)), id_(id) {}

  std::shared_ptr<PageLink> link_;
  std::uint64_t id_ = 0;
  std::function<void(Json)> deliver_;  // set only by the test constructor
};

// Raw bytes sent by a page in place of a JSON argument object.
using Bytes = std::vector<std::uint8_t>;

// A call's payload: normally a JSON object of named arguments (the interface
// always sends an object, possibly empty); raw bytes when the page sent a
// binary buffer instead.
using Payload = std::variant<Json, Bytes>;

// One call of a command, as the platform hands it to the IpcHandler.
struct Call {
  std::string window;   // label of the calling window
  std::string command;  // the name exactly as the page sent it
  Payload payload;
  Resolver resolver;               // answer exactly once
  std::shared_ptr<PageLink> page;  // the calling page; null for calls made without one

  // The channel named by an argument value of this call. Fails as
  // Channel::from_json; fails with the same sentence when the call has no page.
  [[nodiscard]] Result<Channel> channel(const Json& value) const;
};

// The dispatcher's entry. Called on the window thread for every call of a
// page. Answers true when it has taken charge of call.resolver (the call will
// be answered by it), false when the command is unknown; then it must not
// have touched the call, and the platform answers "Command {} not found".
using IpcHandler = std::function<bool(Call& call)>;

// "Command {name} not found": the answer to a call that no handler took.
std::string command_not_found(std::string_view command);

}  // namespace platform
