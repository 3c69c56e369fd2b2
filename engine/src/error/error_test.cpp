/*
 * Checks the order in which an error chain is shown, the wording of errno values, and the early
 * return of TRY and TRY_CONTEXT through small functions that fail on demand.
 */
#include "error/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return fail("Value must be positive");
  return value;
}

Result<int> doubled(int value) {
  // For 0 or less the macro returns from doubled() here, so the multiplication is not reached.
  const int checked = TRY(parse_positive(value));
  return checked * 2;
}

Result<int> doubled_in_context(int value) {
  const int checked = TRY_CONTEXT(parse_positive(value), "Could not double");
  return checked * 2;
}

Result<void> step(bool ok) {
  if (!ok) return fail("Step failed");
  return {};
}

Result<int> steps(bool ok) {
  // A Result<void> has no value to give; the macro serves as a statement that only passes a
  // failure on.
  TRY(step(ok));
  return 1;
}

TEST(Error, TextJoinsContextOuterFirst) {
  // Each call wraps what is there, so the sentence added last comes first.
  Error error = Error("inner").context("middle").context("outer");
  EXPECT_EQ(error.text(), "outer: middle: inner");
  EXPECT_EQ(error.message(), "inner");
  EXPECT_EQ(error.outermost(), "outer");
  EXPECT_EQ(Error("alone").text(), "alone");
}

TEST(Error, TryPropagatesOrGivesTheValue) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error().text(), "Value must be positive");
  EXPECT_EQ(doubled_in_context(-1).error().text(),
            "Could not double: Value must be positive");
  EXPECT_EQ(steps(true).value(), 1);
  EXPECT_EQ(steps(false).error().text(), "Step failed");
}

TEST(Error, OperatingSystemErrors) {
  EXPECT_EQ(Error::from_errno(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::from_errno(EACCES).text(), "Permission denied (os error 13)");
}

}  // namespace
