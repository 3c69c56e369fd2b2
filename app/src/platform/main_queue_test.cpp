#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Tasks from several threads run in the order they were posted, each
// thread's own tasks in its order, all on the window thread.
TEST(MainQueue, RunsTasksInPostedOrderOnTheWindowThread) {
  std::atomic<int> wakes = 0;
  MainQueue queue([&] { ++wakes; });
  std::vector<std::pair<int, int>> ran;
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int i = 0; i < 100; ++i) {
        queue.post([&, worker, i] {
          EXPECT_TRUE(queue.on_window_thread());
          ran.emplace_back(worker, i);
        });
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_GE(wakes.load(), 1);
  EXPECT_TRUE(queue.run_pending());
  ASSERT_EQ(ran.size(), 400u);
  std::vector<int> next(4, 0);
  for (const auto& [worker, i] : ran) EXPECT_EQ(i, next[worker]++);
  EXPECT_FALSE(queue.run_pending());
}

TEST(MainQueue, TasksPostedWhileRunningRunInTheSamePass) {
  MainQueue queue([] {});
  std::vector<int> ran;
  queue.post([&] {
    ran.push_back(1);
    queue.post([&] { ran.push_back(3); });
  });
  queue.post([&] { ran.push_back(2); });
  queue.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// call() from a worker waits for the window thread; on the window thread it
// runs at once.
TEST(MainQueue, CallRunsOnTheWindowThreadAndAnswers) {
  MainQueue queue([] {});
  EXPECT_EQ(queue.call([&] { return queue.on_window_thread() ? 7 : 0; }), 7);

  std::atomic<bool> done = false;
  int answer = 0;
  std::thread worker([&] {
    answer = queue.call([&] { return queue.on_window_thread() ? 42 : -1; });
    done = true;
  });
  while (!done) queue.run_pending();
  worker.join();
  EXPECT_EQ(answer, 42);
}

}  // namespace
}  // namespace platform
