#pragma once
// What ends the service thread's loop: a descriptor that turns readable when
// a stop is asked for. The daemon's source is the stop signals; tests use a
// StopEvent.
#include "platform/event_fd.h"

namespace hearth {

class StopSource {
 public:
  virtual ~StopSource() = default;
  // Readable when a stop may have been asked for.
  virtual int Fd() const = 0;
  // Takes what made Fd() readable; true when that was a stop request.
  virtual bool Consume() = 0;
  // True once after Consume took a request to read the files again (SIGHUP).
  virtual bool TakeReload() { return false; }
};

// A stop request that any thread can make.
class StopEvent final : public StopSource {
 public:
  bool IsOpen() const { return event_.IsOpen(); }
  void Request() { event_.Signal(); }
  int Fd() const override { return event_.Fd(); }
  bool Consume() override { return event_.Consume(); }

 private:
  EventFd event_;
};

}  // namespace hearth
