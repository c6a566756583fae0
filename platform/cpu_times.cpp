#include "platform/cpu_times.h"

#include <fcntl.h>
#include <unistd.h>

namespace hearth {

namespace {

// The fields of the "cpu" line that hold time: user, nice, system, idle,
// iowait, irq, softirq, steal (guest time is counted in user already).
constexpr int kTimeFields = 8;
constexpr int kIdleField = 3;
constexpr int kIoWaitField = 4;
// Digits enough for any tick count, never an overflow.
constexpr size_t kMaxDigits = 19;

}  // namespace

bool ParseCpuTimes(std::string_view text, CpuTimes& times) {
  constexpr std::string_view kPrefix = "cpu ";
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t at = kPrefix.size();
  CpuTimes parsed;
  for (int field = 0; field < kTimeFields; ++field) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t first = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[at] - '0');
      ++at;
    }
    if (at == first || at - first > kMaxDigits) return false;
    if (field == kIdleField || field == kIoWaitField) parsed.idle += value;
    parsed.total += value;
  }
  times = parsed;
  return true;
}

CpuTimesReader::CpuTimesReader()
    : stat_(::open("/proc/stat", O_RDONLY | O_CLOEXEC)),
      cpus_(::sysconf(_SC_NPROCESSORS_ONLN) > 0 ? ::sysconf(_SC_NPROCESSORS_ONLN) : 1) {}

bool CpuTimesReader::Read(CpuTimes& times) const {
  if (!stat_.IsOpen()) return false;
  // The first line, the only one needed, is well under this.
  char text[256];
  ssize_t n = ::pread(stat_.Get(), text, sizeof text, 0);
  if (n <= 0) return false;
  return ParseCpuTimes(std::string_view(text, static_cast<size_t>(n)), times);
}

}  // namespace hearth
