#pragma once
// The letter-case variants of the access file's name, remembered folder by
// folder, so that finding "HearthAuth.TXT" doesn't read a whole folder on
// every request. An entry is keyed by the folder's device and inode and
// trusted only while the folder's modification and status-change times are
// those it was read with; a folder that had changed shortly before it was
// read is read again next time, as a name created within the same tick of the
// file system's clock would not change those times.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/change_stamp.h"

namespace hearth {

// What a folder holds besides the exact lower-case access-file name.
struct TAccessNameVariant {
  enum class State : uint8_t {
    kNone,     // no other letter-case variant
    kFound,    // `Name` is the first variant in byte order
    kUnknown,  // the folder can't be read: nobody can tell
  };
  State Found = State::kNone;
  std::string Name;
};

class TAccessNameCache {
 public:
  // Folders remembered at most; when full, the cache starts over empty.
  static constexpr size_t kDefaultCapacity = 4096;
  // A folder changed less than this before it was read is read again: well
  // above the coarsest time steps of the file systems in use.
  static constexpr int64_t kRacyWindowNanos = 2'000'000'000;

  // `now` gives the wall clock in nanoseconds (tests pass their own).
  explicit TAccessNameCache(size_t capacity = kDefaultCapacity,
                            std::function<int64_t()> now = WallClockNanos);
  TAccessNameCache(const TAccessNameCache&) = delete;
  TAccessNameCache& operator=(const TAccessNameCache&) = delete;

  // The first name in byte order in `folder` (ends with "/") that is the
  // access file's name in another letter case than the exact lower-case one,
  // which the caller looks up directly. Safe on any thread.
  TAccessNameVariant Lookup(const std::string& folder);
  // Lookup with the stamp of a stat of `folder` that the caller has just
  // made (nothing: it named nothing), so the folder is not looked at twice.
  TAccessNameVariant Lookup(const std::string& folder, const std::optional<ChangeStamp>& stamp);

  // Folders read so far (not answered from the cache).
  uint64_t FolderReads() const { return folder_reads_.load(); }
  size_t Size() const;

 private:
  TAccessNameVariant LookupAt(const std::string& folder, int64_t now,
                              const std::optional<ChangeStamp>& stamp);

  struct Key {
    uint64_t device;
    uint64_t inode;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<uint64_t>()(k.inode) ^ (std::hash<uint64_t>()(k.device) << 1);
    }
  };
  struct Entry {
    ChangeStamp stamp;
    bool racy = false;  // changed shortly before it was read: read again
    TAccessNameVariant variant;
  };

  const size_t capacity_;
  const std::function<int64_t()> now_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;  // guarded by mutex_
  std::atomic<uint64_t> folder_reads_{0};
};

// The process-wide cache that path resolution uses; it lives until the
// process exits.
TAccessNameCache& SharedAccessNameCache();

}  // namespace hearth
