#include "net/short_look.h"

namespace hearth {

bool LookGate::IsOpen(std::chrono::steady_clock::time_point now) {
  const int64_t ticks = now.time_since_epoch().count();
  if (ticks < closed_until_.load(std::memory_order_relaxed)) return false;
  const int64_t read_at = spare_read_at_.load(std::memory_order_relaxed);
  if (read_at == 0 ||
      ticks - read_at >= std::chrono::steady_clock::duration(kSpareCpuReadEvery).count()) {
    // Threads that read at once each store what they read: all are recent.
    spare_.store(probe_.SpareNow(), std::memory_order_relaxed);
    spare_read_at_.store(ticks, std::memory_order_relaxed);
  }
  return spare_.load(std::memory_order_relaxed);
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
