/*
 * Turns the verdict of the shared login table into a log line and a wait on the calling thread.
 * PaceLogin records, then logs, then sleeps, so the line about a slowed address is handed to the
 * log before its delay begins. The wait is a loop of kernel waits against one fixed end time, with
 * the server's stop state read before each of them.
 */
#include "support/login_pace.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/readiness.h"

namespace hearth {
namespace {

// "ログインを遅らせます: "
constexpr std::string_view kTextSlowed =
    "\x83\x8d\x83\x4f\x83\x43\x83\x93\x82\xf0\x92\x78\x82\xe7\x82\xb9\x82\xdc\x82\xb7: ";
constexpr std::string_view kTextFailures = " \x8e\xb8\x94\x73";  // " 失敗"
constexpr std::string_view kTextTimes = "\x89\xf1";              // "回"
// Without a stop descriptor, the stop flag is looked at this often.
constexpr int32_t kStopSliceMillis = 100;

}  // namespace

std::string SlowedLoginText(std::string_view address, int32_t failures) {
  std::string text(kTextSlowed);
  text.append(address).append(kTextFailures).append(std::to_string(failures)).append(kTextTimes);
  return text;
}

void WaitUnlessStopping(const TOakServer& server, int32_t millis) {
  const uint64_t end = MonotonicMillis() + static_cast<uint64_t>(std::max(0, millis));
  for (;;) {
    if (server.Stopping()) return;
    const uint64_t now = MonotonicMillis();
    if (now >= end) return;
    int32_t left = static_cast<int32_t>(end - now);
    // A negative handle can't wake the wait, so 250 ms go by in slices of about 100, 100 and 50
    // with the stop flag read in between.
    if (server.StopHandle() < 0) left = std::min(left, kStopSliceMillis);
    WaitReadyOrRaised(-1, 0, server.StopHandle(), left);
  }
}

int32_t PaceLogin(const TOakServer& server, const THearthLog& log, std::string_view address, bool success,
                  TLoginDelay::TLimits limits) {
  const TLoginDelay::TVerdict verdict = LoginDelays().Record(address, success, limits, MonotonicMillis());
  if (verdict.NewlySlowed) log.LogEvent(kLogDebug, {SlowedLoginText(address, verdict.Failures)});
  if (verdict.DelayMillis > 0) WaitUnlessStopping(server, verdict.DelayMillis);
  // The verdict's full delay, also when a stop ended the wait early.
  return verdict.DelayMillis;
}

}  // namespace hearth
