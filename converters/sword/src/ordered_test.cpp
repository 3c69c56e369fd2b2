#include "ordered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvane_sword::ordered {
namespace {

// Every value reaches `take` once, in index order, whatever the number of
// workers and however small the window ahead of it.
TEST(OrderedMap, TakesEveryValueInOrder) {
  struct Row {
    std::size_t count;
    std::size_t workers;
    std::size_t window;
  };
  for (const Row& row : {Row{0, 3, 4}, Row{1, 3, 4}, Row{1000, 0, 1}, Row{1000, 1, 1},
                         Row{1000, 3, 1}, Row{1000, 4, 7}, Row{5, 8, 2}}) {
    SCOPED_TRACE(::testing::Message()
                 << row.count << " " << row.workers << " " << row.window);
    std::vector<std::string> taken;
    const auto result = map(
        row.count, row.workers, row.window,
        [](std::size_t i) { return std::to_string(i); },
        [&](std::size_t i, std::string value) -> Result<void> {
          EXPECT_EQ(i, taken.size());
          taken.push_back(std::move(value));
          return {};
        });
    ASSERT_TRUE(result);
    ASSERT_EQ(taken.size(), row.count);
    for (std::size_t i = 0; i < row.count; ++i) EXPECT_EQ(taken[i], std::to_string(i));
  }
}

// The first failure of `take` is the result, nothing after it is taken, and
// the workers stop well before the end of a long input.
TEST(OrderedMap, FailureOfTakeStopsTheWork) {
  for (const std::size_t workers : {0, 1, 4}) {
    SCOPED_TRACE(workers);
    std::atomic<std::size_t> made = 0;
    std::size_t taken = 0;
    const auto result = map(
        1'000'000, workers, 8,
        [&](std::size_t i) {
          ++made;
          return i;
        },
        [&](std::size_t i, std::size_t) -> Result<void> {
          ++taken;
          if (i == 10) return fail("Stop at ten");
          return {};
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Stop at ten");
    EXPECT_EQ(taken, 11u);
    EXPECT_LE(made.load(), 11u + 8u + workers);
  }
}

// An exception thrown while making or taking a value reaches the caller,
// with every worker stopped (a worker left waiting would hang the call).
TEST(OrderedMap, ExceptionsReachTheCaller) {
  for (const bool in_take : {false, true}) {
    for (const std::size_t workers : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << in_take << " " << workers);
      std::size_t taken = 0;
      EXPECT_THROW((void)map(
                       2000, workers, 4,
                       [&](std::size_t i) {
                         if (!in_take && i == 50) throw std::runtime_error("fifty");
                         return i;
                       },
                       [&](std::size_t i, std::size_t) -> Result<void> {
                         if (in_take && i == 50) throw std::runtime_error("fifty");
                         ++taken;
                         return {};
                       }),
                   std::runtime_error);
      EXPECT_LE(taken, 50u);
    }
  }
}

// Values made on one thread reach workers that read them run by run, while
// a small feed makes the maker wait for room: every value once, in order,
// the last run short, then the maker's outcome.
TEST(Feed, RunsReachReadersInOrderWhileTheMakerWaitsForRoom) {
  struct Row {
    std::size_t count;
    std::size_t run_length;
    std::size_t most_runs;
    std::size_t workers;
  };
  for (const Row& row : {Row{0, 4, 2, 2}, Row{1, 4, 2, 1}, Row{1000, 7, 2, 3},
                         Row{1000, 16, 96, 4}, Row{64, 16, 3, 0}}) {
    SCOPED_TRACE(::testing::Message()
                 << row.count << " " << row.run_length << " " << row.most_runs);
    Feed<std::string> feed(row.run_length, row.most_runs);
    std::jthread maker([&] {
      Result<void> made;
      for (std::size_t i = 0; i < row.count && made; ++i)
        made = feed.push(std::to_string(i));
      feed.close(made);
    });
    const std::size_t runs = (row.count + row.run_length - 1) / row.run_length;
    std::vector<std::string> taken;
    const auto mapped = map(
        runs, row.workers, 8,
        [&](std::size_t r) {
          const std::span<const std::string> run = feed.run(r);
          return std::vector<std::string>(run.begin(), run.end());
        },
        [&](std::size_t r, std::vector<std::string> values) -> Result<void> {
          taken.insert(taken.end(), values.begin(), values.end());
          feed.release(r);
          return {};
        });
    ASSERT_TRUE(mapped);
    ASSERT_TRUE(feed.finish(row.count));
    ASSERT_EQ(taken.size(), row.count);
    for (std::size_t i = 0; i < row.count; ++i) EXPECT_EQ(taken[i], std::to_string(i));
  }
}

// A maker that fails ends the feed with its failure after what it made; a
// maker that makes more than the reader expects, or one that nobody reads
// any more, is let go instead of waiting for ever.
TEST(Feed, EndsWithTheMakersFailureOrWhenAbandoned) {
  {
    Feed<int> feed(4, 2);
    std::jthread maker([&] {
      for (int i = 0; i < 6; ++i) ASSERT_TRUE(feed.push(i));
      feed.close(fail("The reading failed"));
    });
    EXPECT_EQ(feed.run(0).size(), 4u);
    EXPECT_EQ(feed.run(1).size(), 2u);  // the part-run made before the failure
    EXPECT_TRUE(feed.run(2).empty());
    const auto finished = feed.finish(6);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), "The reading failed");
  }
  {
    // Nobody releases a run: the maker fills the feed and waits, and a
    // reader expecting 10 values finds out without waiting for its end.
    Feed<int> feed(4, 2);
    std::jthread maker([&] {
      Result<void> made;
      for (int i = 0; made; ++i) made = feed.push(i);
      EXPECT_EQ(made.error().text(), "The feed was abandoned");
      feed.close(std::move(made));
    });
    EXPECT_FALSE(feed.finish(10));
    feed.abandon();
    EXPECT_TRUE(feed.run(0).empty());
  }  // the maker ends: its waiting push failed
}

}  // namespace
}  // namespace orvane_sword::ordered
