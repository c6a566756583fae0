#pragma once
// The service thread's loops over its servers. Call every service-thread
// operation of those servers (StopListening, ForceStop, ReleaseServer) from
// the thread that ran the loop, or after it has been joined.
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

// Lets every server's threads accept and serve connections until `stop`
// reports a stop request, calls `on_reload` when `stop` reports a request to
// read the files again, then ends the accepting of every server (what still
// waits in a backlog stays there) and returns.
void RunServiceLoop(const std::vector<TOakServer*>& servers, StopSource& stop,
                    const std::function<void()>& on_reload = {});

// The stop wait: waits (no accepts) until every server is idle or
// `max_wait_ms` have passed, woken by each end of a connection. True when
// all are idle.
bool WaitUntilIdle(const std::vector<TOakServer*>& servers, int32_t max_wait_ms);

}  // namespace hearth
