/*
 * Builds the endpoint settings by reading a JSON record over a set of test defaults.
 * read_endpoints_file() loads and strictly parses the text, then hands the value to
 * endpoints_from_json(), which starts from default_endpoints() and lets the field table overwrite
 * what the JSON names. Failures travel up as Results and gain context on the way, down to the host
 * name whose port was wrong.
 */
#include "endpoints_file.h"

#include <fmt/format.h>

#include <limits>

#include "file/read.h"
#include "json/reading.h"
#include "json/record.h"
#include "json/strict.h"

namespace test_host {

namespace {

// Host names to ports, each from 1 to 65535.
Result<std::map<std::string, std::uint16_t>> read_loopback(const Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  std::map<std::string, std::uint16_t> answer;
  for (const auto& [host, port] : value.items()) {
    // The host name goes into the context, so that a bad port in a long map can be found.
    const std::uint32_t number = TRY_CONTEXT(json::u32(port), fmt::format("`{}`", host));
    // Checked while still 32 bits wide: cast first, 65536 would become 0 and 65537 would pass as
    // port 1.
    if (number == 0 || number > std::numeric_limits<std::uint16_t>::max())
      return fail(fmt::format("`{}`: {} is not a port number", host, number));
    answer[host] = static_cast<std::uint16_t>(number);
  }
  return answer;
}

using http::Endpoints;
using json::optional;
// All fields are optional, so a key left out keeps what the record held before reading.
constexpr json::Field<Endpoints> endpoints_fields[] = {
    {"books", json::into<&Endpoints::books>, optional},
    {"updates", json::into<&Endpoints::updates>, optional},
    {"ebible", json::into<&Endpoints::ebible>, optional},
    {"crosswire", json::into<&Endpoints::crosswire>, optional},
    {"sefaria", json::into<&Endpoints::sefaria>, optional},
    {"anthropic", json::into<&Endpoints::anthropic>, optional},
    {"openai", json::into<&Endpoints::openai>, optional},
    {"trust", json::into<&Endpoints::trust>, optional},
    {"loopback", json::into<&Endpoints::loopback, read_loopback>, optional},
};
constexpr json::RecordForm endpoints_form{.type = "the endpoints",
                                          .fields = endpoints_fields,
                                          .array = json::Array::Refused,
                                          .other_keys = json::OtherKeys::Refused,
                                          .context = "endpoints"};

}  // namespace

http::Endpoints default_endpoints() {
  return http::Endpoints{
      .books = "https://books.test",
      .updates = "https://update.test",
      .ebible = "https://ebible.test",
      .crosswire = "https://crosswire.test",
      .sefaria = "https://sefaria.test",
      .anthropic = "https://api.anthropic.test",
      .openai = "https://api.openai.test",
      .trust = std::nullopt,
      // Any entry sends every host to 127.0.0.1; nothing listens on port 1.
      .loopback = {{"books.test", 1}},
  };
}

Result<http::Endpoints> endpoints_from_json(const Json& value) {
  http::Endpoints answer = default_endpoints();
  // Reads into the filled-in defaults, which is why they must be set first.
  TRY(json::read_record<endpoints_form>(value, answer));
  // An empty map would let connections leave the machine.
  if (answer.loopback.empty()) answer.loopback = default_endpoints().loopback;
  return answer;
}

Result<http::Endpoints> read_endpoints_file(const std::filesystem::path& path) {
  const std::string context =
      fmt::format("Could not read the endpoints file {}", path.string());
  // The limit is 1 << 20, or 1048576 bytes.
  auto text = TRY_CONTEXT(file::read_regular(path, 1 << 20, "File too large"), context);
  // A missing file comes back as an empty optional, not as a failure, and gets its own message
  // here.
  if (!text) return fail(Error("No such file").context(context));
  const Json value = TRY_CONTEXT(json::parse_strict(*text), context);
  return TRY_CONTEXT(endpoints_from_json(value), context);
}

}  // namespace test_host
