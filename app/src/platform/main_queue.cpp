/*
 * Keeps tasks in a deque that posting threads append to and run_pending drains from the front,
 * holding the mutex only while the deque itself is touched.
 */
#include "platform/main_queue.h"

namespace platform {

MainQueue::MainQueue(std::function<void()> wake)
    : wake_(std::move(wake)), window_thread_(std::this_thread::get_id()) {}

void MainQueue::post(Task task) {
  bool was_empty;
  {
    std::scoped_lock lock(mutex_);
    // Read before the push: a post that finds tasks waiting relies on the wake already made for
    // them.
    was_empty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (was_empty && wake_) wake_();
}

bool MainQueue::run_pending() {
  bool ran = false;
  for (;;) {
    Task task;
    {
      std::scoped_lock lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The lock is released while the task runs: tasks post further tasks.
    task();
    ran = true;
  }
}

bool MainQueue::empty() const {
  std::scoped_lock lock(mutex_);
  return tasks_.empty();
}

}  // namespace platform
