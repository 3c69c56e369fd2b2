/*
 * Counts notices under a mutex, wakes their waiters, and saves the settings record that a Store
 * guards. notify_saver() only raises the count; the thread that takes the notice has to lock
 * `current` itself before it calls write().
 */
#include "state/state.h"

#include "error/report.h"
#include "settings/file.h"

namespace state {

void Notices::send() {
  {
    std::scoped_lock lock(mutex_);
    if (closed_) return;
    ++pending_;
  }
  // Sent after the mutex is released, so the woken thread need not wait for it.
  arrived_.notify_one();
}

void Notices::close() {
  {
    std::scoped_lock lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

Notices::Wait Notices::wait() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return pending_ > 0 || closed_; });
  // Notices left over go before the end: two sends and a close() give Notice, Notice, Closed.
  if (pending_ == 0) return Wait::Closed;
  --pending_;
  return Wait::Notice;
}

Notices::Wait Notices::wait_for(Clock::duration limit) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, limit, [this] { return pending_ > 0 || closed_; })) {
    return Wait::Timeout;
  }
  if (pending_ == 0) return Wait::Closed;
  --pending_;
  return Wait::Notice;
}

Store::Store(std::shared_ptr<Notices> saver, std::filesystem::path settings_path,
             settings::Settings settings, Clock::time_point changed, bool writable)
    : settings_path(std::move(settings_path)),
      writable(writable),
      current(Shared{std::move(settings), changed}),
      session(nullptr),
      returned(),
      saver_(std::move(saver)) {}

void Store::write(const settings::Settings& settings) const {
  if (!writable) return;
  if (const auto saved = settings::save(settings_path, settings); !saved) {
    report_failure("Could not save settings: {}", saved.error().text());
  }
}

void Store::save_now() {
  // Held during the whole save, so no change can slip into the record being written.
  auto shared = current.lock();
  if (!shared) return;
  write((*shared)->settings);
}

void Store::notify_saver() const {
  if (saver_) saver_->send();
}

}  // namespace state
