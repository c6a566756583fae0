#pragma once
// Monotonic time and the process's own CPU time.
#include <cstdint>

namespace hearth {

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC).
uint64_t MonotonicMillis();

// The same clock cut to 32 bits: the millisecond tick count, which wraps
// about every 49.7 days. Compare its values only by their difference.
inline uint32_t MonotonicMillis32() {
  return static_cast<uint32_t>(MonotonicMillis());
}

// CPU time used by the whole process so far, in microseconds.
uint64_t ProcessCpuMicros();

}  // namespace hearth
