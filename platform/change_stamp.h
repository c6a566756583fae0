#pragma once
// What tells whether a folder changed since it was last looked at: its
// identity (device, inode) and its last modification and status-change times
// in nanoseconds. Creating, removing or renaming an entry changes both times;
// setting the modification time back by hand still changes the status-change
// time.
#include <cstdint>
#include <optional>
#include <string>

namespace hearth {

struct ChangeStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified_ns = 0;  // st_mtim, nanoseconds since the Unix epoch
  int64_t changed_ns = 0;   // st_ctim, nanoseconds since the Unix epoch

  bool operator==(const ChangeStamp&) const = default;
};

// The stamp of what `path` names (symlinks followed); nothing when it names
// nothing.
std::optional<ChangeStamp> StampOf(const std::string& path);

// The wall clock (CLOCK_REALTIME) in nanoseconds since the Unix epoch: the
// clock file times are taken from.
int64_t WallClockNanos();

}  // namespace hearth
