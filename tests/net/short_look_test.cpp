#include "net/short_look.h"

#include <gtest/gtest.h>

#include <thread>

namespace hearth {
namespace {

TEST(ShortLook, ALookEndsWithItsSpan) {
  ShortLook looking(std::chrono::microseconds(0));
  EXPECT_FALSE(looking.Next());
}

TEST(ShortLook, AThreadOffItsCpuLongerThanTheGapEndsItsLookForGood) {
  ShortLook looking(std::chrono::seconds(10));
  std::this_thread::sleep_for(kPreemptedGap * 4);
  EXPECT_FALSE(looking.Next());
  EXPECT_FALSE(looking.Next());
}

}  // namespace
}  // namespace hearth
