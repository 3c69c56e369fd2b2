// The content security policy of the host's pages: the program's own
// policy, except that connect-src names the host's WebSocket address in
// place of the desktop bridge's scheme, so the page may reach the program
// over its socket and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "error/error.h"

namespace test_host {

// The program's policy with connect-src set to `socket_origin` alone (for
// example "ws://127.0.0.1:40123").
std::string host_policy(std::string_view socket_origin);

// `page` with its policy element carrying `policy` in place of the
// program's policy; a page without a policy element is answered unchanged.
// A page whose policy element carries another policy fails: a browser
// enforces every policy a page carries, so that one would still be in force.
[[nodiscard]] Result<std::string> with_policy(std::string page, std::string_view policy);

}  // namespace test_host
