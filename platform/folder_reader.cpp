#include "platform/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/stat_info.h"
#include "platform/unique_fd.h"

namespace hearth {

FolderReader::FolderReader(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return;
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return;  // fd still owns the descriptor and closes it
  fd_ = fd.Release();          // from here the stream owns it
  dir_ = dir;
}

FolderReader::~FolderReader() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

bool FolderReader::Next(FolderItem& item) {
  if (dir_ == nullptr) return false;
  for (;;) {
    // readdir on a stream that this thread alone reads is safe (readdir_r is
    // the deprecated form). NOLINTNEXTLINE(concurrency-mt-unsafe)
    const dirent* e = ::readdir(static_cast<DIR*>(dir_));
    if (e == nullptr) return false;  // the end, or a read error
    item.name = e->d_name;
    if (item.name == "." || item.name == "..") continue;
    item.listed_kind = e->d_type == DT_REG   ? EntryKind::kFile
                       : e->d_type == DT_DIR ? EntryKind::kFolder
                                             : EntryKind::kNone;
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems don't fill in the type: ask for it.
      struct stat st {};
      item.is_symlink =
          ::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    } else {
      item.is_symlink = e->d_type == DT_LNK;
    }
    return true;
  }
}

FileInfo FolderReader::Stat(const char* name) const {
  struct stat st {};
  if (dir_ == nullptr || name[0] == '\0' || ::fstatat(fd_, name, &st, 0) != 0) return {};
  return FileInfoOf(st);
}

std::optional<ChangeStamp> FolderReader::Stamp() const {
  struct stat st {};
  if (dir_ == nullptr || ::fstat(fd_, &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

}  // namespace hearth
