/*
 * Runs a group of servers from one thread. The run loop starts their accepting, sleeps on the stop
 * source's descriptor, handles reloads there and ends accepting once a stop is consumed. The idle
 * wait comes afterwards and sleeps on the servers' end handles until all are idle or the time is
 * up.
 */
#include "net/service_loop.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/readiness.h"

namespace hearth {

namespace {

// While a server could not get a thread to wait for its connections, the
// loop asks again this often.
constexpr int32_t kRetryStartMillis = 100;

bool StartAll(const std::vector<TOakServer*>& servers) {
  bool all = true;
  // The call stands left of `&&`, so a server that fails doesn't keep the later ones from being
  // started.
  for (TOakServer* server : servers) all = server->StartAccepting() && all;
  return all;
}

}  // namespace

void RunServiceLoop(const std::vector<TOakServer*>& servers, StopSource& stop,
                    const std::function<void()>& on_reload) {
  bool started = StartAll(servers);
  std::vector<ReadableWatch> watches(1);
  for (;;) {
    watches[0] = {stop.Fd()};
    const int ready = WaitAnyReadable(watches, started ? -1 : kRetryStartMillis);
    if (ready > 0 && watches[0].ready) {
      // When a stop and a reload arrive together the stop wins: the reload is taken but not
      // carried out.
      const bool stopping = stop.Consume();
      if (stop.TakeReload() && on_reload && !stopping) on_reload();
      if (stopping) break;
    }
    if (!started) started = StartAll(servers);
  }
  for (TOakServer* server : servers) server->StopAccepting();
}

bool WaitUntilIdle(const std::vector<TOakServer*>& servers, int32_t max_wait_ms) {
  const uint64_t deadline = MonotonicMillis() + static_cast<uint64_t>(std::max(0, max_wait_ms));
  // Every end raises its server's handle while this waits.
  for (TOakServer* server : servers) server->WatchEnds(true);
  std::vector<ReadableWatch> watches;
  bool idle = false;
  for (;;) {
    // Taken before the idle check: an end that comes after the check raises the handle again and
    // cuts the wait short.
    for (TOakServer* server : servers) server->TakeEnds();
    idle = std::all_of(servers.begin(), servers.end(),
                       [](const TOakServer* s) { return s->IsIdle(); });
    uint64_t now = MonotonicMillis();
    // Idle is checked before the deadline counts, so a `max_wait_ms` of 0 or less still gives a
    // true answer.
    if (idle || now >= deadline) break;
    watches.clear();
    for (TOakServer* server : servers) watches.push_back({server->EndHandle()});
    WaitAnyReadable(watches, static_cast<int32_t>(deadline - now));
  }
  for (TOakServer* server : servers) server->WatchEnds(false);
  return idle;
}

}  // namespace hearth
