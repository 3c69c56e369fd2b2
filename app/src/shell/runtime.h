// Where asynchronous commands run: a pool of task workers, one per core,
// for tasks that mostly compute or wait on a lock, and a larger blocking
// pool for work that reads or writes much or waits for the user (searches,
// exports, file dialogs). Each pool starts threads when tasks arrive and no
// thread is idle, up to its limit; beyond that tasks wait their turn in
// arrival order. Idle threads of the blocking pool end after a while.
//
// A task that throws is caught and written to standard error; it never ends
// the program. Tasks that answer a call catch their own failures first
// (dispatcher.h), so this is only the last guard.
//
// Thread safety: spawn() and spawn_blocking() may be called from any
// thread, a task included. The destructor waits for every queued and
// running task, so it must not run while a task waits for the thread that
// destroys the runtime (a task waiting for the window thread, say).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace shell {

class TaskPool {
 public:
  using Task = std::function<void()>;

  // At most `max_threads` threads; a thread that found no task for
  // `keep_alive` ends (zero: threads never end early).
  TaskPool(std::string name, std::size_t max_threads,
           std::chrono::milliseconds keep_alive);
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(Task task);

  // Waits until every task queued or running has finished.
  void wait_idle();

 private:
  void work();

  const std::string name_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;

  std::mutex mutex_;
  std::condition_variable wake_;   // a task arrived, or the pool ends
  std::condition_variable idle_;   // a task finished
  std::deque<Task> tasks_;         // guarded by mutex_
  std::size_t threads_ = 0;        // guarded by mutex_: threads alive
  std::size_t waiting_ = 0;        // guarded by mutex_: threads waiting for a task
  std::size_t running_ = 0;        // guarded by mutex_: tasks running
  bool stopping_ = false;          // guarded by mutex_
  std::condition_variable ended_;  // a thread ended
};

// Tasks run one at a time, in the order they were pushed, on a pool: the
// first task pushed to an idle queue starts one task on the pool that runs
// it and every task pushed meanwhile, then ends. So the queue holds at most
// one thread of the pool, however many tasks wait in it.
//
// Thread safety: push() and busy() may be called from any thread.
class SerialQueue {
 public:
  explicit SerialQueue(TaskPool& pool) : pool_(pool) {}
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void push(TaskPool::Task task);

  // Whether a task is queued or running.
  bool busy();

 private:
  void drain();

  TaskPool& pool_;
  std::mutex mutex_;
  std::condition_variable idle_;      // the queue emptied
  std::deque<TaskPool::Task> tasks_;  // guarded by mutex_
  bool running_ = false;              // guarded by mutex_: a drain is on the pool
};

class Runtime {
 public:
  Runtime();

  // Runs `task` on a task worker.
  void spawn(TaskPool::Task task) { workers_.spawn(std::move(task)); }
  // Runs `task` on a thread of the blocking pool.
  void spawn_blocking(TaskPool::Task task) { blocking_.spawn(std::move(task)); }

  // The calls and changes that wait for the module library: a call made on
  // the window thread that would have to wait for the library lock runs
  // here instead, after those queued before it, on the blocking pool.
  SerialQueue& library_queue() { return library_queue_; }

  // Waits until both pools are idle. For tests.
  void wait_idle();

 private:
  TaskPool workers_;
  TaskPool blocking_;
  SerialQueue library_queue_{blocking_};  // after the pool it runs on: goes first
};

}  // namespace shell
