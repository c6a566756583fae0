#include "platform/cpu_spare.h"

#include <fcntl.h>
#include <unistd.h>

namespace hearth {

CpuSpareProbe::CpuSpareProbe()
    : loadavg_(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC)),
      cpus_(::sysconf(_SC_NPROCESSORS_ONLN)) {}

int64_t ReadyThreadCount(std::string_view loadavg_text) {
  // The fourth field is "ready/all": the digits just before the one slash.
  const size_t slash = loadavg_text.find('/');
  if (slash == std::string_view::npos) return -1;
  size_t first = slash;
  while (first > 0 && loadavg_text[first - 1] >= '0' && loadavg_text[first - 1] <= '9') --first;
  // Digits enough for any count of threads, never an overflow.
  constexpr size_t kMaxDigits = 9;
  if (first == slash || slash - first > kMaxDigits) return -1;
  int64_t count = 0;
  for (size_t i = first; i < slash; ++i) count = count * 10 + (loadavg_text[i] - '0');
  return count;
}

bool CpuSpareProbe::SpareNow() const {
  if (!loadavg_.IsOpen() || cpus_ <= 0) return false;
  // The whole line is a few dozen bytes.
  char text[128];
  ssize_t n = ::pread(loadavg_.Get(), text, sizeof text, 0);
  if (n <= 0) return false;
  const int64_t ready = ReadyThreadCount(std::string_view(text, static_cast<size_t>(n)));
  return ready >= 0 && ready < cpus_;
}

}  // namespace hearth
