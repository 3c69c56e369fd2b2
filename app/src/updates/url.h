// Web addresses as the WHATWG URL Standard reads them, in the part the
// self-update needs: absolute addresses of the special schemes "https",
// "http", "wss", "ws" and "ftp" are read by the standard's basic parser in
// full (the leading and trailing controls and spaces, tabs and line breaks,
// back slashes, user information, hosts with percent-decoding, IDNA
// (UTS #46 through ICU), IPv4 in its four number forms and IPv6, ports,
// dot segments, percent-encoding of path, query and fragment), and written
// back in the standard's serialisation. Any other scheme ("file", "blob",
// "data", "mailto"...) is recognised by its scheme alone: the rest of such
// an address is not read, and it has no host.
//
// Every function is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace updates {

struct Url {
  std::string scheme;                 // lower case, without ":"
  bool special = false;               // one of the special schemes above (not "file")
  std::string username;               // percent-encoded; empty when none
  std::string password;               // percent-encoded; empty when none
  std::string host;                   // serialised: a domain, an IPv4 address or "[IPv6]"
  std::optional<std::uint16_t> port;  // none: the scheme's default port
  std::vector<std::string> path;      // the segments, percent-encoded
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The scheme's default port, or none (for a scheme that is not special).
  std::optional<std::uint16_t> default_port() const;

  // The serialisation ("href"); for a scheme that is not special only
  // "{scheme}:".
  std::string text() const;

  // Whether the two share a tuple origin: both special, with the same
  // scheme, host and port (a missing port is the scheme's default).
  bool same_origin(const Url& other) const;
};

// Reads `text` as an absolute address. Fails with "Invalid URL: {reason}".
[[nodiscard]] Result<Url> parse_url(std::string_view text);

}  // namespace updates
