/*
 * Reads one page message and sees that its call is settled. Unreadable messages are rejected by
 * number or reported, invokes go to the handler, and the event commands are answered here after
 * the permission check. One Resolver per readable request carries the answer; a branch either uses
 * it or moves it into the Call.
 */
#include "platform/page_router.h"

#include <fmt/format.h>

#include "error/report.h"
#include "platform/page_messages.h"

namespace platform {
namespace {

std::string not_allowed(std::string_view command, std::string_view label) {
  return fmt::format("Command {} not allowed in window {}", command, label);
}

}  // namespace

void PageRouter::receive(const std::shared_ptr<PageLink>& link, std::string_view text,
                         Platform& platform) {
  auto read = read_page_request(text);
  if (!read) {
    // Answered whenever the page numbered it, so that its call settles.
    if (read.error().id) {
      Resolver(link, *read.error().id).reject(read.error().error.text());
      return;
    }
    report_failure("Ignored a message from window {}: {}", link->label(),
                   read.error().error.text());
    return;
  }
  PageRequest request = std::move(*read);
  const std::string& label = link->label();
  Resolver resolver(link, request.id);

  switch (request.kind) {
    case PageRequestKind::Invoke: {
      Call call{label, request.name, std::move(request.payload), std::move(resolver),
                link};
      // No handler counts as not handled. A handler that answers false must leave call.resolver in
      // place, since the rejection goes through it.
      const bool handled = handler_ && handler_(call);
      if (!handled) call.resolver.reject(command_not_found(call.command));
      return;
    }
    case PageRequestKind::Listen:
    case PageRequestKind::Unlisten: {
      const bool listen = request.kind == PageRequestKind::Listen;
      const ShellCommand command = listen ? ShellCommand::Listen : ShellCommand::Unlisten;
      if (!allowed(permissions_, command, label)) {
        resolver.reject(not_allowed(listen ? "listen" : "unlisten", label));
        return;
      }
      resolver.resolve(nullptr);
      return;
    }
    case PageRequestKind::Emit: {
      if (!allowed(permissions_, ShellCommand::Emit, label)) {
        resolver.reject(not_allowed("emit", label));
        return;
      }
      const Json* payload = std::get_if<Json>(&request.payload);
      // No label means every window, the sender's included; a target in the page's message plays
      // no part.
      const auto sent =
          platform.emit(std::nullopt, request.name, payload ? *payload : Json());
      if (sent) {
        resolver.resolve(nullptr);
      } else {
        resolver.reject(sent.error().text());
      }
      return;
    }
  }
}

}  // namespace platform
