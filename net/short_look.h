#pragma once
// A short look for work without sleeping, for a thread that would otherwise
// pay a wake-up for work that often comes within moments. It is worth it
// only while there is a CPU to spare: a look begins only while CPUs stood
// idle of late, and it ends as soon as its thread turns out to have been
// preempted (a long gap between two of its steps), after which the looks of
// that gate are left out for a while. On a loaded machine the threads sleep
// at once and leave the CPU to the clients and to each other, and a woken
// thread runs sooner than one that used its share spinning.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/cpu_times.h"

namespace hearth {

// A gap this long between two steps of a look means its thread was off its
// CPU for a share of another thread's time slice, not just an interrupt.
inline constexpr auto kPreemptedGap = std::chrono::microseconds(200);
// After a look found the CPU taken, the looks of its gate are left out this
// long: many hand-overs, so a loaded machine spins at most a few percent.
inline constexpr auto kBusyBackoff = std::chrono::milliseconds(20);
// The machine's idle time is measured over spans this long: the kernel
// counts it in ticks of 10 ms per CPU, so a shorter span can't tell a busy
// machine from an idle one; still short beside a change of the load.
inline constexpr auto kIdleSpan = std::chrono::milliseconds(200);
// Looks begin only while this many CPUs' worth of time stood idle over the
// last span: one for the look, one more for the threads that wake meanwhile.
inline constexpr int64_t kSpareCpus = 2;

// Whether looks are worth it now; shared by the threads that look for the
// same work. Safe from any thread.
class LookGate {
 public:
  // True when a look may begin at `now`: kSpareCpus stood idle over the
  // last span measured and no look found the CPU taken within kBusyBackoff.
  bool IsOpen(std::chrono::steady_clock::time_point now);
  // True when kSpareCpus stood idle over the last span measured, whatever a
  // look found since: a steadier reading of the machine than IsOpen, which a
  // single preempted look closes for a moment.
  bool HasSpareCpus(std::chrono::steady_clock::time_point now);
  // The CPU was found taken at `now`: looks are left out for kBusyBackoff.
  void MarkBusy(std::chrono::steady_clock::time_point now);

 private:
  // Measures the span that ended now, when the last one is over.
  void MeasureIdle(int64_t now_ticks);

  CpuTimesReader reader_;
  std::atomic<int64_t> closed_until_{0};  // steady-clock ticks
  std::atomic<int64_t> measured_at_{0};   // steady-clock ticks; 0: never
  std::atomic<bool> spare_{false};
  std::mutex measuring_;  // one thread measures, the others go on with the last result
  CpuTimes last_;         // under measuring_; zero at first: the first span is since boot
};

// One look of at most `span`, from its construction on.
class ShortLook {
 public:
  ShortLook(LookGate& gate, std::chrono::microseconds span);

  // Before each step: true while the span lasts, the gate is open and the
  // thread was on its CPU since the last call. A gap closes the gate.
  bool Next();

 private:
  LookGate& gate_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::time_point end_;
  bool open_;
};

}  // namespace hearth
