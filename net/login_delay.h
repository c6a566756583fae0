#pragma once
// TLoginDelay: failed logins slow down, per source address. After
// `failures_before_delay` failed logins from an address within kQuietMillis,
// every further login attempt from it (refused or not, so the answer's time
// tells nothing about the password) is answered only after a delay that
// doubles from 1 s up to a bound. A success, or kQuietMillis without a
// failure, counts the address afresh.
//
// One table per process, shared by HTTP and FTP, bounded to kMaxAddresses
// (the address touched longest ago is forgotten first). Safe from any thread;
// its lock is held only while the table is looked at, never while a wait runs.
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hearth {

class TLoginDelay {
 public:
  static constexpr size_t kMaxAddresses = 10000;
  // Failures older than this are forgotten.
  static constexpr uint64_t kQuietMillis = 10 * 60 * 1000;
  static constexpr int32_t kFirstDelayMillis = 1000;

  // The settings in force for one attempt; either of them 0 (or below)
  // switches the delay off.
  struct TLimits {
    int32_t FailuresBeforeDelay = 5;
    int32_t MaxDelaySeconds = 30;
  };

  struct TVerdict {
    int32_t DelayMillis = 0;   // wait this long before the answer
    bool NewlySlowed = false;  // the first delayed attempt of this episode
    int32_t Failures = 0;      // failures counted so far, this one included
  };

  // Records one login attempt of `address` (the text that stands for it)
  // at monotonic time `now_ms` and says how long its answer waits.
  TVerdict Record(std::string_view address, bool success, TLimits limits, uint64_t now_ms);

  size_t Count() const;
  void Clear();

 private:
  struct TEntry {
    int32_t failures = 0;
    uint64_t last_failure_ms = 0;
    bool logged = false;
    std::list<std::string>::iterator age;  // its place in ages_
  };
  void Touch(TEntry& entry);

  mutable std::mutex lock_;
  std::unordered_map<std::string, TEntry> entries_;
  std::list<std::string> ages_;  // touched longest ago first
};

// The delay of the attempt that follows `failures` failed ones: 0 while
// failures < failures_before_delay, then 1 s, 2 s, 4 s ... up to the bound.
int32_t LoginDelayMillis(int32_t failures, TLoginDelay::TLimits limits);

// The process-wide table; never destroyed, so abandoned threads may use it.
TLoginDelay& LoginDelays();

}  // namespace hearth
