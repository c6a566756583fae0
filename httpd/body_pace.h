#pragma once
// The pace a request body must keep: after a grace time from its start, the
// body bytes received so far must average a minimum rate, else the
// connection ends as a stalled one does. A client that trickles a byte now
// and then can't hold its thread for as long as it likes.
#include <atomic>
#include <cstdint>

namespace hearth {

// Time a body may take before its pace is judged: a slow start, a browser
// that pauses to read a file, a short network hiccup.
inline constexpr int32_t kBodyPaceGraceMillis = 20000;
// Average a body must keep once judged: far below any real uplink, far above
// a trickle.
inline constexpr int32_t kBodyMinBytesPerSecond = 500;

// The values in effect; tests shorten the grace and raise the rate.
inline std::atomic<int32_t> BodyPaceGraceMillis{kBodyPaceGraceMillis};
inline std::atomic<int32_t> BodyMinBytesPerSecond{kBodyMinBytesPerSecond};

// Judges one body by the bytes received since it began.
class TBodyPace {
 public:
  // `began` and every `now` are MonotonicMillis values.
  explicit TBodyPace(uint64_t began) : began_(began) {}

  // True when, `now`, the grace time has passed and `received` is below the
  // minimum rate times the time since the body began.
  bool TooSlow(int64_t received, uint64_t now) const;

 private:
  uint64_t began_;
};

}  // namespace hearth
