#pragma once
// The service thread's loops over its servers. The thread that runs them is
// the one that owns the servers' thread lists and counters; call every
// service-thread operation of those servers (StopListening, ForceStop,
// ReleaseServer) from that same thread, or after it has been joined.
#include <cstdint>
#include <vector>

#include "net/oak_server.h"
#include "platform/stop_source.h"

namespace hearth {

// Waits for readiness on every server's listening socket and end notices and
// on `stop`: accepts and admits waiting connections, handles end notices,
// and returns when `stop` reports a stop request. A server whose accepts
// fail for lack of resources is left alone for a moment instead of spinning.
void RunServiceLoop(const std::vector<TOakServer*>& servers, StopSource& stop);

// Handles the waiting end notices (64 and 128) of every server; no accepts.
void PumpEndNotices(const std::vector<TOakServer*>& servers);

// The stop wait: handles end notices (no accepts) until every server is idle
// or `max_wait_ms` have passed. True when all are idle.
bool WaitUntilIdle(const std::vector<TOakServer*>& servers, int32_t max_wait_ms);

}  // namespace hearth
