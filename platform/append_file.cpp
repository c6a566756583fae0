#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hearth {

bool AppendFile::Open(const std::string& path) {
  fd_.Reset();
  device_ = inode_ = 0;
  int fd;
  do {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the open
    // (and every writer waiting on the lock behind it).
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  UniqueFd owned(fd);
  struct stat st;
  // Only a regular file is a log: anything else takes no lines.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  fd_ = std::move(owned);
  return true;
}

bool AppendFile::Append(std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_.Get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written > 0) CutBack(written);
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

void AppendFile::CutBack(size_t written) {
  // With O_APPEND the offset stands right after this writer's bytes. They
  // are cut off only while they still end the file: bytes another process
  // appended after them are never cut.
  const off_t end = ::lseek(fd_.Get(), 0, SEEK_CUR);
  struct stat st;
  if (end < 0 || ::fstat(fd_.Get(), &st) != 0 || st.st_size != end) return;
  const off_t start = end - static_cast<off_t>(written);
  while (::ftruncate(fd_.Get(), start) != 0 && errno == EINTR) {
  }
}

}  // namespace hearth
