#pragma once
// Readiness waits: block until a descriptor can move bytes, for a bounded time.
// They take the place of blind sleeps between polling passes.
#include <cstdint>
#include <vector>

namespace hearth {

inline constexpr unsigned kReadable = 1;
inline constexpr unsigned kWritable = 2;

// Waits until `fd` is readable and/or writable as `what` asks (an error or a
// hang-up counts as ready), at most `timeout_ms` ms (-1: no bound). True when
// ready; false on timeout or an interrupted wait. A negative `fd` just waits.
bool WaitReady(int fd, unsigned what, int32_t timeout_ms);

// Waits as WaitReady does, but also ends as soon as `raised_fd` is readable:
// a flag that is raised once and never cleared, so it ends every such wait,
// however many threads wait on it (negative: not watched). True only when
// `fd` is ready.
bool WaitReadyOrRaised(int fd, unsigned what, int raised_fd, int32_t timeout_ms);

// True when the peer of the connected socket `fd` has closed or shut down
// its side, or the connection failed (looked at now, without waiting).
bool PeerHasHungUp(int fd);

// One descriptor of WaitAnyReadable; `ready` is set by the wait.
struct ReadableWatch {
  int fd = -1;  // negative: ignored
  bool ready = false;
};

// Waits until at least one descriptor is readable (or in error), at most
// `timeout_ms` ms (-1: no bound). Returns how many are ready (0 on timeout or
// an interrupted wait).
int WaitAnyReadable(std::vector<ReadableWatch>& watches, int32_t timeout_ms);

// How often the calling thread has slept in the kernel so far (its voluntary
// context switches): what its waits cost in wake-ups.
uint64_t ThreadSleepCount();

}  // namespace hearth
