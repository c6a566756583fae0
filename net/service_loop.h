#pragma once
// The service thread's loops over its servers. The thread that runs them is
// the one that owns the servers' thread lists and counters; call every
// service-thread operation of those servers (StopListening, ForceStop,
// ReleaseServer) from that same thread, or after it has been joined.
//
// The daemon's service thread, in order:
//   BlockStopSignals();                       // first thing in main()
//   StopSignals stop;                         // the signalfd
//   ... create the servers, LoadSettings, Listen ...
//   RunServiceLoop({http, ftp}, stop);        // until SIGTERM / SIGINT
//   http->StopListening();
//   bool idle = WaitUntilIdle({http, ftp}, 500);   // the stop wait
//   if (!idle) { http->ForceStop(); ftp->ForceStop(); }
//   ReleaseServer(std::move(ftp)); ReleaseServer(std::move(http));
// ReleaseServer keeps a server that abandoned threads may still touch alive
// until exit, so its destructor does not run then: work that must happen at
// the end (temporary files, closing the listener) belongs before it.
#include <cstdint>
#include <functional>
#include <vector>

#include "net/oak_server.h"
#include "platform/stop_source.h"

namespace hearth {

// Waits for readiness on every server's listening socket and end notices and
// on `stop`: accepts and admits waiting connections, handles end notices,
// calls `on_reload` when `stop` reports a request to read the files again,
// and returns when `stop` reports a stop request. A server whose accepts
// fail for lack of resources is left alone for a moment instead of spinning.
void RunServiceLoop(const std::vector<TOakServer*>& servers, StopSource& stop,
                    const std::function<void()>& on_reload = {});

// Handles the waiting end notices (64 and 128) of every server; no accepts.
void PumpEndNotices(const std::vector<TOakServer*>& servers);

// The stop wait: handles end notices (no accepts) until every server is idle
// or `max_wait_ms` have passed. True when all are idle.
bool WaitUntilIdle(const std::vector<TOakServer*>& servers, int32_t max_wait_ms);

}  // namespace hearth
