#include "shell/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "error/report.h"

namespace shell {
namespace {

// The blocking pool's limit: enough that dialogs left open and long
// searches never starve other calls.
constexpr std::size_t blocking_threads = 512;
constexpr std::chrono::milliseconds blocking_keep_alive{10'000};

void run_guarded(const std::string& pool, TaskPool::Task& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    report_failure("A task of the {} pool failed: {}", pool, failure.what());
  } catch (...) {
    report_failure("A task of the {} pool failed", pool);
  }
}

}  // namespace

TaskPool::TaskPool(std::string name, std::size_t max_threads,
                   std::chrono::milliseconds keep_alive)
    : name_(std::move(name)),
      max_threads_(std::max<std::size_t>(1, max_threads)),
      keep_alive_(keep_alive) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return threads_ == 0; });
}

void TaskPool::spawn(Task task) {
  std::unique_lock lock(mutex_);
  tasks_.push_back(std::move(task));
  // Each waiting thread takes one queued task; start a thread only for a
  // task that no waiting thread will take.
  if (waiting_ >= tasks_.size()) {
    wake_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;
  ++threads_;
  // Threads are detached: each ends by itself (keep-alive or stopping) and
  // announces it under the lock, which the destructor waits for.
  std::thread([this] { work(); }).detach();
}

void TaskPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (tasks_.empty()) {
      if (stopping_) break;
      ++waiting_;
      const auto ready = [this] { return !tasks_.empty() || stopping_; };
      bool found = true;
      if (keep_alive_.count() > 0) {
        found = wake_.wait_for(lock, keep_alive_, ready);
      } else {
        wake_.wait(lock, ready);
      }
      --waiting_;
      if (!found || tasks_.empty()) {
        if (!found || stopping_) break;
        continue;
      }
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    ++running_;
    lock.unlock();
    run_guarded(name_, task);
    task = nullptr;  // whatever the task owned goes before the pool counts it done
    lock.lock();
    --running_;
    if (tasks_.empty() && running_ == 0) idle_.notify_all();
  }
  --threads_;
  ended_.notify_all();
}

SerialQueue::~SerialQueue() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void SerialQueue::push(TaskPool::Task task) {
  std::unique_lock lock(mutex_);
  tasks_.push_back(std::move(task));
  if (running_) return;
  running_ = true;
  lock.unlock();
  pool_.spawn([this] { drain(); });
}

bool SerialQueue::busy() {
  std::scoped_lock lock(mutex_);
  return running_;
}

void SerialQueue::drain() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    TaskPool::Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    run_guarded("library", task);
    task = nullptr;
    lock.lock();
  }
  running_ = false;
  idle_.notify_all();
}

Runtime::Runtime()
    : workers_("task", std::max(2u, std::thread::hardware_concurrency()), {}),
      blocking_("blocking", blocking_threads, blocking_keep_alive) {}

void Runtime::wait_idle() {
  // A task may hand work to the other pool; wait until both are quiet.
  for (int round = 0; round < 2; ++round) {
    workers_.wait_idle();
    blocking_.wait_idle();
  }
}

}  // namespace shell
