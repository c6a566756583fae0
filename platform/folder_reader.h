#pragma once
// A folder read one entry at a time, each entry looked at relative to the
// open folder: a caller that needs only the first entries of a large folder
// stops early and never pays for the rest.
#include <optional>
#include <string>
#include <string_view>

#include "platform/change_stamp.h"
#include "platform/file_info.h"

namespace hearth {

// One name as the folder gives it.
struct FolderItem {
  std::string_view name;  // valid until the reader's next call of Next
  bool is_symlink = false;
  // The kind the folder gives for the name itself, without a look at the
  // entry: kFile or kFolder; kNone for a symlink, anything else, or when the
  // file system doesn't say.
  EntryKind listed_kind = EntryKind::kNone;
};

class FolderReader {
 public:
  // Opens `folder` (symlinks on the way are followed); IsOpen tells whether
  // that worked.
  explicit FolderReader(const std::string& folder);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }

  // The next name in the order the file system gives them ("." and ".." left
  // out); false at the end or on a read error.
  bool Next(FolderItem& item);

  // Kind, size and time of the name in this folder, symlinks followed: kind
  // kNone when it names nothing (a dangling symlink, a name that is gone).
  FileInfo Stat(const std::string& name) const { return Stat(name.c_str()); }
  // The same for a NUL-terminated name.
  FileInfo Stat(const char* name) const;

  // The stamp of the open folder itself; nothing when it isn't open.
  std::optional<ChangeStamp> Stamp() const;

 private:
  void* dir_ = nullptr;  // the DIR stream; it owns the folder's descriptor
  int fd_ = -1;          // that descriptor, for the lookups relative to it
};

}  // namespace hearth
