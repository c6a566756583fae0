/*
 * Fills info and stamp from the same stat buffer, so the two describe the target at one moment.
 */
#include "platform/path_stat.h"

#include <sys/stat.h>

#include "platform/stat_info.h"

namespace hearth {

PathStat StatNoticingLink(const std::string& path) {
  PathStat result;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return result;
  if (S_ISLNK(st.st_mode)) {
    // Set before the second stat, so a dangling link is still reported as a link.
    result.symlink = true;
    if (::stat(path.c_str(), &st) != 0) return result;  // dangling: nothing
  }
  result.info = FileInfoOf(st);
  result.stamp = StampOfStat(st);
  return result;
}

}  // namespace hearth
