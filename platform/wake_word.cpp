/*
 * Sleeps and wakes on a 32-bit word through the Linux futex call. The kernel compares the word
 * with the expected value before it sleeps, so a waker must change the word first and then call
 * WakeOne.
 */
#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace hearth {

namespace {

// The kernel reads the word as a plain 32-bit integer.
static_assert(sizeof(WakeWord) == sizeof(uint32_t) && WakeWord::is_always_lock_free);

uint32_t* Raw(const WakeWord& word) {
  return reinterpret_cast<uint32_t*>(const_cast<WakeWord*>(&word));
}

}  // namespace

bool SleepWhileEquals(const WakeWord& word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline) {
  // steady_clock is CLOCK_MONOTONIC, the clock the absolute wait is measured on.
  const auto since_epoch = deadline.time_since_epoch();
  // The kernel refuses negative times with EINVAL, which the last line would not count as a
  // timeout.
  if (since_epoch.count() <= 0) return false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  // A deadline of 2.5 s gives tv_sec 2 and tv_nsec 500000000.
  until.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  long rc = syscall(SYS_futex, Raw(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &until, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
  // Only a timeout gives false. A changed word or a signal gives true, so the caller must check
  // the word again.
  return rc == 0 || errno != ETIMEDOUT;
}

void SleepWhileEquals(const WakeWord& word, uint32_t expected) {
  syscall(SYS_futex, Raw(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeOne(WakeWord& word) {
  syscall(SYS_futex, Raw(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace hearth
