#include "platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace hearth {
namespace {

// Read in pieces of this size; an access file is normally far smaller.
constexpr size_t kReadChunk = 65536;

}  // namespace

SmallFileRead ReadSmallFile(const std::string& path, size_t max_bytes, std::string& out) {
  out.clear();
  struct stat st {};
  if (path.empty()) return SmallFileRead::kMissing;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return SmallFileRead::kUnreadable;
    struct stat link {};
    return ::lstat(path.c_str(), &link) == 0 ? SmallFileRead::kDangling : SmallFileRead::kMissing;
  }
  if (!S_ISREG(st.st_mode)) return SmallFileRead::kNotRegular;
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return SmallFileRead::kTooLarge;
  // O_NONBLOCK: should the name have become a FIFO since the stat, the open
  // returns at once instead of waiting for a writer; the fstat then sees it.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) {
    return errno == ENOENT ? SmallFileRead::kMissing : SmallFileRead::kUnreadable;
  }
  if (::fstat(file.Get(), &st) != 0) return SmallFileRead::kUnreadable;
  if (!S_ISREG(st.st_mode)) return SmallFileRead::kNotRegular;
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return SmallFileRead::kTooLarge;
  // One byte past the limit tells a file that grew since the fstat.
  std::string buf(kReadChunk, '\0');
  for (;;) {
    const size_t room = max_bytes + 1 - out.size();
    ssize_t n = ::read(file.Get(), buf.data(), room < buf.size() ? room : buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return SmallFileRead::kUnreadable;
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
    if (out.size() > max_bytes) {
      out.clear();
      return SmallFileRead::kTooLarge;
    }
  }
  return SmallFileRead::kRead;
}

}  // namespace hearth
