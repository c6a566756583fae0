#include "net/lookup_cache.h"

#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "net/address_text.h"

namespace hearth {

TOakDNS::TOakDNS(ReverseResolver& resolver) : resolver_(&resolver) {}

TOakDNS::~TOakDNS() {
  std::unique_lock<std::mutex> hold(running_lock_);
  all_ended_.wait(hold, [this] { return running_.empty(); });
}

std::optional<std::string> TOakDNS::Cached(const TIpAddress& address) const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  for (const auto& entry : names_) {
    if (entry.second == address) return entry.first;
  }
  return std::nullopt;
}

void TOakDNS::Append(std::string name, const TIpAddress& address) {
  std::lock_guard<std::shared_mutex> hold(lock_);
  names_.emplace_back(std::move(name), address);
  while (names_.size() > static_cast<size_t>(kMaxEntries)) names_.pop_front();
}

std::string TOakDNS::HostName(const TIpAddress& address) {
  if (std::optional<std::string> name = Cached(address)) return *name;
  return Lookup(address);
}

std::string TOakDNS::Lookup(const TIpAddress& address) {
  std::string name;
  if (!resolver_.load()->NameOf(address, name)) name.clear();
  Append(name, address);
  return name;
}

std::optional<std::string> TOakDNS::HostNameWithin(const TIpAddress& address,
                                                   std::chrono::milliseconds wait) {
  if (std::optional<std::string> name = Cached(address)) return name;
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> hold(running_lock_);
    auto it = running_.find(address);
    if (it != running_.end()) {
      pending = it->second;
    } else {
      // A lookup that ended between the first look and this one has added
      // its name already (it adds it before it leaves running_).
      if (std::optional<std::string> name = Cached(address)) return name;
      if (running_.size() >= static_cast<size_t>(kMaxRunningLookups)) return std::nullopt;
      pending = std::make_shared<Pending>();
      try {
        std::thread(&TOakDNS::RunLookup, this, address, pending).detach();
      } catch (const std::system_error&) {
        return std::nullopt;  // no thread to spare: the caller does without the name
      }
      running_.emplace(address, pending);
    }
  }
  std::unique_lock<std::mutex> hold(pending->lock);
  if (!pending->done_signal.wait_for(hold, wait, [&] { return pending->done; }))
    return std::nullopt;
  return pending->name;
}

void TOakDNS::RunLookup(const TIpAddress& address, std::shared_ptr<Pending> pending) {
  std::string name;
  if (!resolver_.load()->NameOf(address, name)) name.clear();
  // The name is in the cache before the lookup leaves running_, and both
  // before its waiters wake, so whoever comes later finds it.
  Append(name, address);
  {
    std::lock_guard<std::mutex> hold(running_lock_);
    running_.erase(address);
    // Signalled under the lock: the destructor can't finish (and free this
    // object) before the lock is let go, after which nothing of it is touched.
    all_ended_.notify_all();
  }
  {
    std::lock_guard<std::mutex> done(pending->lock);
    pending->name = std::move(name);
    pending->done = true;
  }
  pending->done_signal.notify_all();
}

int32_t TOakDNS::Count() const {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return static_cast<int32_t>(names_.size());
}

TOakDNS& LookupCache() {
  static TOakDNS* cache = new TOakDNS;
  return *cache;
}

std::string PeerHostName(const TIpAddress& address, bool reverse_lookup) {
  if (!reverse_lookup) return AddressToText(address);
  std::optional<std::string> name = LookupCache().HostNameWithin(address, kPeerLookupWait);
  return name ? std::move(*name) : AddressToText(address);
}

}  // namespace hearth
