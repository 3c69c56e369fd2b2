/*
 * Prepares the documents index once in the caller's thread, then leaves a background thread
 * rescanning the library until it is asked to stop. start opens, fills and closes the index before
 * the thread exists, so a failure up to there leaves no thread behind. The Documents state and the
 * thread hold the same status object, through which scan_forever reports how its passes go.
 */
#include "documents/start.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>

#include "documents/index.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// Sleeps `duration`, or less when a stop is requested; answers whether it
// was.
bool stopped_within(const std::stop_token& stop, std::chrono::milliseconds duration) {
  // Both are local and nobody notifies them: the predicate is constantly false, so only the stop
  // token or the timeout ends the wait.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  (void)wake.wait_for(lock, stop, duration, [] { return false; });
  return stop.stop_requested();
}

void set_status(locking::Locked<std::string>& status, std::string text) {
  if (auto guard = status.lock()) **guard = std::move(text);
}

void scan_forever(const std::stop_token& stop, const fs::path& data,
                  const std::shared_ptr<locking::Locked<std::string>>& status,
                  ScanTiming timing) {
  if (stopped_within(stop, timing.first)) return;
  auto index = Index::open(data);
  if (!index) return;
  while (!stop.stop_requested()) {
    set_status(*status, std::string(status_checking));
    const auto pass = index->scan(stop);
    set_status(*status, pass ? std::string(status_checked)
                             : std::string(status_failed) + pass.error().text());
    if (stopped_within(stop, timing.between)) return;
  }
}

}  // namespace

Result<Started> start(const fs::path& data_folder,
                      const std::function<Result<fs::path>()>& resource_folder,
                      ScanTiming timing) {
  {
    auto index = TRY(Index::open(data_folder));
    const fs::path resources = TRY(resource_folder());
    TRY(index.install_builtins(resources / "built-in-books" / "documents"));
  }
  auto status = std::make_shared<locking::Locked<std::string>>();
  Started started{std::make_shared<Documents>(data_folder, status), {}};
  try {
    // The captures are copies, because the thread outlives this call and its reference parameters.
    started.scan = std::jthread([data_folder, status, timing](std::stop_token stop) {
      scan_forever(stop, data_folder, status, timing);
    });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  return started;
}

}  // namespace documents
