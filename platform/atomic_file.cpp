#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hearth {
namespace {

// Owns one descriptor; Close reports whether the kernel accepted the close.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  bool Close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR;  // after EINTR the descriptor is gone on Linux
  }

 private:
  int fd_;
};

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
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

WholeFileRead ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    return (errno == ENOENT || errno == ENOTDIR) ? WholeFileRead::kMissing : WholeFileRead::kFailed;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || S_ISDIR(st.st_mode)) return WholeFileRead::kFailed;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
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

  FileHandle file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return false;
  bool ok = WriteAll(file.get(), contents);
  if (ok && had_old) ::fchmod(file.get(), old.st_mode & 07777);
  ok = ok && ::fsync(file.get()) == 0;
  ok = file.Close() && ok;
  ok = ok && ::rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(fresh.c_str());
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}

}  // namespace hearth
