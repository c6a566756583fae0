#pragma once
// A file kept open for appending: every write lands at the end (O_APPEND),
// so other processes appending to the same file never overwrite a line.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace hearth {

class AppendFile {
 public:
  // Opens the file at `path` for appending, creating it when missing (0666
  // less the umask) and not inherited by child processes. An earlier open
  // file is closed first. False when it can't be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_.IsOpen(); }
  void Close() { fd_.Reset(); }

  // True when the file a path leads to (its device and inode, as StatPath
  // gives them) is the open file: false once the file was moved away,
  // removed or replaced.
  bool Is(uint64_t device, uint64_t inode) const {
    return fd_.IsOpen() && device == device_ && inode == inode_;
  }

  // The open file's device and inode (0 when none is open).
  uint64_t Device() const { return device_; }
  uint64_t Inode() const { return inode_; }

  // Writes every byte with one write (a short one is continued); false on
  // failure (a full disk, a file-size limit), and then the bytes that did go
  // in are cut off again, so no torn line stays at the end.
  bool Append(std::string_view bytes);

 private:
  void CutBack(size_t written);
  UniqueFd fd_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace hearth
