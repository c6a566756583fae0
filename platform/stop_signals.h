#pragma once
// SIGTERM and SIGINT as the daemon's stop request, and SIGHUP as its request
// to read its certificate files again, read through a signalfd in the
// service thread's poll (a flag set by a handler would wake nobody).
#include "platform/stop_source.h"
#include "platform/unique_fd.h"

namespace hearth {

// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread, and so for every
// thread it starts later, and ignores SIGPIPE and SIGXFSZ. Call at process start, before any
// thread exists, or a signal may go to a thread that does not read it.
bool BlockStopSignals();

// Unblocks SIGHUP for the calling thread, so it ends the process as it does
// by default: for a daemon that has nothing to read again (no TLS). Call
// it on the thread that reads the signalfd.
bool RestoreHangupSignal();

class StopSignals final : public StopSource {
 public:
  StopSignals();  // IsOpen() is false when the signalfd could not be made
  bool IsOpen() const { return fd_.IsOpen(); }
  int Fd() const override { return fd_.Get(); }
  // Reads the waiting signals; true when SIGTERM or SIGINT was among them.
  bool Consume() override;
  // True once after Consume read a SIGHUP.
  bool TakeReload() override;

 private:
  UniqueFd fd_;
  bool reload_ = false;
};

// Sends SIGTERM to this process, as a service manager would (tests).
void SendStopSignalToSelf();

}  // namespace hearth
