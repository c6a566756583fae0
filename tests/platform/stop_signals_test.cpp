#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/readiness.h"

namespace hearth {
namespace {

// In a forked child, whose only thread is the one that blocks the signals,
// as the daemon does at its start before any other thread exists. Unblocked,
// the SIGTERM would end the child by the signal instead of exit code 0.
TEST(StopSignalsDeathTest, SigtermIsReadThroughTheDescriptor) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        if (!BlockStopSignals()) std::exit(2);
        StopSignals signals;
        if (!signals.IsOpen()) std::exit(3);
        if (WaitReady(signals.Fd(), kReadable, 0) || signals.Consume()) std::exit(4);
        SendStopSignalToSelf();
        if (!WaitReady(signals.Fd(), kReadable, 5000)) std::exit(5);
        if (!signals.Consume()) std::exit(6);
        if (WaitReady(signals.Fd(), kReadable, 0)) std::exit(7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StopEvent, RequestMakesItReadableOnce) {
  StopEvent stop;
  ASSERT_TRUE(stop.IsOpen());
  EXPECT_FALSE(WaitReady(stop.Fd(), kReadable, 0));
  stop.Request();
  StopSource& source = stop;
  EXPECT_TRUE(WaitReady(source.Fd(), kReadable, 0));
  EXPECT_TRUE(source.Consume());
  EXPECT_FALSE(source.Consume());
}

}  // namespace
}  // namespace hearth
