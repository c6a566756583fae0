#pragma once
// What the system needs to know of a path on disk: kind, size and last-write
// time. Symlinks are followed; a dangling one is nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace hearth {

enum class EntryKind { kNone, kFile, kFolder, kOther };  // kOther: FIFO, socket, device

struct FileInfo {
  EntryKind kind = EntryKind::kNone;
  int64_t size = 0;
  int64_t write_time = 0;  // Unix seconds, UTC, whole seconds
  uint64_t device = 0;     // identify the real file (loop checks)
  uint64_t inode = 0;
};

// Follows symlinks. Returns kind kNone when the path names nothing.
FileInfo StatPath(const std::string& path);

inline bool IsFolder(const std::string& path) { return StatPath(path).kind == EntryKind::kFolder; }
inline bool IsRegularFile(const std::string& path) { return StatPath(path).kind == EntryKind::kFile; }

// One entry of a folder, as `ListFolder` returns it ("." and ".." left out).
struct FolderEntry {
  std::string name;  // bytes as the disk holds them
  FileInfo info;     // kind kNone for a dangling symlink
};

// Entries of a folder in the order the file system gives them. False when the
// folder can't be opened.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& out);

}  // namespace hearth
