#pragma once
// Whether the machine has a CPU to spare now: a thread that would look for
// work without sleeping does so only then, as on a loaded machine its look
// takes the CPU from a thread that has work.
#include <cstdint>
#include <string_view>

#include "platform/unique_fd.h"

namespace hearth {

// The threads running or ready to run that a text of /proc/loadavg gives
// ("0.50 0.40 0.30 3/612 12345" gives 3); -1 when the text holds none.
int64_t ReadyThreadCount(std::string_view loadavg_text);

class CpuSpareProbe {
 public:
  CpuSpareProbe();  // opens /proc/loadavg; without it, no CPU is ever spare

  // True when fewer threads are ready to run, the caller among them, than
  // the machine has CPUs online. False when that can't be read.
  bool SpareNow() const;

 private:
  UniqueFd loadavg_;
  long cpus_;
};

}  // namespace hearth
