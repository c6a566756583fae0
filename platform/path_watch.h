#pragma once
// PathWatch: tells, without a look at the disk, that a path still leads to
// the file it led to when the watch was set. The kernel's change notices
// (inotify) are asked for on the file and on every folder above it: any
// move, removal or replacement of one of them leaves a notice, queued before
// the call that made the change returns. Checking for a notice costs one
// poll, where a look at the path walks every folder of it.
//
// A watch is set only where such notices are complete: every name on the
// path a real folder or file (no symlink to retarget unseen), and each on a
// local file system, where every change passes through this kernel. Anywhere
// else Set fails and the caller looks at the path itself. A file system
// mounted over a folder of the path later leaves no notice.
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace hearth {

class PathWatch {
 public:
  // Watches the file at the absolute `path` and each folder above it, in
  // place of any earlier watch, provided the path leads to the file with
  // this device and inode. False (and nothing watched) when it doesn't, or
  // when the path can't be watched as above.
  bool Set(const std::string& path, uint64_t device, uint64_t inode);
  void Clear() { notices_.Reset(); }
  bool IsSet() const { return notices_.IsOpen(); }

  // True while the watch is set and has no notice: the path still leads to
  // the file. A notice of a change that leaves the path as it was (a mode
  // changed, a second link made) also makes it false until Set is called
  // again.
  bool Quiet() const;

 private:
  UniqueFd notices_;
};

}  // namespace hearth
