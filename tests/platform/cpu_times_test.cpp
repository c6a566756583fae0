#include "platform/cpu_times.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(CpuTimes, TheFirstLineGivesIdleAndTotalTime) {
  struct Case {
    const char* text;
    bool parsed;
    uint64_t idle;
    uint64_t total;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  100 2 30 400 5 0 6 7 0 0\ncpu0 50 1 15 200 2 0 3 3 0 0\n", true, 405, 550},
      {"cpu  1 2 3 4 5 6 7 8", true, 9, 36},  // no fields after steal, no line end
      {"cpu  1 2 3 4 5 6 7", false, 0, 0},    // cut short
      {"cpu0 1 2 3 4 5 6 7 8 0 0", false, 0, 0},
      {"intr 1 2 3 4 5 6 7 8", false, 0, 0},
      {"", false, 0, 0},
      {"cpu  1 2 3 99999999999999999999 5 6 7 8", false, 0, 0},  // more digits than any count
  };
  for (const Case& c : cases) {
    CpuTimes times;
    EXPECT_EQ(ParseCpuTimes(c.text, times), c.parsed) << c.text;
    EXPECT_EQ(times.idle, c.idle) << c.text;
    EXPECT_EQ(times.total, c.total) << c.text;
  }
}

TEST(CpuTimes, TheMachinesTimesOnlyGrow) {
  CpuTimesReader reader;
  CpuTimes first, later;
  ASSERT_TRUE(reader.Read(first));
  ASSERT_TRUE(reader.Read(later));
  EXPECT_GE(later.total, first.total);
  EXPECT_GE(later.idle, first.idle);
  EXPECT_GE(reader.Cpus(), 1);
}

}  // namespace
}  // namespace hearth
