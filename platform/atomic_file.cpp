#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  out.clear();
  // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is
  // refused below like every other entry that is not a regular file.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen()) {
    const int error = errno;
    struct stat link {};
    // A dangling symlink is there but leads nowhere: it can't be read.
    const bool dangling = error == ENOENT && ::lstat(path.c_str(), &link) == 0;
    return (error == ENOENT || error == ENOTDIR) && !dangling ? WholeFileRead::kMissing
                                                              : WholeFileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return WholeFileRead::kFailed;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return WholeFileRead::kFailed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return WholeFileRead::kRead;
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
