#include "net/ticker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace hearth {
namespace {

void TickTimes(TOakProgressInterval& t, int n) {
  for (int i = 0; i < n; ++i) t.Tick();
}

TEST(Ticker, TicksWrapToZeroAfter10000) {
  TOakProgressInterval t(1000);
  TickTimes(t, 10000);
  EXPECT_EQ(t.Ticks(), 10000);
  t.Tick();
  EXPECT_EQ(t.Ticks(), 0);
}

TEST(Ticker, ADeadlineSetAt9999StillPasses) {
  TOakProgressInterval t(1000);
  TickTimes(t, 9999);
  const int32_t deadline = t.Deadline(3);
  const int32_t plain = t.Ticks() + 3;  // written without care for the wrap
  const bool expected[] = {false /*10000*/, false /*0*/, false /*1*/, true /*2*/, true /*3*/};
  for (bool passed : expected) {
    t.Tick();
    EXPECT_EQ(t.HasPassed(deadline), passed) << "at " << t.Ticks();
    EXPECT_EQ(TickDeadlinePassed(t.Ticks(), plain), passed) << "at " << t.Ticks();
  }
}

TEST(Ticker, DeadlinesCompareAcrossTheWrap) {
  struct Case {
    int32_t now, deadline;
    bool passed;
  };
  const Case cases[] = {
      {5, 3, true},     {3, 3, false},     {2, 3, false},      {0, 10000, true}, {10000, 0, false},
      {30, 9990, true}, {9990, 30, false}, {100, 10002, true},  // 10002 is 1 after the wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TickDeadlinePassed(c.now, c.deadline), c.passed) << c.now << " vs " << c.deadline;
  }
  EXPECT_EQ(TickDeadline(9999, 3), 1);
  EXPECT_EQ(TickDeadline(10, 30), 40);
}

TEST(Ticker, StepHoldsAcrossTheWrapOfTheMillisecondClock) {
  // The due time lies just below 2^32 and the clock wraps past it.
  TOakProgressInterval late(1000);
  EXPECT_TRUE(late.Step(0xFFFFFC00u));  // the first check ticks; due at 0xFFFFFFE8
  EXPECT_FALSE(late.Step(0xFFFFFF00u));
  EXPECT_TRUE(late.Step(0x00000010u));  // wrapped: now past the due time
  EXPECT_EQ(late.Ticks(), 2);

  // The due time itself wraps to a small value while the clock is still high.
  TOakProgressInterval early(1000);
  EXPECT_TRUE(early.Step(0xFFFFFE00u));  // due at 0x000001E8
  EXPECT_FALSE(early.Step(0xFFFFFF00u));
  EXPECT_FALSE(early.Step(0x000001E7u));
  EXPECT_TRUE(early.Step(0x000001E8u));
  EXPECT_EQ(early.Ticks(), 2);
}

TEST(Ticker, IntervalZeroMeansOneSecond) {
  EXPECT_EQ(TOakProgressInterval(0).Interval(), 1000);
  EXPECT_EQ(TOakProgressInterval(20).Interval(), 20);
  EXPECT_EQ(Ticker().Interval(), 1000);
}

TEST(Ticker, TheThreadAdvancesTheTicksUntilStopped) {
  TOakProgressInterval t(20);
  t.Start();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (t.Ticks() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(t.Ticks(), 3);
  t.Stop();
  int32_t stopped_at = t.Ticks();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(t.Ticks(), stopped_at);
}

}  // namespace
}  // namespace hearth
