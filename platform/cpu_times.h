#pragma once
// How much of the machine's CPU time went idle: a thread that would look
// for work without sleeping does so only while CPUs stand idle, as on a busy
// machine its look takes the CPU from a thread that has work.
#include <cstdint>
#include <string_view>

#include "platform/unique_fd.h"

namespace hearth {

// Cumulative CPU time of the whole machine since its start, in the kernel's
// clock ticks: all of it, and the part that stood idle (waiting for I/O
// included; time taken by the hypervisor is not idle).
struct CpuTimes {
  uint64_t idle = 0;
  uint64_t total = 0;
};

// Reads the first line of /proc/stat ("cpu  user nice system idle iowait
// irq softirq steal ..."). False when the text does not start with one.
bool ParseCpuTimes(std::string_view stat_text, CpuTimes& times);

class CpuTimesReader {
 public:
  CpuTimesReader();  // opens /proc/stat; without it, Read always fails

  // The machine's CPU times now; false when they can't be read.
  bool Read(CpuTimes& times) const;
  // CPUs online (at least 1).
  int64_t Cpus() const { return cpus_; }

 private:
  UniqueFd stat_;
  int64_t cpus_;
};

}  // namespace hearth
