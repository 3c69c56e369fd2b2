// An ordered parallel map: `make(i)` for every i below `count`, computed on a
// few worker threads, handed to `take(i, value)` on the calling thread in
// index order. Workers run at most `window` indices ahead of what `take` has
// had, so memory stays bounded however long the input is. The first failure
// of `take` stops the workers (what they hold is dropped) and is returned;
// an exception thrown by `make` reaches the caller from this call, on the
// calling thread, after every worker has stopped.
//
// `make` must be safe to call from several threads at once; `take` runs
// only on the calling thread, one index at a time.
//
// Feed (below) hands values made in order on one thread to such workers.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/error.h"

namespace orvane_sword::ordered {

// The workers used for `count` items: none for a handful (the calling
// thread makes them itself), else up to `most` and one fewer than the
// machine's processors.
inline std::size_t worker_count(std::size_t count, std::size_t most = 4) {
  if (count < 64) return 0;
  const std::size_t processors =
      std::max<unsigned>(std::thread::hardware_concurrency(), 1);
  return std::min({most, processors - 1, count / 32});
}

template <typename Make, typename Take>
[[nodiscard]] Result<void> map(std::size_t count, std::size_t workers, std::size_t window,
                               Make make, Take take) {
  using Value = std::invoke_result_t<Make&, std::size_t>;
  if (workers == 0) {
    for (std::size_t i = 0; i < count; ++i) TRY(take(i, make(i)));
    return {};
  }
  window = std::max<std::size_t>(window, workers);

  std::mutex mutex;
  std::condition_variable made;   // a slot was filled, or a worker failed
  std::condition_variable freed;  // `taken` moved on, or the work stopped
  std::vector<std::optional<Value>> slots(window);
  std::size_t next = 0;   // the next index a worker claims
  std::size_t taken = 0;  // the indices below have been handed to `take`
  bool stop = false;
  std::exception_ptr thrown;

  const auto work = [&] {
    std::unique_lock lock(mutex);
    while (!stop && next < count) {
      if (next >= taken + window) {
        freed.wait(lock);
        continue;
      }
      const std::size_t i = next++;
      lock.unlock();
      std::optional<Value> value;
      std::exception_ptr failure;
      try {
        value.emplace(make(i));
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        if (!thrown) thrown = failure;
        stop = true;
        freed.notify_all();
      } else {
        slots[i % window] = std::move(value);
      }
      made.notify_all();
    }
  };

  Result<void> result;
  {
    std::vector<std::jthread> threads;
    // However this block is left (an exception from `take` too), the
    // workers are told to stop before they are joined.
    struct Stop {
      std::mutex& mutex;
      std::condition_variable& freed;
      bool& stop;
      ~Stop() {
        {
          std::lock_guard lock(mutex);
          stop = true;
        }
        freed.notify_all();
      }
    };
    threads.reserve(workers);
    const Stop stopping{mutex, freed, stop};
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<Value> value;
      {
        std::unique_lock lock(mutex);
        made.wait(lock, [&] { return slots[i % window].has_value() || thrown; });
        if (!slots[i % window]) break;  // a worker threw
        value = std::move(slots[i % window]);
        slots[i % window].reset();
        ++taken;
      }
      freed.notify_all();
      result = take(i, std::move(*value));
      if (!result) break;
    }
  }  // the workers are stopped, then joined, here
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

// Values made in order on one thread and read in runs of `run_length` on
// others, at most `most_runs` runs held at once: the maker waits for room,
// so memory stays bounded however many values there are. A run stays in
// place, readable by any thread, until `release` drops it; the maker frees
// the runs dropped while it runs, so that what it allocated goes back to its
// own allocator. A full feed lets its maker go on only once it is half
// empty, and nobody is woken who does not wait, so that handing a run over
// costs little beside making it.
template <typename T>
class Feed {
 public:
  Feed(std::size_t run_length, std::size_t most_runs)
      : run_length_(std::max<std::size_t>(run_length, 1)),
        most_runs_(std::max<std::size_t>(most_runs, 2)) {
    current_.reserve(run_length_);
  }

  // The maker's next value; waits when the feed is full, and fails once it
  // was abandoned.
  [[nodiscard]] Result<void> push(T value) {
    current_.push_back(std::move(value));
    if (current_.size() < run_length_) return {};
    return hand_over();
  }

  // The maker's end with its outcome; the part-run made last is read too.
  void close(Result<void> outcome) {
    std::deque<std::vector<T>> spent;
    {
      std::lock_guard lock(mutex_);
      if (!current_.empty() && !abandoned_) {
        made_ += current_.size();
        runs_.push_back(std::move(current_));
      }
      end_ = std::move(outcome);
      spent.swap(spent_);
      changed_.notify_all();
    }
    current_ = {};
  }

  // Run `r`, once it is whole or the maker ended: fewer values (none at all)
  // when the maker ended before them, none once the feed was abandoned or
  // the run released.
  std::span<const T> run(std::size_t r) {
    std::unique_lock lock(mutex_);
    if (!(r < first_ + runs_.size() || end_ || abandoned_)) {
      ++waiting_;
      changed_.wait(lock,
                    [&] { return r < first_ + runs_.size() || end_ || abandoned_; });
      --waiting_;
    }
    if (abandoned_ || r < first_ || r >= first_ + runs_.size()) return {};
    return runs_[r - first_];
  }

  // Runs up to `r` are read and may go.
  void release(std::size_t r) {
    std::deque<std::vector<T>> gone;  // freed here once the maker has ended
    std::lock_guard lock(mutex_);
    while (first_ <= r && !runs_.empty()) {
      (end_ ? gone : spent_).push_back(std::move(runs_.front()));
      runs_.pop_front();
      ++first_;
    }
    if (maker_waits_ && runs_.size() <= most_runs_ / 2) changed_.notify_all();
  }

  // Waits for the maker's end and gives its outcome; fails without waiting
  // once more than `count` values came.
  [[nodiscard]] Result<void> finish(std::size_t count) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [&] { return end_ || abandoned_ || made_ > count; });
    --waiting_;
    if (made_ != count || !end_) return fail("The feed did not end as expected");
    return *end_;
  }

  // Nobody reads any more: the maker's next push fails, a reader waiting or
  // coming gets nothing. The runs held stay until the feed goes, as a
  // reader may still be reading one.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  Result<void> hand_over() {
    std::deque<std::vector<T>> spent;
    {
      std::unique_lock lock(mutex_);
      made_ += current_.size();
      if (runs_.size() >= most_runs_ && !abandoned_) {
        if (waiting_ > 0) changed_.notify_all();  // finish may wait for a count
        maker_waits_ = true;
        changed_.wait(lock, [&] { return runs_.size() <= most_runs_ / 2 || abandoned_; });
        maker_waits_ = false;
      }
      if (abandoned_) return fail("The feed was abandoned");
      runs_.push_back(std::move(current_));
      spent.swap(spent_);
      if (waiting_ > 0) changed_.notify_all();
    }
    current_ = {};
    current_.reserve(run_length_);
    return {};  // `spent` is freed here, outside the lock
  }

  std::size_t run_length_;
  std::size_t most_runs_;
  std::vector<T> current_;  // the maker's own, until handed over
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<T>> runs_;   // runs first_ onwards
  std::deque<std::vector<T>> spent_;  // released, for the maker to free
  std::size_t first_ = 0;
  std::size_t made_ = 0;     // values handed over
  std::size_t waiting_ = 0;  // readers waiting for a run or the end
  bool maker_waits_ = false;
  bool abandoned_ = false;
  std::optional<Result<void>> end_;
};

}  // namespace orvane_sword::ordered
