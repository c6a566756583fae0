/*
 * Counts failed logins per address and turns the count into a wait, which Record returns but does
 * not itself sleep. Each address has an entry in entries_ and a node in ages_, which must be added
 * and removed together under lock_.
 */
#include "net/login_delay.h"

#include <algorithm>

namespace hearth {

int32_t LoginDelayMillis(int32_t failures, TLoginDelay::TLimits limits) {
  if (limits.FailuresBeforeDelay <= 0 || limits.MaxDelaySeconds <= 0) return 0;
  if (failures < limits.FailuresBeforeDelay) return 0;
  const int64_t bound = static_cast<int64_t>(limits.MaxDelaySeconds) * 1000;
  // With limits 5 and 30, 5 failures give 1000 ms, 7 give 4000, and 10 give 32000, cut to 30000.
  // The cap of 30 keeps the 64-bit shift from overflowing.
  const int32_t doublings = std::min<int32_t>(failures - limits.FailuresBeforeDelay, 30);
  const int64_t delay = static_cast<int64_t>(TLoginDelay::kFirstDelayMillis) << doublings;
  return static_cast<int32_t>(std::min<int64_t>({delay, bound, INT32_MAX}));
}

// Splicing moves the node without invalidating entry.age.
void TLoginDelay::Touch(TEntry& entry) { ages_.splice(ages_.end(), ages_, entry.age); }

TLoginDelay::TVerdict TLoginDelay::Record(std::string_view address, bool success, TLimits limits,
                                          uint64_t now_ms) {
  TVerdict verdict;
  if (limits.FailuresBeforeDelay <= 0 || limits.MaxDelaySeconds <= 0) return verdict;
  std::lock_guard hold(lock_);
  auto found = entries_.find(std::string(address));
  if (found != entries_.end() && now_ms - found->second.last_failure_ms > kQuietMillis) {
    ages_.erase(found->second.age);
    entries_.erase(found);
    found = entries_.end();
  }
  const int32_t before = found == entries_.end() ? 0 : found->second.failures;
  // Taken from the earlier failures, before success is looked at: with a limit of 5 the fifth
  // failure is still answered at once and the sixth attempt waits.
  verdict.DelayMillis = LoginDelayMillis(before, limits);
  if (success) {
    if (found != entries_.end()) {
      ages_.erase(found->second.age);
      entries_.erase(found);
    }
    verdict.Failures = before;
    return verdict;
  }
  if (found == entries_.end()) {
    if (entries_.size() >= kMaxAddresses) {
      // The key is read from the front node, so the map entry goes before the node.
      entries_.erase(ages_.front());
      ages_.pop_front();
    }
    found = entries_.emplace(std::string(address), TEntry{}).first;
    found->second.age = ages_.insert(ages_.end(), found->first);
  } else {
    Touch(found->second);
  }
  TEntry& entry = found->second;
  if (entry.failures < INT32_MAX) ++entry.failures;
  entry.last_failure_ms = now_ms;
  verdict.Failures = entry.failures;
  // The flag goes with the entry, so a forgotten address can be reported again.
  if (verdict.DelayMillis > 0 && !entry.logged) {
    entry.logged = true;
    verdict.NewlySlowed = true;
  }
  return verdict;
}

size_t TLoginDelay::Count() const {
  std::lock_guard hold(lock_);
  return entries_.size();
}

void TLoginDelay::Clear() {
  std::lock_guard hold(lock_);
  entries_.clear();
  ages_.clear();
}

TLoginDelay& LoginDelays() {
  static TLoginDelay* table = new TLoginDelay;
  return *table;
}

}  // namespace hearth
