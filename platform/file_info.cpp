#include "platform/file_info.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/stat_info.h"

namespace hearth {

FileInfo FileInfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::kFolder;
  } else {
    info.kind = EntryKind::kOther;
  }
  info.size = static_cast<int64_t>(st.st_size);
  info.write_time = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  return info;
}

FileInfo StatPath(const std::string& path) {
  struct stat st {};
  // Every failure, a denied search as much as a missing path, yields the default kNone.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return FileInfoOf(st);
}

namespace {
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& out) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  // readdir on a stream that this thread alone reads is safe (readdir_r is
  // the deprecated form). NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    // The path is built while name still holds its text; the next line moves it out.
    entry.info = StatPath(base + name);
    entry.name = std::move(name);
    // Entries are appended: what out held before stays.
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace hearth
