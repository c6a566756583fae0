#pragma once
// A word one thread sleeps on until another changes it and wakes it: the
// kernel's wait on a word, without a mutex to take again on waking. The
// waker changes the word first, then wakes; a sleeper that finds the word
// changed does not sleep, so no wake-up is lost.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace hearth {

using WakeWord = std::atomic<uint32_t>;

// Sleeps while `word` holds `expected`, until woken or `deadline`. Returns
// false once the deadline has passed; true otherwise (woken, the word was
// already changed, or now and then for no reason: the caller looks again).
bool SleepWhileEquals(const WakeWord& word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline);
// As above, with no deadline.
void SleepWhileEquals(const WakeWord& word, uint32_t expected);
// Wakes one thread sleeping on `word`, if any.
void WakeOne(WakeWord& word);

}  // namespace hearth
