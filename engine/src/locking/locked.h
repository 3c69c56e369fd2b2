// Locked<T>: a value behind its own mutex that remembers when a holder
// failed. A holder that throws while it holds the lock (a bug, or an
// allocation failure) leaves the value possibly half-changed; from then on
// every lock() fails with poisoned_lock instead of handing that value out,
// so the failure shows as one sentence instead of as wrong data. The
// program's shared states and the engine's commands that work on them (the
// study commands on the module library) meet here.
//
// Thread safety: every member may be called from any thread. A Guard
// belongs to the thread that took it.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "error/error.h"

namespace locking {

// The failure of lock() on a poisoned lock: the answer of every command
// that finds a shared lock poisoned.
inline constexpr std::string_view poisoned_lock =
    "poisoned lock: another task failed inside";

template <class T>
class Locked {
 public:
  // Holds the lock until it goes away. A Guard destroyed while an exception
  // is unwinding through its holder poisons the lock.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true);
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Locked;
    Guard(Locked& owner, std::unique_lock<std::timed_mutex> lock)
        : owner_(&owner),
          lock_(std::move(lock)),
          exceptions_(std::uncaught_exceptions()) {}

    Locked* owner_;
    std::unique_lock<std::timed_mutex> lock_;
    int exceptions_;  // exceptions in flight when the lock was taken
  };

  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Waits for the lock. Fails with poisoned_lock (and holds nothing) when an
  // earlier holder failed inside.
  [[nodiscard]] Result<Guard> lock() {
    Guard guard(*this, std::unique_lock(mutex_));
    if (poisoned_.load()) return fail(std::string(poisoned_lock));
    return guard;
  }

  // As lock(), but without waiting: nothing when another holder has the
  // lock now.
  [[nodiscard]] Result<std::optional<Guard>> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    Guard guard(*this, std::move(lock));
    if (poisoned_.load()) return fail(std::string(poisoned_lock));
    return std::optional<Guard>(std::move(guard));
  }

  // As lock(), but waiting at most `wait`: nothing when another holder
  // keeps the lock that long.
  template <class Rep, class Period>
  [[nodiscard]] Result<std::optional<Guard>> try_lock_for(
      std::chrono::duration<Rep, Period> wait) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(wait)) return std::nullopt;
    Guard guard(*this, std::move(lock));
    if (poisoned_.load()) return fail(std::string(poisoned_lock));
    return std::optional<Guard>(std::move(guard));
  }

  bool poisoned() const { return poisoned_.load(); }

  // Marks the value as left by a failed holder.
  void poison() { poisoned_.store(true); }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  T value_;  // guarded by mutex_
};

}  // namespace locking
