#include "ordered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace orvane_sword::ordered
