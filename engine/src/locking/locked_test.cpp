#include "locking/locked.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using locking::Locked;

TEST(Locked, AHolderThatThrowsPoisonsTheLock) {
  Locked<std::string> text("before");
  {
    auto held = text.lock();
    ASSERT_TRUE(held);
    **held = "changed";
  }
  EXPECT_FALSE(text.poisoned());
  EXPECT_EQ(**text.lock(), "changed");

  try {
    auto held = text.lock();
    **held = "half";
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(text.poisoned());
  const auto refused = text.lock();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "poisoned lock: another task failed inside");
  EXPECT_EQ(refused.error().text(), locking::poisoned_lock);
  EXPECT_EQ(text.try_lock().error().text(), locking::poisoned_lock);
}

TEST(Locked, TryLockTakesOnlyAFreeLock) {
  Locked<int> value(1);
  {
    auto taken = value.try_lock();
    ASSERT_TRUE(taken && *taken);
    ***taken = 2;
    // Held here: another thread does not get it.
    bool other_got_it = true;
    std::thread([&] { other_got_it = value.try_lock().value().has_value(); }).join();
    EXPECT_FALSE(other_got_it);
    // Nor with a wait, however short or long, while the holder keeps it.
    std::thread([&] {
      other_got_it = value.try_lock_for(std::chrono::milliseconds(1)).value().has_value();
    }).join();
    EXPECT_FALSE(other_got_it);
  }
  EXPECT_EQ(**value.lock(), 2);
  // Free: taken at once, and a poisoned one answers the sentence.
  EXPECT_TRUE(value.try_lock_for(std::chrono::hours(1)).value().has_value());
  value.poison();
  EXPECT_EQ(value.try_lock_for(std::chrono::hours(1)).error().text(),
            locking::poisoned_lock);
}

// A lock taken and released while an exception unwinds elsewhere (in a
// destructor) did not fail inside, so it stays good.
TEST(Locked, ALockTakenDuringUnwindingIsNotPoisonedByIt) {
  Locked<int> value(0);
  struct Cleanup {
    Locked<int>& value;
    ~Cleanup() {
      if (auto held = value.lock()) **held = 1;
    }
  };
  try {
    Cleanup cleanup{value};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.poisoned());
  EXPECT_EQ(**value.lock(), 1);
}

}  // namespace
