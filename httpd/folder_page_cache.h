#pragma once
// TFolderPageCache: what folder pages keep of a folder between pages, the
// entries as the folder's names alone decide them (which are shown, their
// links, captions and order), so a later page of an unchanged folder reads
// no names and sorts nothing. Sizes and times are never kept: every page
// looks at each entry again.
//
// An entry is keyed by the folder's identity and change stamp and by all the
// page's listing depends on besides (path, settings, order, locale), and is
// kept only when the folder had not changed for a while before it was read:
// a name created within the same tick of the file system's clock as the
// stamp would not change it. The cache is bounded in listings and in bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/change_stamp.h"

namespace hearth {

struct FolderPageKey {
  ChangeStamp stamp;
  std::string folder;  // the path as the request resolved it
  std::string root;    // the public folder
  std::string locale;  // the collation's locale
  int order = 0;       // the sort order (by name, by type, by date)
  int64_t max_entries = 0;
  bool use_chat = false;
  bool utf8_names = false;  // links carry UTF-8 (Utf8Names)

  bool operator==(const FolderPageKey&) const = default;
  // The same folder and page but for the change times.
  bool SameBut(const FolderPageKey& other) const {
    return stamp.device == other.stamp.device && stamp.inode == other.stamp.inode &&
           folder == other.folder && root == other.root && locale == other.locale &&
           order == other.order && max_entries == other.max_entries && use_chat == other.use_chat &&
           utf8_names == other.utf8_names;
  }
};

template <typename Listing>
class TFolderPageCache {
 public:
  // A folder changed less than this before it was read is not kept: well
  // above the coarsest time steps of the file systems in use.
  static constexpr int64_t kRacyWindowNanos = 2'000'000'000;

  TFolderPageCache(size_t listings, size_t bytes) : max_listings_(listings), max_bytes_(bytes) {}
  TFolderPageCache(const TFolderPageCache&) = delete;
  TFolderPageCache& operator=(const TFolderPageCache&) = delete;

  // The listing kept under `key`, or null. Safe on any thread.
  std::shared_ptr<const Listing> Find(const FolderPageKey& key) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Kept& kept : kept_) {
      if (kept.key == key) {
        kept.used = ++uses_;
        return kept.listing;
      }
    }
    return nullptr;
  }

  // Whether a listing read from the folder whose stamp `key` holds, the
  // stamp taken after the wall clock showed `read_at`, may be kept: not when
  // the folder had changed too shortly before. Asked before the listing is
  // copied for Keep.
  static bool Settled(const FolderPageKey& key, int64_t read_at) {
    return read_at - std::max(key.stamp.modified_ns, key.stamp.changed_ns) >= kRacyWindowNanos;
  }

  // Keeps `listing` (`bytes` large) under `key`, read as Settled says. Not
  // kept when the folder had not settled, or it is larger than the whole
  // cache; older listings make room, and one of the same folder and page
  // with other change times goes.
  void Keep(FolderPageKey key, int64_t read_at, std::shared_ptr<const Listing> listing,
            size_t bytes) {
    if (!Settled(key, read_at)) return;
    if (bytes > max_bytes_ || max_listings_ == 0) return;
    std::vector<std::shared_ptr<const Listing>> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < kept_.size();) {
      if (kept_[i].key.SameBut(key)) {
        Drop(i, dropped);
      } else {
        ++i;
      }
    }
    while (!kept_.empty() && (kept_.size() >= max_listings_ || bytes_ + bytes > max_bytes_)) {
      size_t oldest = 0;
      for (size_t i = 1; i < kept_.size(); ++i) {
        if (kept_[i].used < kept_[oldest].used) oldest = i;
      }
      Drop(oldest, dropped);
    }
    kept_.push_back({std::move(key), std::move(listing), bytes, ++uses_});
    bytes_ += bytes;
  }

  size_t Size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return kept_.size();
  }

 private:
  struct Kept {
    FolderPageKey key;
    std::shared_ptr<const Listing> listing;
    size_t bytes = 0;
    uint64_t used = 0;  // when it was last found or kept
  };

  void Drop(size_t i, std::vector<std::shared_ptr<const Listing>>& dropped) {
    bytes_ -= kept_[i].bytes;
    dropped.push_back(std::move(kept_[i].listing));
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  const size_t max_listings_;
  const size_t max_bytes_;
  mutable std::mutex lock_;
  std::vector<Kept> kept_;
  size_t bytes_ = 0;
  uint64_t uses_ = 0;
};

}  // namespace hearth
