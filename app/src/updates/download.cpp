/*
 * Downloads the package of a stored release, checks it and hands it to the installation, one run
 * at a time. install_update() claims `busy` and runs install_body(), which copies the release out
 * of its lock and calls download(). That verifies the signature before it touches the cache
 * folder, then streams the blocks into a new file while hashing them, and compares size and digest
 * with the signed values. The DownloadFile owns the file on disk and unlinks it when it goes out
 * of scope, after success as after failure.
 */
#include "updates/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "digest/digest.h"
#include "file/durable.h"
#include "http/client.h"
#include "text/ascii.h"
#include "updates/install.h"
#include "updates/messages.h"
#include "updates/version.h"

namespace updates {
namespace {

using namespace std::chrono_literals;

// The longest silence of the server while a package downloads.
constexpr auto read_time_out = 30s;

// The client of one package download: no redirects followed, 10 seconds to
// connect, the given silence at most, no limit on the whole, no user agent.
Result<http::Client> download_client(const http::Endpoints& endpoints,
                                     std::chrono::milliseconds read_time_out) {
  auto client = http::Client::make(endpoints, http::Settings{
                                                  .redirects = 0,
                                                  .connect = 10s,
                                                  .idle = read_time_out,
                                                  .total = std::nullopt,
                                                  .user_agent = std::nullopt,
                                              });
  if (!client) return refuse(cannot_reach);
  return client;
}

// The size and digest of what arrived.
struct Received {
  std::uint64_t count = 0;
  std::string digest;
};

Result<Received> transfer(const Updates& updates, const Package& package, int fd,
                          const CancelFlag& cancel, const ProgressSender& progress) {
  http::Client client = TRY(download_client(updates.policy.endpoints(), read_time_out));
  const auto address = updates.policy.url(package.url);
  if (!address) return refuse(invalid_information);
  digest::Sha256 sha = TRY(digest::Sha256::start());
  Received received;
  TRY(cancelled(cancel));
  const http::Receiver receiver{
      .head = [&](const http::Head& head) -> Result<void> {
        // A status such as 302 or 404 is refused here, before its body can reach the file.
        if (head.status < 200 || head.status > 299) return refuse(cannot_reach);
        return cancelled(cancel);
      },
      .body = [&](std::string_view block) -> Result<void> {
        TRY(cancelled(cancel));
        received.count += block.size();
        // Checked before the write, so the file never grows past the promised size: with a size of
        // 1000 and blocks of 600, the second block makes 1200 and is refused while the file holds
        // 600.
        if (received.count > package.size) return refuse(size_mismatch);
        sha.update(block);
        if (!file::write_all(fd, block)) return refuse(no_space);
        if (progress) progress(Progress{"Downloading", received.count, package.size});
        return {};
      },
      .stop = [&cancel] { return cancel.load(); },
  };
  const auto outcome = client.send(http::Request{.url = address->text()}, receiver);
  if (!outcome) {
    // A refusal keeps its own error, so size_mismatch or no_space is not lost; failures other than
    // a refusal or a stop become cannot_reach.
    switch (outcome.error().kind) {
      case http::Failure::Kind::Refused:
        return fail(outcome.error().error);
      case http::Failure::Kind::Stopped:
        return refuse(update_cancelled);
      default:
        return refuse(cannot_reach);
    }
  }
  received.digest = TRY(sha.finish());
  return received;
}

// The file in the cache folder that the package is downloaded to, open for
// reading and writing.
Result<DownloadFile> create_download_file(const std::filesystem::path& cache,
                                          std::string_view kind) {
  const std::string prefix = fmt::format("{}{}-", package_prefix, ::getpid());
  const std::string_view suffix = kind == deb_kind ? ".deb" : ".AppImage";
  auto created = file::create_exclusive(cache, prefix, suffix, 0600);
  if (!created) return refuse(cannot_prepare_download);
  // Closes the first descriptor on return. It must stay open until the open() below has gone
  // through its /proc/self/fd entry.
  const file::Descriptor write_only(created->fd);
  // The same file again, for reading too (the installation reads it back).
  const int fd =
      ::open(fmt::format("/proc/self/fd/{}", created->fd).c_str(), O_RDWR | O_CLOEXEC);
  // Made before `fd` is checked, so that a failed open() still removes the file just created.
  DownloadFile answer(std::move(created->path), fd);
  if (fd < 0) return refuse(cannot_prepare_download);
  return answer;
}

// The body of install_update, on its blocking thread.
Result<void> install_body(Updates& updates, const ProgressSender& progress) {
  std::optional<Release> stored;
  {
    // Copied so that the lock is free during the download, which has no overall time limit.
    const auto held = updates.release.lock();
    if (!held) return refuse(invalid_information);
    stored = **held;
  }
  if (!stored) return refuse(check_first);
  const Release& release = *stored;
  if (!TRY(newer(release.version, current_version))) return refuse(not_newer);
  if (release.missing_for_this_system) return refuse(not_for_this_system);
  const auto kind = kind_key(updates.kind);
  if (!kind) return refuse(use_download_page);
  const DownloadFile file =
      TRY(download(updates, release, *kind, updates.cache, *updates.cancel, progress));
  // Catches a cancel that came while download() compared the digest or flushed the file.
  TRY(cancelled(*updates.cancel));
  return install(updates, release, file, progress);
}

}  // namespace

DownloadFile::~DownloadFile() {
  // Returning a DownloadFile moves it, so a moved-from one must have an empty path, or the package
  // would be unlinked too early.
  if (!path.empty()) ::unlink(path.c_str());
}

ProgressSender at_most_every(std::chrono::steady_clock::duration interval,
                             ProgressSender send,
                             std::function<std::chrono::steady_clock::time_point()> now) {
  struct Last {
    std::optional<std::string> stage;
    std::chrono::steady_clock::time_point sent;
  };
  // Copies of the returned function share one Last. No lock guards it, so messages must come from
  // one thread at a time.
  return [interval, send = std::move(send), now = std::move(now),
          last = std::make_shared<Last>()](const Progress& message) {
    const auto at = now();
    // With an interval of 100 ms, messages of one stage at 0, 40 and 120 ms go out at 0 and 120. A
    // new stage or a complete count goes out at once, so the last step is not swallowed.
    const bool due = !last->stage || *last->stage != message.stage ||
                     message.received == message.total || at - last->sent >= interval;
    if (!due) return;
    last->stage = message.stage;
    last->sent = at;
    send(message);
  };
}

Json to_json(const Progress& progress) {
  Json answer = Json::object();
  answer["stage"] = progress.stage;
  answer["received"] = progress.received;
  answer["total"] = progress.total;
  return answer;
}

Result<void> cancelled(const CancelFlag& cancel) {
  if (cancel.load()) return refuse(update_cancelled);
  return {};
}

Result<DownloadFile> download(const Updates& updates, const Release& release,
                              std::string_view kind, const std::filesystem::path& cache,
                              const CancelFlag& cancel, const ProgressSender& progress) {
  const auto found = release.packages.find(std::string(kind));
  if (found == release.packages.end()) return refuse(invalid_information);
  const Package& package = found->second;
  // The signed message is built from the version, the kind and the package, so a signature for
  // another version or kind does not fit.
  TRY(updates.policy.verify(package_message(release.version, kind, package),
                            package.signature));
  if (cache.empty() || !file::create_folders(cache))
    return refuse(cannot_prepare_download);
  // The folder may already exist with wider permissions, so they are set on each download.
  if (::chmod(cache.c_str(), 0700) != 0) return refuse(cannot_protect_download);
  DownloadFile file = TRY(create_download_file(cache, kind));
  const Received received =
      TRY(transfer(updates, package, file.fd.get(), cancel, progress));
  TRY(cancelled(cancel));
  // The signed digest may be written in either case.
  if (received.count != package.size ||
      !text::equal_ignoring_ascii_case(received.digest, package.sha256)) {
    // Too few bytes end here, as do altered ones; too many were already refused in transfer().
    return refuse(checksum_mismatch);
  }
  if (::fsync(file.fd.get()) != 0) return refuse(cannot_save_download);
  return file;
}

Result<Json> install_update(Updates& updates, const ProgressSender& progress) {
  // Reads and sets in one step, so of two calls at once only one goes on. The other returns before
  // `idle` exists and leaves the first one's flag alone.
  if (updates.busy.exchange(true)) return refuse(already_in_progress);
  // Clears `busy` on every way out, an exception included.
  struct Idle {
    std::atomic<bool>& busy;
    ~Idle() { busy.store(false); }
  } idle{updates.busy};
  // Cleared only once `busy` is claimed; earlier, a refused second call would wipe out a cancel
  // meant for the running download.
  updates.cancel->store(false);
  Result<void> installed = [&]() -> Result<void> {
    try {
      return install_body(updates, progress);
    } catch (...) {
      return refuse(could_not_finish);
    }
  }();
  if (!installed) return fail(std::move(installed).error());
  return Json();
}

}  // namespace updates
