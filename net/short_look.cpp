/*
 * Decides whether a thread may spin briefly for work instead of sleeping. A look asks its gate
 * once, at construction, and then times its own steps; a long gap closes the gate for the other
 * looks that share it. The gate's answers are relaxed atomics, because a slightly stale one costs
 * only a short spin or a sleep.
 */
#include "net/short_look.h"

namespace hearth {

bool LookGate::IsOpen(std::chrono::steady_clock::time_point now) {
  const int64_t ticks = now.time_since_epoch().count();
  if (ticks < closed_until_.load(std::memory_order_relaxed)) return false;
  MeasureIdle(ticks);
  return spare_.load(std::memory_order_relaxed);
}

bool LookGate::HasSpareCpus(std::chrono::steady_clock::time_point now) {
  MeasureIdle(now.time_since_epoch().count());
  return spare_.load(std::memory_order_relaxed);
}

void LookGate::MeasureIdle(int64_t now_ticks) {
  constexpr int64_t kSpanTicks = std::chrono::steady_clock::duration(kIdleSpan).count();
  const int64_t at = measured_at_.load(std::memory_order_relaxed);
  // 0 means never measured, so the first caller measures at once.
  if (at != 0 && now_ticks - at < kSpanTicks) return;
  std::unique_lock<std::mutex> hold(measuring_, std::try_to_lock);
  if (!hold.owns_lock()) return;
  CpuTimes times;
  if (!reader_.Read(times)) {
    spare_.store(false, std::memory_order_relaxed);  // can't tell: no looks
  } else if (times.total > last_.total && times.idle >= last_.idle) {
    const uint64_t idle = times.idle - last_.idle;
    const uint64_t total = times.total - last_.total;
    // Multiplied out to avoid a division: with 8 CPUs, 40 idle of 160 ticks gives 40 * 8 = 320 >=
    // 2 * 160, just enough.
    spare_.store(
        idle * static_cast<uint64_t>(reader_.Cpus()) >= static_cast<uint64_t>(kSpareCpus) * total,
        std::memory_order_relaxed);
    last_ = times;
  }
  // Stored after a failed read too, so the next try waits a full span.
  measured_at_.store(now_ticks, std::memory_order_relaxed);
}

void LookGate::MarkBusy(std::chrono::steady_clock::time_point now) {
  const auto until = now + kBusyBackoff;
  closed_until_.store(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(until.time_since_epoch())
          .count(),
      std::memory_order_relaxed);
}

ShortLook::ShortLook(LookGate& gate, std::chrono::microseconds span)
    : gate_(gate),
      last_(std::chrono::steady_clock::now()),
      end_(last_ + span),
      open_(gate.IsOpen(last_)) {}

bool ShortLook::Next() {
  if (!open_) return false;
  const auto now = std::chrono::steady_clock::now();
  // Tested before the end of the span: a thread preempted past `end_` must still close the gate.
  if (now - last_ >= kPreemptedGap) {
    gate_.MarkBusy(now);
    open_ = false;
  } else if (now >= end_) {
    open_ = false;
  }
  last_ = now;
  return open_;
}

}  // namespace hearth
