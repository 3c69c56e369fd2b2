// The shell's side of the bridge protocol, shared by every platform: reads
// each message a page sends, hands command calls to the IpcHandler, answers
// the shell's own event commands after checking the permission list, and
// answers unknown commands with "Command {} not found".
//
// Thread safety: receive() runs on the window thread; set_ipc_handler()
// before the first page loads.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ipc.h"
#include "platform/platform.h"

namespace platform {

class PageRouter {
 public:
  explicit PageRouter(Permissions permissions) : permissions_(std::move(permissions)) {}

  void set_ipc_handler(IpcHandler handler) { handler_ = std::move(handler); }

  // Handles one message `text` from the page behind `link`. An emit of the
  // page goes to every window through `platform`. A message that is not a
  // bridge message is written to standard error and dropped (it has no id
  // to answer).
  void receive(const std::shared_ptr<PageLink>& link, std::string_view text,
               Platform& platform);

 private:
  Permissions permissions_;
  IpcHandler handler_;
};

}  // namespace platform
