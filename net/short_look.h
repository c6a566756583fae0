#pragma once
// A short look for work without sleeping, for a thread that would otherwise
// pay a wake-up for work that often comes within moments: a thread that is
// still on its CPU when the work comes takes it at once, where a woken one
// waits for a CPU, which on a loaded machine takes longest. A look ends at
// the end of its span, or as soon as its thread turns out to have been
// preempted (a long gap between two of its steps): a thread that lost its
// CPU once is sooner served by a wake-up than by looking on.
#include <chrono>

namespace hearth {

// A gap this long between two steps of a look means its thread was off its
// CPU for a share of another thread's time slice, not just an interrupt.
inline constexpr auto kPreemptedGap = std::chrono::microseconds(200);

// One look of at most `span`, from its construction on.
class ShortLook {
 public:
  explicit ShortLook(std::chrono::microseconds span);

  // Before each step: true while the span lasts and the thread was on its
  // CPU since the last call.
  bool Next();

 private:
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::time_point end_;
  bool open_ = true;
};

}  // namespace hearth
