#include "platform/path_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <vector>

namespace hearth {
namespace {

// A folder of the path changes where the path leads when it is moved or
// removed; the file also when its last link goes, or its name is given to
// another file (both change its link count, a notice of its attributes).
constexpr uint32_t kFolderNotices = IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFileNotices = IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;

// File systems whose every change passes through this machine's kernel, so
// none is made without a notice: ext2/3/4, XFS, Btrfs, tmpfs, F2FS, ZFS.
bool OnLocalFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:
    case 0x58465342:
    case 0x9123683E:
    case 0x01021994:
    case 0xF2F52010:
    case 0x2FC12FC1:
      return true;
    default:
      return false;
  }
}

// `name` in the folder `at`, as a handle that only names it; a symlink is
// not followed, and is refused.
UniqueFd OpenName(int at, const std::string& name, bool folder) {
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
  int fd;
  do {
    fd = ::openat(at, name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

bool StatOf(int fd, struct stat& st) { return ::fstat(fd, &st) == 0; }

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return StatOf(a, sa) && StatOf(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The names of an absolute path below "/"; empty when it is not written the
// one plain way (no empty, "." or ".." name, no trailing "/").
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  if (path.size() < 2 || path[0] != '/') return names;
  size_t from = 1;
  for (;;) {
    size_t slash = path.find('/', from);
    std::string name = path.substr(from, slash == std::string::npos ? slash : slash - from);
    if (name.empty() || name == "." || name == "..") return {};
    names.push_back(std::move(name));
    if (slash == std::string::npos) return names;
    from = slash + 1;
  }
}

}  // namespace

bool PathWatch::Set(const std::string& path, uint64_t device, uint64_t inode) {
  Clear();
  const std::vector<std::string> names = NamesOf(path);
  if (names.empty()) return false;
  UniqueFd notices(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!notices.IsOpen() || !at.IsOpen()) return false;
  // Each name is opened in the folder already watched, and the watch is put
  // on exactly what was opened (through its handle's /proc link), so the
  // chain of watches is the chain the path walks.
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    UniqueFd here = OpenName(at.Get(), names[i], !last);
    struct stat st;
    if (!here.IsOpen() || !StatOf(here.Get(), st) || !OnLocalFileSystem(here.Get())) return false;
    if (last && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != device ||
                 static_cast<uint64_t>(st.st_ino) != inode)) {
      return false;
    }
    const std::string handle = "/proc/self/fd/" + std::to_string(here.Get());
    if (::inotify_add_watch(notices.Get(), handle.c_str(), last ? kFileNotices : kFolderNotices) <
        0) {
      return false;
    }
    // The name may have been moved between the open and the watch, unseen:
    // with the watch on, it must still lead to what was watched.
    UniqueFd again = OpenName(at.Get(), names[i], !last);
    if (!again.IsOpen() || !SameFile(here.Get(), again.Get())) return false;
    at = std::move(here);
  }
  notices_ = std::move(notices);
  return true;
}

bool PathWatch::Quiet() const {
  if (!notices_.IsOpen()) return false;
  struct pollfd p = {notices_.Get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

}  // namespace hearth
