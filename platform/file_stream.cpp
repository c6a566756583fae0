#include "platform/file_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "platform/stat_info.h"

namespace hearth {
namespace {

bool TakeLock(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however it grows
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

FileStream::OpenError ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileStream::OpenError::kMissing;
    case EEXIST:
      return FileStream::OpenError::kExists;
    default:
      return FileStream::OpenError::kOther;
  }
}

}  // namespace

bool FileStream::Open(const std::string& path, int flags, bool exclusive_lock) {
  Close();
  open_error_ = OpenError::kNone;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_error_ = ErrorOf(errno);
    return false;
  }
  UniqueFd owner(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    open_error_ = OpenError::kMissing;  // only regular files are files here
    return false;
  }
  if (!TakeLock(fd, exclusive_lock)) {
    open_error_ = (errno == EAGAIN || errno == EACCES) ? OpenError::kLocked : OpenError::kOther;
    return false;
  }
  fd_ = std::move(owner);
  opened_info_ = FileInfoOf(st);
  return true;
}

bool FileStream::OpenRead(const std::string& path) {
  // O_NONBLOCK so a FIFO in the tree can't hang the open; cleared again below.
  // Of the flags that F_SETFL sets, the open gave O_NONBLOCK alone, so
  // setting none clears it without asking for the flags first.
  if (!Open(path, O_RDONLY | O_NONBLOCK, false)) return false;
  fcntl(fd_.Get(), F_SETFL, 0);
  return true;
}

bool FileStream::CreateNew(const std::string& path) {
  return Open(path, O_RDWR | O_CREAT | O_EXCL, true);
}

bool FileStream::OpenExclusive(const std::string& path, bool create) {
  return Open(path, O_RDWR | (create ? O_CREAT : 0), true);
}

int64_t FileStream::Size() const {
  struct stat st {};
  if (!fd_.IsOpen() || fstat(fd_.Get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileStream::Seek(int64_t offset) {
  return fd_.IsOpen() && lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) == offset;
}

int64_t FileStream::Read(char* buffer, int64_t size) {
  if (!fd_.IsOpen()) return -1;
  for (;;) {
    ssize_t n = ::read(fd_.Get(), buffer, static_cast<size_t>(size));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

int64_t FileStream::ReadFull(char* buffer, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    int64_t n = Read(buffer + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t FileStream::ReadFullAt(char* buffer, int64_t size, int64_t offset) {
  if (!fd_.IsOpen()) return -1;
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_.Get(), buffer + done, static_cast<size_t>(size - done),
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool FileStream::WriteAll(const char* data, int64_t size) {
  if (!fd_.IsOpen()) return false;
  int64_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_.Get(), data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += n;
  }
  return true;
}

bool FileStream::Sync() { return fd_.IsOpen() && fsync(fd_.Get()) == 0; }

bool FileStream::Truncate(int64_t size) {
  return fd_.IsOpen() && ftruncate(fd_.Get(), static_cast<off_t>(size)) == 0;
}

bool FileStream::SetRoomAside(int64_t bytes) {
  const int64_t end = Size();
  return end >= 0 && bytes > 0 &&
         ::fallocate(fd_.Get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(end),
                     static_cast<off_t>(bytes)) == 0;
}

bool FileStream::FreeRoomPastEnd() {
  // Cutting a file at its own size frees the blocks set aside past it.
  const int64_t end = Size();
  return end >= 0 && Truncate(end);
}

bool IsLockedByWriter(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  UniqueFd owner(fd);
  struct flock lock {};
  lock.l_type = F_WRLCK;  // would a writer's lock be refused?
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool CopyIntoNew(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  UniqueFd in_owner(in);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  UniqueFd out_owner(out);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      if (fsync(out) == 0) return true;
      break;
    }
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        done = -1;
        break;
      }
      done += w;
    }
    if (done < 0) break;
  }
  out_owner.Reset();
  ::unlink(to.c_str());  // nothing half done is left behind
  return false;
}

}  // namespace

namespace {

// A move inside one file system that never replaces: 0, or the errno of the
// failure (EEXIST when the target is there).
int MoveWithinFileSystem(const std::string& from, const std::string& to) {
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // The file system refuses the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// A hidden name beside `to` for the copy of `from` in progress: "." and the
// source's own name, which is unique to its writer (a temporary part file).
std::string StagingName(const std::string& from, const std::string& to) {
  const size_t to_slash = to.rfind('/');
  const size_t from_slash = from.rfind('/');
  std::string staging = to_slash == std::string::npos ? std::string() : to.substr(0, to_slash + 1);
  staging += '.';
  staging += from_slash == std::string::npos ? from : from.substr(from_slash + 1);
  return staging;
}

}  // namespace

MoveResult MoveNoReplace(const std::string& from, const std::string& to) {
  const int err = MoveWithinFileSystem(from, to);
  if (err == 0) return MoveResult::kMoved;
  if (err == EEXIST) return MoveResult::kTargetTaken;
  if (err != EXDEV) return MoveResult::kFailed;
  // Across file systems the copy is made under a hidden name first and moved
  // into place whole, so nothing half copied ever stands under the target.
  const std::string staging = StagingName(from, to);
  if (!CopyIntoNew(from, staging)) return MoveResult::kFailed;
  const int placed = MoveWithinFileSystem(staging, to);
  if (placed != 0) {
    ::unlink(staging.c_str());
    return placed == EEXIST ? MoveResult::kTargetTaken : MoveResult::kFailed;
  }
  ::unlink(from.c_str());
  return MoveResult::kMoved;
}

}  // namespace hearth
