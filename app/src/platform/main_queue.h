// The one FIFO queue through which every other thread reaches the window
// thread (the thread that runs the GTK main loop and owns every window and
// web view call).
//
// Tasks run on the window thread in exactly the order they were posted, from
// whatever threads they came. Replies to calls, channel messages and events
// all travel through this queue, so a channel message sent before a reply
// reaches the page before that reply.
//
// Thread safety: post() and on_window_thread() may be called from any thread;
// run_pending() only on the window thread.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

class MainQueue {
 public:
  using Task = std::function<void()>;

  // `wake` is called (from the posting thread, without the queue's lock held)
  // when a task arrives in an empty queue; it must arrange for run_pending()
  // to be called soon on the window thread. The calling thread becomes the
  // window thread.
  explicit MainQueue(std::function<void()> wake);

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Appends `task`. Never blocks on the window thread.
  void post(Task task);

  // Runs, in order, the tasks that were queued when it was called and the
  // ones they post while it runs. Answers whether it ran any.
  // Requires: on the window thread.
  bool run_pending();

  // Whether tasks are waiting.
  bool empty() const;

  bool on_window_thread() const { return std::this_thread::get_id() == window_thread_; }

  // Runs `work` on the window thread and answers its result: at once when
  // called there, else by posting it and waiting for it.
  // Requires: the caller holds no lock that a window-thread task may take.
  template <class F>
  auto call(F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_window_thread()) return work();
    std::promise<R> done;
    auto answer = done.get_future();
    post([&] {
      if constexpr (std::is_void_v<R>) {
        work();
        done.set_value();
      } else {
        done.set_value(work());
      }
    });
    return answer.get();
  }

 private:
  std::function<void()> wake_;
  std::thread::id window_thread_;
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;  // guarded by mutex_
};

}  // namespace platform
