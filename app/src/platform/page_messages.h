// The bridge protocol between a page and the program: JSON messages, one per
// transfer, the same over every transport (the WebKit bridge script, a
// WebSocket of a test host).
//
// From the page:
//   {"kind":"invoke","id":N,"cmd":"name","args":{...}}     a command call
//   {"kind":"invoke","id":N,"cmd":"name","bytes":[0-255,...]}  the same with a raw
//   payload
//   {"kind":"listen","id":N,"event":"name","target":"label"|null}
//   {"kind":"unlisten","id":N,"event":"name"}
//   {"kind":"emit","id":N,"event":"name","payload":any}
// Every message from the page carries the page's number N for it and is
// answered once with a reply, a message that cannot be read included
// (whenever its number can be). Listening itself is kept by the page; the
// program only checks that the window may use the event command.
//
// To the page:
//   {"kind":"reply","id":N,"ok":true,"value":any}
//   {"kind":"reply","id":N,"ok":false,"error":any}
//   {"kind":"event","event":"name","target":"label"|null,"payload":any}
//       target: the window label the event was sent to, null when sent to all
//   {"kind":"channel","channel":K,"message":any}
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/json.h"
#include "platform/ipc.h"

namespace platform {

enum class PageRequestKind { Invoke, Listen, Unlisten, Emit };

// One message from a page, read.
struct PageRequest {
  PageRequestKind kind = PageRequestKind::Invoke;
  std::uint64_t id = 0;
  std::string name;                   // the command of an invoke, the event otherwise
  Payload payload;                    // invoke: the arguments; emit: the event's payload
  std::optional<std::string> target;  // listen: the window label listened to
};

// A message from a page that is not a bridge request: why, and the page's
// number for it when the message has one (a JSON object whose member "id"
// is a whole number), so that the page can be answered.
struct UnreadMessage {
  std::optional<std::uint64_t> id;
  Error error;
};

// Reads one message text from a page with the strict JSON reader (json/
// strict.h: its depth limit among its rules, whose sentences it answers),
// after an escaped lone UTF-16 surrogate, which a page's JSON writer makes
// of a broken string, is taken as U+FFFD. Fails with one sentence when it
// is not a bridge message: no kind, an unknown kind, a name that is not
// text, an invoke without cmd, bytes outside 0-255, a listen, unlisten or
// emit without event.
[[nodiscard]] std::expected<PageRequest, UnreadMessage> read_page_request(
    std::string_view text);

// Takes the reply's value over: an answer can be large (the module
// catalogue), and is never copied on its way to the page.
Json reply_message(std::uint64_t id, Reply reply);
Json event_message(std::string_view event, const std::optional<std::string>& target,
                   const Json& payload);
Json channel_message(std::uint64_t channel, const Json& message);

// The message as JSON text; text that is not valid UTF-8 is repaired with
// U+FFFD instead of failing.
std::string message_text(const Json& message);

}  // namespace platform
