#pragma once
// A wake-up flag that a poll can wait on (eventfd): any thread raises it, the
// thread that polls it clears it.
#include "platform/unique_fd.h"

namespace hearth {

class EventFd {
 public:
  EventFd();  // IsOpen() is false when no descriptor was left

  bool IsOpen() const { return fd_.IsOpen(); }
  // Readable while raised.
  int Fd() const { return fd_.Get(); }

  // Raises the flag; safe from any thread, never blocks.
  void Signal();
  // Clears the flag; true when it was raised.
  bool Consume();

 private:
  UniqueFd fd_;
};

}  // namespace hearth
