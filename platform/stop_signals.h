#pragma once
// SIGTERM and SIGINT as the daemon's stop request, read through a signalfd
// in the service thread's poll (a flag set by a handler would wake nobody).
#include "platform/stop_source.h"
#include "platform/unique_fd.h"

namespace hearth {

// Blocks SIGTERM and SIGINT for the calling thread, and so for every thread
// it starts later, and ignores SIGPIPE and SIGXFSZ. Call at process start, before any
// thread exists, or a signal may go to a thread that does not read it.
bool BlockStopSignals();

class StopSignals final : public StopSource {
 public:
  StopSignals();  // IsOpen() is false when the signalfd could not be made
  bool IsOpen() const { return fd_.IsOpen(); }
  int Fd() const override { return fd_.Get(); }
  // Reads the waiting signals; true when SIGTERM or SIGINT was among them.
  bool Consume() override;

 private:
  UniqueFd fd_;
};

// Sends SIGTERM to this process, as a service manager would (tests).
void SendStopSignalToSelf();

}  // namespace hearth
