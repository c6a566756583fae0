#pragma once
// One look at a path for path resolution: what it leads to, whether its own
// last name is a symlink, and the change stamp of what it leads to, from one
// lstat (a second stat only for a symlink).
#include <optional>
#include <string>

#include "platform/change_stamp.h"
#include "platform/file_info.h"

namespace hearth {

struct PathStat {
  FileInfo info;  // symlinks followed; kind kNone when the path leads nowhere
  // The last name is a symlink (dangling or not). A path that ends with "/"
  // is followed through its last symlink by the kernel, so this stays false.
  bool symlink = false;
  std::optional<ChangeStamp> stamp;  // nothing when the path leads nowhere
};

PathStat StatNoticingLink(const std::string& path);

}  // namespace hearth
