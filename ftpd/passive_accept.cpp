#include "ftpd/passive_accept.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/readiness.h"
#include "platform/socket.h"

namespace hearth {

TPassiveAccept AcceptFromPeer(TOakSocket& listener, const TIpAddress& peer, int32_t timeout_ms,
                              const std::function<bool()>& stop, int stop_fd) {
  TPassiveAccept outcome;
  const uint64_t deadline = MonotonicMillis() + static_cast<uint64_t>(std::max(0, timeout_ms));
  while (listener.Handle() >= 0) {
    const uint64_t now = MonotonicMillis();
    if (now >= deadline || (stop && stop())) break;
    const uint64_t left = deadline - now;
    const auto slice = static_cast<int32_t>(
        stop_fd >= 0 ? left : std::min<uint64_t>(left, kPassiveAcceptSliceMillis));
    if (!WaitReadyOrRaised(listener.Handle(), kReadable, stop_fd, slice)) continue;
    AcceptResult result = AcceptOne(listener.Handle());
    if (result.status == AcceptStatus::kAccepted) {
      if (result.peer_address == peer) {
        listener.SetHandle(std::move(result.socket));  // closes the listener
        outcome.Accepted = true;
        return outcome;
      }
      ShutdownBoth(result.socket.Get());
      ++outcome.Refused;  // closed with `result`
      continue;
    }
    if (result.status == AcceptStatus::kNoResources) break;
  }
  listener.SetHandle(UniqueFd());
  return outcome;
}

}  // namespace hearth
