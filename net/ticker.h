#pragma once
// TOakProgressInterval: the ticker thread that advances a tick counter once
// per interval (one second for the process-wide Ticker). Long transfers read
// Ticks to pace their progress events and to notice stalls.
//
// Ticks runs from 0 to 10000 and then starts again at 0, so a deadline is
// never compared with "<" or ">": use TickDeadline to set one and
// TickDeadlinePassed (or HasPassed) to test it; both hold across the wrap.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hearth {

inline constexpr int32_t kMaxTicks = 10000;            // the last value before 0
inline constexpr int32_t kTickCycle = kMaxTicks + 1;   // values of Ticks
inline constexpr int32_t kDefaultTickInterval = 1000;  // ms, for an interval of 0

// The deadline `ahead` ticks after `now` (0 <= ahead < kTickCycle / 2).
int32_t TickDeadline(int32_t now, int32_t ahead);
// True when `now` is past `deadline` (strictly later), across the wrap. A
// deadline is told apart from one in the future for up to half a cycle
// (about 83 minutes at one tick per second). Any int32 deadline is taken
// modulo the cycle, so "Ticks + 3" written plainly works as well.
bool TickDeadlinePassed(int32_t now, int32_t deadline);

class TOakProgressInterval {
 public:
  // Not started yet; an interval of 0 means 1000 ms.
  explicit TOakProgressInterval(int32_t interval_ms = 0);
  TOakProgressInterval(const TOakProgressInterval&) = delete;
  TOakProgressInterval& operator=(const TOakProgressInterval&) = delete;
  ~TOakProgressInterval();  // stops the thread

  // Starts the thread (once); Stop tells it to end and waits for it.
  void Start();
  void Stop();

  int32_t Interval() const { return interval_; }
  // Safe from any thread.
  int32_t Ticks() const { return ticks_.load(std::memory_order_relaxed); }
  // Ticks += 1, back to 0 after kMaxTicks.
  void Tick();

  // One check of the thread's loop at `now` of the 32-bit millisecond clock:
  // ticks when `now` has reached the next due time (across the clock's wrap)
  // and then sets the next one an interval later. True when it ticked.
  bool Step(uint32_t now);

  int32_t Deadline(int32_t ahead) const { return TickDeadline(Ticks(), ahead); }
  bool HasPassed(int32_t deadline) const { return TickDeadlinePassed(Ticks(), deadline); }

 private:
  void Execute();

  const int32_t interval_;
  std::atomic<int32_t> ticks_{0};
  bool have_next_ = false;  // ticker thread only (or a test driving Step)
  uint32_t next_ = 0;

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The process-wide ticker (one tick per second), started on first use and
// never destroyed, so abandoned threads may read it until the process exits.
TOakProgressInterval& Ticker();
// Ends the process-wide ticker's thread at process exit (Ticks stays readable).
void StopTicker();

}  // namespace hearth
