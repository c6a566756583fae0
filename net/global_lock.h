#pragma once
// GlobalLock: the one process-wide lock, held while a settings file is loaded
// or saved. (Log lines need none of it: see support/access_log.cpp.)
#include <mutex>

namespace hearth {

std::mutex& GlobalLock();

// Tries at taking a held GlobalLock before the thread sleeps on it: it is
// held for one small file's read or write, often shorter than a sleep and a
// wake-up.
inline constexpr int kGlobalLockSpins = 200;

// Holds GlobalLock for its lifetime.
class GlobalLockHold {
 public:
  GlobalLockHold();
  ~GlobalLockHold() { GlobalLock().unlock(); }
  GlobalLockHold(const GlobalLockHold&) = delete;
  GlobalLockHold& operator=(const GlobalLockHold&) = delete;
};

}  // namespace hearth
