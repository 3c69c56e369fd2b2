/*
 * Runs a GET through callbacks handed to the HTTP client: the head is judged first, then each
 * block is checked against the cap, passed to a sink and counted. The in-memory and the on-disk
 * download differ only in that sink, so they share the same checks and failure sentences. A
 * failure inside a callback ends the request and comes back through the client's outcome, where it
 * is passed on unchanged. The size probe bypasses all this and sends a bare HEAD.
 */
#include "book_downloads/transfer.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <utility>

#include "book_downloads/digest.h"
#include "file/descriptor.h"

namespace book_downloads {
namespace {

using namespace std::chrono_literals;

// This sentence, refused and interrupted are put in front of a cause, as in "…: The server
// answered with status 404". too_large and ended_early stand alone.
constexpr std::string_view cannot_reach =
    "Cannot reach the book source. Check your connection and try again";
constexpr std::string_view refused =
    "The source refused the download or changed its address";
constexpr std::string_view too_large = "This download is too large";
constexpr std::string_view interrupted = "The download was interrupted. Try again";
constexpr std::string_view ended_early = "The download ended early. Try again";

using Keep = std::function<Result<void>(std::string_view block)>;

// The road fetch and transfer share; `keep` takes each accepted block.
Result<void> download(http::Client& client, const std::string& url,
                      const CancelFlag& cancel, SharedProgress& progress,
                      std::uint64_t cap, const Keep& keep) {
  TRY(check_cancel(cancel));
  // Set by the head callback and read by the body callback and the final check. It stays empty
  // when the response announces no length, as with a chunked body; then only the running count
  // enforces the cap.
  std::optional<std::uint64_t> announced;
  std::uint64_t count = 0;
  const http::Receiver receiver{
      .head = [&](const http::Head& head) -> Result<void> {
        if (head.status >= 400 && head.status <= 599) {
          return fail(
              Error(fmt::format("The server answered with status {}", head.status))
                  .context(std::string(refused)));
        }
        announced = head.length;
        if (announced && *announced > cap) return fail(std::string(too_large));
        return check_cancel(cancel);
      },
      .body = [&](std::string_view block) -> Result<void> {
        // Counted before the block is kept, so a block that crosses the cap is neither stored nor
        // recorded. With a cap of 1000, a count of 1001 fails here.
        count += block.size();
        if (count > cap) return fail(std::string(too_large));
        TRY(keep(block));
        {
          // Recorded only after the sink has taken the block, so the progress never runs ahead of
          // what was stored. Both fields change under one lock, which is released before the
          // cancel check.
          auto shared = TRY(progress.lock());
          shared->received = count;
          shared->total = announced;
        }
        return check_cancel(cancel);
      },
      .stop = [&cancel] { return cancelled(cancel); },
  };
  const auto outcome = client.send(http::Request{.url = url}, receiver);
  if (!outcome) {
    Error error = outcome.error().error;
    // Each case must return, because the code after the switch treats the request as a success.
    switch (outcome.error().kind) {
      case http::Failure::Kind::NoResponse:
        return fail(std::move(error).context(std::string(cannot_reach)));
      case http::Failure::Kind::Interrupted:
        return fail(std::move(error).context(std::string(interrupted)));
      case http::Failure::Kind::EndedEarly:
        return fail(std::string(ended_early));
      case http::Failure::Kind::Stopped:
        return fail(std::string(download_cancelled));
      // The callbacks' own failures, such as a refused status or a body over the cap, already
      // carry their full sentence.
      case http::Failure::Kind::Refused:
        return fail(std::move(error));
    }
  }
  // Catches a cancel that comes after the last block's check, or during a response without a body.
  TRY(check_cancel(cancel));
  // Catches a mismatch the client did not report, such as 1000 bytes announced and 900 received.
  if (announced && count != *announced) return fail(std::string(ended_early));
  return {};
}

}  // namespace

Result<http::Client> client(const http::Endpoints& endpoints) {
  return http::Client::make(endpoints, http::Settings{
                                           .redirects = 5,
                                           .connect = 15s,
                                           .idle = 120s,
                                           .total = std::nullopt,
                                           .user_agent = std::string(user_agent),
                                       });
}

Result<std::string> fetch(http::Client& client, const std::string& url,
                          const CancelFlag& cancel, SharedProgress& progress) {
  std::string bytes;
  TRY(download(client, url, cancel, progress, fetch_cap,
               [&bytes](std::string_view block) -> Result<void> {
                 bytes += block;
                 return {};
               }));
  return bytes;
}

Result<std::string> transfer(http::Client& client, const std::string& url,
                             Destination destination, const CancelFlag& cancel,
                             SharedProgress& progress, std::uint64_t cap) {
  // Started before the request, so a digest that cannot start costs no download.
  Sha256 digest = TRY(Sha256::start());
  TRY(download(
      client, url, cancel, progress, cap, [&](std::string_view block) -> Result<void> {
        if (auto written = file::write_all(destination.fd, block); !written) {
          return fail(
              std::move(written.error())
                  .context(fmt::format("Could not write {}", destination.path.string())));
        }
        // Fed only after the write succeeded, so the digest covers just the bytes that went to the
        // file.
        digest.update(block);
        return {};
      }));
  return digest.finish();
}

std::optional<std::uint64_t> probe_size(http::Client& client, const std::string& url) {
  const auto outcome =
      client.send(http::Request{.method = http::Method::Head, .url = url}, {});
  if (!outcome || (outcome->status >= 400 && outcome->status <= 599)) return std::nullopt;
  // Read as raw text, so that the strict rules of content_length decide what counts as a size.
  const auto value = outcome->header("Content-Length");
  if (!value) return std::nullopt;
  return content_length(*value);
}

std::optional<std::uint64_t> content_length(std::string_view value) {
  for (const char c : value) {
    if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  // Checked after the sign is removed, so "+" alone is refused like an empty value. In "++1" the
  // second plus fails as a non-digit.
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a final 5 gives a limit of 1844674407370955161 and passes; a final 6
    // gives a limit of 1844674407370955160 and is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace book_downloads
