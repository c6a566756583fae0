#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/small_file.h"
#include "platform/unique_fd.h"

namespace hearth {
namespace {

// Closes the file and reports whether the kernel accepted the close (a
// deferred write error shows here); after EINTR the descriptor is gone on Linux.
bool CloseChecked(UniqueFd& file) {
  return ::close(file.Release()) == 0 || errno == EINTR;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the rename itself durable. A folder that can't be opened or synced
// (some file systems refuse) leaves the replacement done but not yet on disk.
void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.IsOpen()) ::fsync(dir.Get());
}

}  // namespace

WholeFileRead ReadWholeFile(const std::string& path, std::string& out) {
  // The small-file reader's checks (never a FIFO, a dangling symlink counts
  // as there), without its size bound: the one past the largest size keeps
  // its arithmetic whole.
  switch (ReadSmallFile(path, std::numeric_limits<size_t>::max() - 1, out)) {
    case SmallFileRead::kRead:
      return WholeFileRead::kRead;
    case SmallFileRead::kMissing:
      return WholeFileRead::kMissing;
    default:
      return WholeFileRead::kFailed;
  }
}

std::string ReplacementPath(const std::string& path) { return path + ".new"; }

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
  if (path.empty()) return false;
  const std::string fresh = ReplacementPath(path);
  struct stat old {};
  const bool had_old = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  UniqueFd file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.IsOpen()) return false;
  bool ok = WriteAll(file.Get(), contents);
  if (ok && had_old) ::fchmod(file.Get(), old.st_mode & 07777);
  ok = ok && ::fsync(file.Get()) == 0;
  ok = CloseChecked(file) && ok;
  ok = ok && ::rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(fresh.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace hearth
