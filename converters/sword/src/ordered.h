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
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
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

}  // namespace orvane_sword::ordered
