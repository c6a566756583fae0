#pragma once
// TOakDNS: a bounded cache of reverse name lookups, so that each connection
// can be logged with its peer's host name without asking the name service
// again for a known address. Failed lookups are cached as empty names.
// Safe from any thread; its lock is never held while a lookup runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/ip_address.h"
#include "platform/name_lookup.h"

namespace hearth {

// How long a connection waits for the name of an address the cache does not
// know yet, and how many such lookups may wait on the name service at once.
inline constexpr std::chrono::milliseconds kPeerLookupWait{1000};
inline constexpr int32_t kMaxRunningLookups = 4;

class TOakDNS {
 public:
  static constexpr int32_t kMaxEntries = 1000;

  explicit TOakDNS(ReverseResolver& resolver = SystemReverseResolver());
  // Waits for the lookups that HostNameWithin left running.
  ~TOakDNS();
  TOakDNS(const TOakDNS&) = delete;
  TOakDNS& operator=(const TOakDNS&) = delete;

  // The cached name of the address (first entry wins), else Lookup.
  std::string HostName(const TIpAddress& address);
  // Asks the resolver (no lock held), appends the answer (also an empty one),
  // drops the oldest entries beyond kMaxEntries, returns the name.
  std::string Lookup(const TIpAddress& address);

  // The cached name of the address, or the answer of a lookup that ends
  // within `wait`. The lookup runs on a thread of its own and goes on when
  // the wait ends first: the cache learns the name when it comes. A caller
  // for an address whose lookup already runs waits for that one. Nothing
  // when no answer came in time, or, at once, when kMaxRunningLookups other
  // addresses are being looked up.
  std::optional<std::string> HostNameWithin(const TIpAddress& address, std::chrono::milliseconds wait);

  // Replaces the resolver (tests); the old one must stay valid while a
  // lookup that began before may still run.
  void SetResolver(ReverseResolver& resolver) { resolver_.store(&resolver); }
  int32_t Count() const;

 private:
  struct Pending {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    std::string name;
  };

  std::optional<std::string> Cached(const TIpAddress& address) const;
  void Append(std::string name, const TIpAddress& address);
  void RunLookup(const TIpAddress& address, std::shared_ptr<Pending> pending);

  std::atomic<ReverseResolver*> resolver_;
  // Shared while names are looked for, as every connection does; exclusive
  // only to add one.
  mutable std::shared_mutex lock_;
  std::deque<std::pair<std::string, TIpAddress>> names_;  // oldest first

  // The lookups that run on threads of their own, by address. Taken before
  // lock_ where both are held.
  std::mutex running_lock_;
  std::condition_variable all_ended_;
  std::map<TIpAddress, std::shared_ptr<Pending>> running_;
};

// The process-wide cache; never destroyed, so abandoned threads may use it
// until the process exits.
TOakDNS& LookupCache();

// The host name a connection from `address` is logged with. With lookups on:
// the process-wide cache's name within kPeerLookupWait, or the dotted address
// when none came in time. With them off: the dotted address, asking nobody.
std::string PeerHostName(const TIpAddress& address, bool reverse_lookup);

}  // namespace hearth
