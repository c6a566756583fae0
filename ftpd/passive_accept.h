#pragma once
// The accept of a passive data connection, guarded against data-port theft:
// only a connection from the control connection's peer address is taken.
#include <cstdint>
#include <functional>

#include "net/oak_socket.h"

namespace hearth {

// The longest single wait when no stop handle is given, so that `stop` is
// seen in time.
inline constexpr int32_t kPassiveAcceptSliceMillis = 100;

struct TPassiveAccept {
  bool Accepted = false;
  int Refused = 0;  // connections from other addresses, closed at once
};

// Waits up to `timeout_ms` on the one-shot listener `listener` (Listen) for
// a connection from `peer` (host byte order). One from another address is
// closed and the wait goes on. The connection taken replaces the listener;
// without one (the time ran out, `stop` held, descriptors ran out) the
// listener is closed and the socket left empty. With `stop_fd` (a flag that
// turns readable once, TOakServer::StopHandle) the wait is one kernel wait
// that the flag ends; without it (-1) it looks at `stop` between slices.
TPassiveAccept AcceptFromPeer(TOakSocket& listener, const TIpAddress& peer, int32_t timeout_ms,
                              const std::function<bool()>& stop, int stop_fd = -1);

}  // namespace hearth
