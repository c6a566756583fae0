#pragma once
#include <cstdint>

namespace hearth {
// The kernel thread id of the calling thread (tags log lines).
uint32_t CurrentThreadId();
}  // namespace hearth
