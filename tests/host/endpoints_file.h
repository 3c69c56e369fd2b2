// The outside services the host's program talks to, read from a JSON file
// (--endpoints FILE), so that browser tests can point the program at the
// stand-in server (tests/stand-in) they started:
//
//   {"trust": "/path/to/root.pem",
//    "loopback": {"books.test": 40123, "update.test": 40123, ...},
//    "books": "https://books.test"}
//
// Every key may be left out: an origin then stays the host's test origin
// ("https://books.test", "https://update.test", "https://ebible.test",
// "https://crosswire.test", "https://sefaria.test",
// "https://api.anthropic.test", "https://api.openai.test"), `trust` stays
// the system's store and `loopback` sends every host to a port on
// 127.0.0.1 where nothing listens. A key the file does not know is refused,
// so that a misspelt one is not silently the default.
#pragma once

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "http/endpoints.h"
#include "json/json.h"

namespace test_host {

// The host's endpoints when no file is given: the test origins, nothing
// reachable.
http::Endpoints default_endpoints();

// The endpoints of `value` (the file's JSON form) over the defaults.
[[nodiscard]] Result<http::Endpoints> endpoints_from_json(const Json& value);

// The file read and checked: "Could not read the endpoints file {path}: …".
[[nodiscard]] Result<http::Endpoints> read_endpoints_file(
    const std::filesystem::path& path);

}  // namespace test_host
