#pragma once
// Files that the servers read and write, with the sharing rules the system
// relies on: a reader takes a shared lock and is refused while a writer holds
// the file; a writer takes an exclusive lock. The locks are open-file-
// description locks (never waiting), advisory: a program outside hearth that
// takes none is not seen.
#include <cstdint>
#include <string>

#include "platform/file_info.h"
#include "platform/unique_fd.h"

namespace hearth {

class FileStream {
 public:
  // What an open failed on.
  enum class OpenError { kNone, kMissing, kLocked, kExists, kOther };

  FileStream() = default;
  FileStream(FileStream&&) noexcept = default;
  FileStream& operator=(FileStream&&) noexcept = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens an existing regular file for reading under a shared lock (other
  // readers allowed, a writer refuses it: kLocked).
  bool OpenRead(const std::string& path);
  // Creates a new file (never replaces one: kExists) for writing, under an
  // exclusive lock. Permissions 0644 (less the umask).
  bool CreateNew(const std::string& path);
  // Opens a file for reading and writing under an exclusive lock, creating it
  // when `create` is set. kLocked when another writer or reader holds it.
  bool OpenExclusive(const std::string& path, bool create);

  bool IsOpen() const { return fd_.IsOpen(); }
  OpenError LastOpenError() const { return open_error_; }
  // The descriptor, for a transfer by sendfile; -1 when closed.
  int Handle() const { return fd_.Get(); }

  // Size of the open file now; -1 on failure.
  int64_t Size() const;
  // Kind, size and write time of the file as it was opened (from the fstat
  // the open makes anyway); kind kNone while nothing is open.
  const FileInfo& OpenedInfo() const { return opened_info_; }
  // Positions the next read or write; false on failure.
  bool Seek(int64_t offset);
  // Reads up to `size` bytes at the position: the count read (0 at the end),
  // -1 on failure. Retries interrupted reads.
  int64_t Read(char* buffer, int64_t size);
  // Reads until `size` bytes or the end: the count read, -1 on failure.
  int64_t ReadFull(char* buffer, int64_t size);
  // ReadFull from `offset` on, leaving the position where it was (pread).
  int64_t ReadFullAt(char* buffer, int64_t size, int64_t offset);
  // Writes every byte (short writes are continued); false on failure (a full
  // disk, a file-size limit).
  bool WriteAll(const char* data, int64_t size);
  // Makes the written bytes durable.
  bool Sync();
  // Cuts the file to `size` bytes.
  bool Truncate(int64_t size);
  // Sets disk room aside for `bytes` more bytes past the end without
  // changing the file's size, so that the writes into it find their blocks
  // allocated and need no room found for each page. False when the file
  // system can't; some room may then be set aside all the same.
  // FreeRoomPastEnd gives back what the writes did not fill.
  bool SetRoomAside(int64_t bytes);
  bool FreeRoomPastEnd();
  // Closes the file (and so drops its lock).
  void Close() {
    fd_.Reset();
    opened_info_ = {};
  }

 private:
  bool Open(const std::string& path, int flags, bool exclusive_lock);

  UniqueFd fd_;
  FileInfo opened_info_;
  OpenError open_error_ = OpenError::kNone;
};

// True when another open file holds a writer's lock on the file at `path`
// (another hearthd still writing it).
bool IsLockedByWriter(const std::string& path);

// Removes a file (not a folder); false when it could not be removed.
bool RemoveFile(const std::string& path);
// Creates one folder level; true when it exists afterwards as a folder.
bool MakeFolder(const std::string& path);
// How a move that never replaces ended.
enum class MoveResult {
  kMoved,        // the file stands under the new name
  kTargetTaken,  // an entry had the new name (EEXIST), whatever it is or is by now
  kFailed,       // any other failure: a missing source or folder, no right, a full disk
};

// Moves a file to a new name, never replacing an existing one: renameat2
// with RENAME_NOREPLACE; link then unlink where the file system refuses that
// flag; across file systems a copy under a hidden name beside the target
// ("." + the source's name), moved into place the same way, then removal of
// the source. Unless kMoved, nothing has changed.
MoveResult MoveNoReplace(const std::string& from, const std::string& to);

}  // namespace hearth
