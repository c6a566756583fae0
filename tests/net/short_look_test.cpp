#include "net/short_look.h"

#include <gtest/gtest.h>

#include <thread>

namespace hearth {
namespace {

using std::chrono::steady_clock;

TEST(ShortLook, AGateMarkedBusyLetsNoLookBeginUntilItsBackoffIsOver) {
  LookGate gate;
  const auto now = steady_clock::now();
  gate.MarkBusy(now);
  EXPECT_FALSE(gate.IsOpen(now));
  EXPECT_FALSE(gate.IsOpen(now + kBusyBackoff / 2));
  ShortLook looking(gate, std::chrono::seconds(1));
  EXPECT_FALSE(looking.Next());
  // The reading of the machine's idle time is not the backoff's: once
  // measured it stands, whatever a look found meanwhile.
  const bool spare = gate.HasSpareCpus(now + kBusyBackoff / 2);
  gate.MarkBusy(now + kBusyBackoff / 2);
  EXPECT_EQ(gate.HasSpareCpus(now + kBusyBackoff / 2), spare);
}

TEST(ShortLook, ALookEndsWithItsSpan) {
  LookGate gate;
  ShortLook looking(gate, std::chrono::microseconds(0));
  EXPECT_FALSE(looking.Next());
}

TEST(ShortLook, AGapBetweenStepsEndsTheLookAndClosesTheGate) {
  LookGate gate;
  ShortLook looking(gate, std::chrono::seconds(10));
  // Whether it begins depends on the machine's load; once begun, a thread
  // that was off its CPU longer than the gap ends it.
  if (!looking.Next()) GTEST_SKIP() << "no CPU to spare: no look begins";
  std::this_thread::sleep_for(kPreemptedGap * 4);
  EXPECT_FALSE(looking.Next());
  EXPECT_FALSE(looking.Next());
  EXPECT_FALSE(gate.IsOpen(steady_clock::now()));
}

}  // namespace
}  // namespace hearth
