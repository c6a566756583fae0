#include "tree/access_name_cache.h"

#include <algorithm>
#include <utility>

#include "platform/folder_names.h"
#include "tree/place_rules.h"

namespace hearth {

TAccessNameCache::TAccessNameCache(size_t capacity, std::function<int64_t()> now)
    : capacity_(std::max<size_t>(capacity, 1)), now_(std::move(now)) {}

size_t TAccessNameCache::Size() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size();
}

TAccessNameVariant TAccessNameCache::Lookup(const std::string& folder) {
  // The clock is read before the folder: the earlier time can only make an
  // entry count as racy, never trusted too soon.
  const int64_t now = now_();
  return LookupAt(folder, now, StampOf(folder));
}

TAccessNameVariant TAccessNameCache::Lookup(const std::string& folder,
                                            const std::optional<ChangeStamp>& stamp) {
  // What matters is that the clock is read before the names are: a change
  // the read misses then has a time too close to `now` for the entry to be
  // trusted, whenever the stamp was taken before it.
  return LookupAt(folder, now_(), stamp);
}

TAccessNameVariant TAccessNameCache::LookupAt(const std::string& folder, int64_t now,
                                              const std::optional<ChangeStamp>& stamp) {
  TAccessNameVariant unknown;
  unknown.Found = TAccessNameVariant::State::kUnknown;
  if (!stamp) return unknown;
  const Key key{stamp->device, stamp->inode};
  {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.stamp == *stamp && !it->second.racy) {
      return it->second.variant;
    }
  }

  // Names only: a folder of many files is not stat'ed entry by entry.
  folder_reads_.fetch_add(1);
  TAccessNameVariant variant;
  const bool read = VisitFolderNames(folder, [&variant](std::string_view name) {
    if (name == kAccessFileName || !IsAccessFileName(name)) return;
    if (variant.Found == TAccessNameVariant::State::kNone || name < variant.Name) {
      variant.Found = TAccessNameVariant::State::kFound;
      variant.Name = std::string(name);
    }
  });
  if (!read) return unknown;

  Entry entry;
  entry.stamp = *stamp;
  entry.racy = now - std::max(stamp->modified_ns, stamp->changed_ns) < kRacyWindowNanos;
  entry.variant = variant;
  std::lock_guard<std::mutex> hold(mutex_);
  if (entries_.size() >= capacity_ && entries_.find(key) == entries_.end()) entries_.clear();
  entries_[key] = std::move(entry);
  return variant;
}

TAccessNameCache& SharedAccessNameCache() {
  // Never destroyed: connection threads abandoned at a forced stop may still
  // look a folder up while the process exits.
  static TAccessNameCache* const cache = new TAccessNameCache();
  return *cache;
}

}  // namespace hearth
