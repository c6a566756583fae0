/*
 * Reads a POSIX clock in nanoseconds and divides down to the caller's unit.
 */
#include "platform/clock.h"

#include <time.h>

namespace hearth {

namespace {
uint64_t Read(clockid_t clock, uint64_t unit_ns) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // The division truncates: 1 s and 2999999 ns give 1002 ms.
  return (static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec)) /
         unit_ns;
}
}  // namespace

uint64_t MonotonicMillis() {
  return Read(CLOCK_MONOTONIC, 1000000u);
}
uint64_t ProcessCpuMicros() {
  return Read(CLOCK_PROCESS_CPUTIME_ID, 1000u);
}

}  // namespace hearth
