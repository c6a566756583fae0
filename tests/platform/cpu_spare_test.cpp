#include "platform/cpu_spare.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(CpuSpare, ReadyThreadsAreTheNumberBeforeTheSlash) {
  struct Case {
    const char* text;
    int64_t ready;
  } cases[] = {
      {"0.50 0.40 0.30 3/612 12345\n", 3}, {"12.01 11.00 9.50 27/1040 99", 27},
      {"0.00 0.00 0.00 0/1 1", 0},         {"", -1},
      {"0.50 0.40 0.30 612 12345", -1},   // no slash
      {"0.50 0.40 0.30 /612 12345", -1},  // no number before it
      {"0 0 0 12345678901234/9 1", -1},   // more digits than any count
  };
  for (const Case& c : cases) EXPECT_EQ(ReadyThreadCount(c.text), c.ready) << c.text;
}

}  // namespace
}  // namespace hearth
