/*
 * Compares a body's average rate since its start with the minimum rate.
 */
#include "httpd/body_pace.h"

#include <algorithm>

namespace hearth {

namespace {
constexpr int64_t kMillisPerSecond = 1000;
}  // namespace

bool TBodyPace::TooSlow(int64_t received, uint64_t now) const {
  if (now <= began_) return false;
  // The cap keeps `rate * elapsed` within 64 bits.
  const int64_t elapsed = static_cast<int64_t>(std::min<uint64_t>(now - began_, INT32_MAX));
  if (elapsed < BodyPaceGraceMillis.load()) return false;
  // received < rate * elapsed / 1000, without the division's rounding.
  const int64_t rate = std::max(0, BodyMinBytesPerSecond.load());
  // At 500 bytes per second and 20000 ms, 9999 bytes are too slow (9999000 < 10000000) and 10000
  // are not.
  return received * kMillisPerSecond < rate * elapsed;
}

}  // namespace hearth
