/*
 * Turns stat results and the wall clock into nanosecond counts on one scale, so file times compare
 * directly with WallClockNanos.
 */
#include "platform/change_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include "platform/stat_info.h"

namespace hearth {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t Nanos(const timespec& ts) {
  // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

}  // namespace

ChangeStamp StampOfStat(const struct stat& st) {
  ChangeStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.modified_ns = Nanos(st.st_mtim);
  stamp.changed_ns = Nanos(st.st_ctim);
  return stamp;
}

std::optional<ChangeStamp> StampOf(const std::string& path) {
  struct stat st {};
  // Any stat failure gives nothing, a denied folder as well as a missing path.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

int64_t WallClockNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return Nanos(ts);
}

}  // namespace hearth
