/*
 * Checks the delay that failed logins earn, first as a pure calculation and then through a table
 * that remembers failures per address. The tests pass the time in as a number, so ten quiet
 * minutes need no waiting. Record both updates the count of an address and returns the delay for
 * that attempt.
 */
#include "net/login_delay.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

// Five failures start the delay, and 30 seconds is its upper bound.
constexpr TLoginDelay::TLimits kLimits{5, 30};

TEST(LoginDelayMillis, DoublesFromOneSecondUpToTheBound) {
  struct Case {
    int32_t failures;
    int32_t millis;
  };
  // From the fifth failure on, 1000 ms doubles with each further one: 8 failures give 1000 * 2^3 =
  // 8000, and 10 would give 32000 but are cut to 30000.
  for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 1000}, Case{6, 2000}, Case{8, 8000}, Case{9, 16000},
                       Case{10, 30000}, Case{1000000, 30000}}) {
    EXPECT_EQ(LoginDelayMillis(c.failures, kLimits), c.millis) << c.failures;
  }
  EXPECT_EQ(LoginDelayMillis(100, {0, 30}), 0);
  EXPECT_EQ(LoginDelayMillis(100, {5, 0}), 0);
  EXPECT_EQ(LoginDelayMillis(7, {5, 3}), 3000);
}

TEST(LoginDelay, SixthAttemptWaitsAndIsLoggedOnceUntilASuccess) {
  TLoginDelay table;
  uint64_t now = 1000;
  for (int i = 1; i <= 5; ++i) {
    const auto v = table.Record("127.0.0.2", false, kLimits, now++);
    EXPECT_EQ(v.DelayMillis, 0);
    EXPECT_FALSE(v.NewlySlowed);
    EXPECT_EQ(v.Failures, i);
  }
  // The delay follows from the failures before this attempt: five earlier ones give 1000 ms,
  // although the result already reports six.
  auto v = table.Record("127.0.0.2", false, kLimits, now++);
  EXPECT_EQ(v.DelayMillis, 1000);
  EXPECT_TRUE(v.NewlySlowed);
  EXPECT_EQ(v.Failures, 6);
  v = table.Record("127.0.0.2", false, kLimits, now++);
  EXPECT_EQ(v.DelayMillis, 2000);
  EXPECT_FALSE(v.NewlySlowed);
  // Another address is not slowed.
  EXPECT_EQ(table.Record("127.0.0.3", true, kLimits, now).DelayMillis, 0);
  // A success from the slowed address waits like a refusal would, then
  // clears the address.
  EXPECT_EQ(table.Record("127.0.0.2", true, kLimits, now++).DelayMillis, 4000);
  v = table.Record("127.0.0.2", false, kLimits, now++);
  EXPECT_EQ(v.DelayMillis, 0);
  EXPECT_EQ(v.Failures, 1);
}

TEST(LoginDelay, TenQuietMinutesCountAfresh) {
  TLoginDelay table;
  for (int i = 0; i < 7; ++i) table.Record("a", false, kLimits, 1000);
  // A gap of exactly kQuietMillis still counts as the same run. This failure also restarts the
  // quiet time, so the next one, kQuietMillis + 1001 later, begins at 1.
  EXPECT_GT(table.Record("a", false, kLimits, 1000 + TLoginDelay::kQuietMillis).DelayMillis, 0);
  const auto v = table.Record("a", false, kLimits, 2001 + 2 * TLoginDelay::kQuietMillis);
  EXPECT_EQ(v.DelayMillis, 0);
  EXPECT_EQ(v.Failures, 1);
}

TEST(LoginDelay, OffRecordsNothing) {
  TLoginDelay table;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(table.Record("a", false, {0, 30}, 1).DelayMillis, 0);
  EXPECT_EQ(table.Count(), 0u);
}

TEST(LoginDelay, BoundedTableForgetsTheAddressTouchedLongestAgo) {
  TLoginDelay table;
  for (size_t i = 0; i < TLoginDelay::kMaxAddresses; ++i) {
    table.Record("addr" + std::to_string(i), false, kLimits, 1);
  }
  for (int i = 0; i < 5; ++i) table.Record("addr0", false, kLimits, 2);  // addr0 touched last
  table.Record("new", false, kLimits, 3);
  EXPECT_EQ(table.Count(), TLoginDelay::kMaxAddresses);
  // addr1 was forgotten; addr0 kept its count.
  EXPECT_EQ(table.Record("addr1", false, kLimits, 4).Failures, 1);
  // One failure from the filling loop, five more after it and this one make 7.
  EXPECT_EQ(table.Record("addr0", false, kLimits, 4).Failures, 7);
}

}  // namespace
}  // namespace hearth
