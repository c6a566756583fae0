/*
 * Answers reverse lookups from a shared list and asks the resolver on a miss, outside the lock so
 * that a slow name service holds up no other reader.
 */
#include "net/lookup_cache.h"

#include <mutex>
#include <shared_mutex>

namespace hearth {

TOakDNS::TOakDNS(ReverseResolver& resolver) : resolver_(&resolver) {}

std::string TOakDNS::HostName(uint32_t address) {
  {
    std::shared_lock<std::shared_mutex> hold(lock_);
    for (const auto& entry : names_) {
      if (entry.second == address) return entry.first;
    }
  }
  return Lookup(address);
}

std::string TOakDNS::Lookup(uint32_t address) {
  std::string name;
  if (!resolver_.load()->NameOf(address, name)) name.clear();
  std::lock_guard<std::shared_mutex> hold(lock_);
  // Two threads that miss together may both add the address; the older entry answers until it is
  // dropped.
  names_.emplace_back(name, address);
  while (names_.size() > static_cast<size_t>(kMaxEntries)) names_.pop_front();
  return name;
}

int32_t TOakDNS::Count() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return static_cast<int32_t>(names_.size());
}

TOakDNS& LookupCache() {
  static TOakDNS* cache = new TOakDNS;
  return *cache;
}

}  // namespace hearth
