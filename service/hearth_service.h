#pragma once
// The service body of hearthd: builds the hosted servers, starts them, runs
// the service thread's loop until a stop request, and closes down in a fixed
// order with a bounded wait. Each lifecycle event is one service line of the
// log.
#include <string_view>

#include "platform/stop_source.h"

namespace hearth {

// Exit statuses of hearthd.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the start failed: the HTTP listener, or a file it needs
inline constexpr int kExitUsage = 2;    // a bad command line

// The stop wait: at most this many polls of 1 ms for connections to end.
inline constexpr int kStopWaitPolls = 500;

struct TServiceResult {
  int ExitStatus = kExitOk;
  // Connections were cut off by a forced stop and their threads may still
  // run: the process must end without releasing what they can touch.
  bool ThreadsAbandoned = false;
};

// Appends "hh:nn:ss yy/mm/dd", TAB, "サービス", TAB and the Shift_JIS message
// to the log file.
void ServiceLog(std::string_view message);

// The service body, run on the thread that owns the servers. `stop` ends the
// loop. The servers are released before it returns, on every path.
TServiceResult ServiceExecute(StopSource& stop);

}  // namespace hearth
