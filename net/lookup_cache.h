#pragma once
// TOakDNS: a bounded cache of reverse name lookups, so that each connection
// can be logged with its peer's host name without asking the name service
// again for a known address. Failed lookups are cached as empty names.
// Safe from any thread; its lock is never held while a lookup runs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/name_lookup.h"

namespace hearth {

class TOakDNS {
 public:
  static constexpr int32_t kMaxEntries = 1000;

  explicit TOakDNS(ReverseResolver& resolver = SystemReverseResolver());

  // The cached name of the address (first entry wins), else Lookup.
  std::string HostName(uint32_t address);
  // Asks the resolver (no lock held), appends the answer (also an empty one),
  // drops the oldest entries beyond kMaxEntries, returns the name.
  std::string Lookup(uint32_t address);

  // Replaces the resolver (tests); the old one must stay valid while a
  // lookup that began before may still run.
  void SetResolver(ReverseResolver& resolver) { resolver_.store(&resolver); }
  int32_t Count() const;

 private:
  std::atomic<ReverseResolver*> resolver_;
  // Shared while names are looked for, as every connection does; exclusive
  // only to add one.
  mutable std::shared_mutex lock_;
  std::deque<std::pair<std::string, uint32_t>> names_;  // oldest first
};

// The process-wide cache; never destroyed, so abandoned threads may use it
// until the process exits.
TOakDNS& LookupCache();

}  // namespace hearth
