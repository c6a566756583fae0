/*
 * Advances a tick counter from a polling thread and compares tick values on a circle, so the wrap
 * to 0 does no harm. Execute pauses for a tenth of the interval at a time and lets Step decide
 * whether a tick is due. Stop ends the pause early, and Start does nothing after it.
 */
#include "net/ticker.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace hearth {

namespace {
int32_t Normalised(int32_t tick) {
  int32_t t = tick % kTickCycle;
  return t < 0 ? t + kTickCycle : t;
}
}  // namespace

int32_t TickDeadline(int32_t now, int32_t ahead) {
  return Normalised(Normalised(now) + Normalised(ahead));
}

bool TickDeadlinePassed(int32_t now, int32_t deadline) {
  // A deadline 3 ahead of 9999 is 1. At 2 the difference is 1, so it has passed; at 10000 it is
  // 9999, more than half the cycle, so it is still ahead.
  int32_t since = Normalised(Normalised(now) - Normalised(deadline));
  return since > 0 && since <= kTickCycle / 2;
}

TOakProgressInterval::TOakProgressInterval(int32_t interval_ms)
    : interval_(interval_ms == 0 ? kDefaultTickInterval : interval_ms) {}

TOakProgressInterval::~TOakProgressInterval() {
  Stop();
}

void TOakProgressInterval::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread(&TOakProgressInterval::Execute, this);
}

void TOakProgressInterval::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TOakProgressInterval::Tick() {
  int32_t next = ticks_.load(std::memory_order_relaxed) + 1;
  ticks_.store(next > kMaxTicks ? 0 : next, std::memory_order_relaxed);
}

bool TOakProgressInterval::Step(uint32_t now) {
  // The clock wraps after 2^32 ms: compare by the signed difference.
  if (have_next_ && static_cast<int32_t>(now - next_) < 0) return false;
  have_next_ = true;
  // Counted from now, not from the old due time: a late check gives one tick, and missed intervals
  // are not made up.
  next_ = now + static_cast<uint32_t>(interval_);
  Tick();
  return true;
}

void TOakProgressInterval::Execute() {
  const auto pause = std::chrono::milliseconds(std::max(1, interval_ / 10));
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    if (wake_.wait_for(hold, pause, [this] { return stop_; })) break;
    hold.unlock();
    Step(MonotonicMillis32());
    hold.lock();
  }
}

TOakProgressInterval& Ticker() {
  static TOakProgressInterval* ticker = [] {
    auto* t = new TOakProgressInterval(0);
    t->Start();
    return t;
  }();
  return *ticker;
}

void StopTicker() {
  Ticker().Stop();
}

}  // namespace hearth
