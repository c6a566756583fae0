#pragma once
// GlobalLock: the one process-wide lock, held while a settings file is loaded
// or saved and while a line is appended to the log file.
#include <mutex>

namespace hearth {

std::mutex& GlobalLock();

// Holds GlobalLock for its lifetime.
class GlobalLockHold {
 public:
  GlobalLockHold() : hold_(GlobalLock()) {}

 private:
  std::lock_guard<std::mutex> hold_;
};

}  // namespace hearth
