#include "net/service_loop.h"

#include <algorithm>
#include <chrono>

#include "net/short_look.h"
#include "platform/clock.h"
#include "platform/readiness.h"

namespace hearth {

namespace {

// After a wake-up that found work, the loop looks again without sleeping for
// this long while the machine has a CPU to spare: a client that connects
// again at once (a page and its parts, a download resumed piece by piece) is
// accepted without the wake-up of a sleeping thread, which costs more than
// the whole accept and hand-over.
constexpr auto kLookAgainSpan = std::chrono::microseconds(250);

// While the machine is busy, and for this long after a connection of a
// server ended, the loop takes the server's end notices on its own instead
// of being woken for each: at its next wake-up for anything else (a new
// connection's admission takes them first, so the limits count exactly) and
// at the latest kEndLookMillis later. Quiet again, it sleeps until woken, and
// costs nothing. While a CPU is to spare, each end wakes the loop as before:
// the look that follows the wake-up often accepts the same client's next
// connection without another one.
constexpr uint64_t kEndLookSpanMillis = 1000;
constexpr int32_t kEndLookMillis = 100;

// Waits as WaitAnyReadable does, but after work it first looks for more
// without sleeping for up to kLookAgainSpan, unless the machine is busy.
int WaitAfterWork(std::vector<ReadableWatch>& watches, int32_t timeout_ms, bool had_work,
                  LookGate& gate) {
  if (had_work) {
    ShortLook looking(gate, kLookAgainSpan);
    while (looking.Next()) {
      if (int ready = WaitAnyReadable(watches, 0); ready > 0) return ready;
    }
  }
  return WaitAnyReadable(watches, timeout_ms);
}

}  // namespace

void RunServiceLoop(const std::vector<TOakServer*>& servers, StopSource& stop,
                    const std::function<void()>& on_reload) {
  std::vector<ReadableWatch> watches;
  // Per server: index of its notice watch and of its listener watch (or -1).
  std::vector<int> notice_at(servers.size());
  std::vector<int> listen_at(servers.size());
  std::vector<int> tls_at(servers.size());
  // The same for the IPv6 listeners beside them (ListenIPv6).
  std::vector<int> listen6_at(servers.size());
  std::vector<int> tls6_at(servers.size());
  bool had_work = false;
  LookGate gate;
  for (;;) {
    const uint64_t now = MonotonicMillis();
    const bool busy = !gate.IsOpen(std::chrono::steady_clock::now());
    watches.clear();
    watches.push_back({stop.Fd()});
    int32_t timeout = -1;
    for (size_t i = 0; i < servers.size(); ++i) {
      TOakServer* server = servers[i];
      notice_at[i] = static_cast<int>(watches.size());
      watches.push_back({server->NoticeHandle()});
      const uint64_t ended = server->LastEndMillis();
      const bool look = busy && ended != 0 && now < ended + kEndLookSpanMillis;
      server->SetLooksForEnds(look);
      if (look) timeout = timeout < 0 ? kEndLookMillis : std::min(timeout, kEndLookMillis);
      listen_at[i] = -1;
      tls_at[i] = -1;
      listen6_at[i] = -1;
      tls6_at[i] = -1;
      if (server->ListenHandle() < 0 && server->TlsListenHandle() < 0) continue;
      int32_t pause = server->AcceptPauseMillis(now);
      if (pause > 0) {
        timeout = timeout < 0 ? pause : std::min(timeout, pause);
        continue;
      }
      if (server->ListenHandle() >= 0) {
        listen_at[i] = static_cast<int>(watches.size());
        watches.push_back({server->ListenHandle()});
      }
      if (server->TlsListenHandle() >= 0) {
        tls_at[i] = static_cast<int>(watches.size());
        watches.push_back({server->TlsListenHandle()});
      }
      if (server->ListenHandle6() >= 0) {
        listen6_at[i] = static_cast<int>(watches.size());
        watches.push_back({server->ListenHandle6()});
      }
      if (server->TlsListenHandle6() >= 0) {
        tls6_at[i] = static_cast<int>(watches.size());
        watches.push_back({server->TlsListenHandle6()});
      }
    }
    had_work = WaitAfterWork(watches, timeout, had_work, gate) > 0;
    if (had_work && watches[0].ready) {
      const bool stopping = stop.Consume();
      if (stop.TakeReload() && on_reload && !stopping) on_reload();
      if (stopping) {
        // From here on, every end wakes whoever waits for the connections.
        for (TOakServer* server : servers) server->SetLooksForEnds(false);
        return;
      }
    }
    const uint64_t woke = MonotonicMillis();
    for (size_t i = 0; i < servers.size(); ++i) {
      // End notices first, also those posted without a wake-up: they may
      // free room under the limits.
      servers[i]->HandleNotices(had_work && watches[notice_at[i]].ready);
      const auto ready = [&](int at) { return at >= 0 && watches[at].ready; };
      if (had_work && (ready(listen_at[i]) || ready(listen6_at[i]))) {
        servers[i]->AcceptConnections(woke);
      }
      if (had_work && (ready(tls_at[i]) || ready(tls6_at[i]))) {
        servers[i]->AcceptConnections(woke, true);
      }
    }
  }
}

void PumpEndNotices(const std::vector<TOakServer*>& servers) {
  for (TOakServer* server : servers) server->HandleNotices();
}

bool WaitUntilIdle(const std::vector<TOakServer*>& servers, int32_t max_wait_ms) {
  const uint64_t deadline = MonotonicMillis() + static_cast<uint64_t>(std::max(0, max_wait_ms));
  for (TOakServer* server : servers) server->SetLooksForEnds(false);  // every end wakes this wait
  std::vector<ReadableWatch> watches;
  for (;;) {
    PumpEndNotices(servers);
    bool idle = std::all_of(servers.begin(), servers.end(),
                            [](const TOakServer* s) { return s->IsIdle(); });
    uint64_t now = MonotonicMillis();
    if (idle || now >= deadline) return idle;
    watches.clear();
    for (TOakServer* server : servers) watches.push_back({server->NoticeHandle()});
    WaitAnyReadable(watches, static_cast<int32_t>(deadline - now));
  }
}

}  // namespace hearth
