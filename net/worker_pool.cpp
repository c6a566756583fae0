#include "net/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "net/short_look.h"
#include "platform/clock.h"
#include "platform/event_fd.h"
#include "platform/listener_wait.h"
#include "platform/readiness.h"
#include "platform/thread_start.h"

namespace hearth {

// A parked follower, on its own thread's stack; touched by others only
// under the session's lead lock (the standby also reads `told` as it looks).
struct TOakWorkerPool::Follower {
  static constexpr int kNothing = 0;
  static constexpr int kHanded = 1;  // `job` is its to serve
  static constexpr int kRejoin = 2;  // it looks at the machine again
  std::condition_variable woken;
  std::atomic<int> told{kNothing};
  Job job;
};

// One span of accepting, from Start to Stop, with the listeners and the
// admission it was started with. Its threads hold it; it goes with the last.
struct TOakWorkerPool::Session {
  Session(std::vector<int> fds, Admit admission)
      : listeners(std::move(fds)), admit(std::move(admission)) {}

  const std::vector<int> listeners;
  const Admit admit;
  EventFd ended;                  // raised by Stop, never cleared: ends every wait of the session
  std::atomic<bool> over{false};  // Stop has begun
  std::atomic<int32_t> threads{0};    // threads of this session alive
  // Threads between the end of their wait and the end of the admission;
  // each counts itself in first and then looks at `over`, and Stop sets
  // `over` first and then waits for this to reach 0, so one of the two
  // always sees the other.
  std::atomic<int32_t> in_flight{0};
  // Until then (MonotonicMillis) the listeners are left alone, after an
  // accept that failed for lack of resources.
  std::atomic<uint64_t> paused_until{0};
  // Waits that no thread holds now, for the next thread that waits. A thread
  // that serves holds none: every wait stays on the listeners' wake-up list,
  // which the kernel walks for each connection until it finds a waiting one,
  // so the waits kept are bounded by those waiting at once and a few spare.
  std::mutex waits_lock;
  std::vector<std::unique_ptr<ListenerWait>> spare_waits;
  // Threads waiting on the listeners now: the dispatcher and the watchers.
  std::atomic<int32_t> listening{0};
  // Guards what follows; a follower sleeps on a condition of its own, so
  // what wakes it wakes it alone.
  std::mutex lead_lock;
  bool dispatching = false;          // a thread is the dispatcher
  std::vector<Follower*> followers;  // parked last at the back
  Follower* standby = nullptr;       // the follower that looks before it sleeps
};

struct TOakWorkerPool::State {
  State(int32_t kept, int32_t idle_end, size_t stack, Spare spare_now)
      : parked_kept(kept), idle_end_ms(idle_end), stack_bytes(stack), spare(std::move(spare_now)) {}

  // Whether the machine has a CPU to spare now: read over the gate's spans,
  // so the way connections are taken changes at most once a span.
  bool Quiet() { return spare ? spare() : gate.HasSpareCpus(std::chrono::steady_clock::now()); }

  const int32_t parked_kept;
  const int32_t idle_end_ms;
  const size_t stack_bytes;
  const Spare spare;
  // Guards `session`, and the wait of Stop for the admissions in flight.
  mutable std::mutex lock;
  std::condition_variable admitted;  // a stopped session's last admission in flight ended
  std::shared_ptr<Session> session;  // accepting now; null: not
  // Counted without the lock: a connection's way through the pool takes none.
  std::atomic<int32_t> parked{0};
  std::atomic<int32_t> threads{0};
  LookGate gate;                     // looks are left out while the machine is busy
};

namespace {

// Waits kept spare for threads that come to wait; more are closed.
constexpr int32_t kSpareWaits = 16;

// The listener of `watches` that has a connection waiting now, or
// ListenerWait::kTimedOut.
int WaitingListener(std::vector<ReadableWatch>& watches) {
  if (WaitAnyReadable(watches, 0) <= 0) return ListenerWait::kTimedOut;
  for (size_t i = 0; i < watches.size(); ++i) {
    if (watches[i].ready) return static_cast<int>(i);
  }
  return ListenerWait::kTimedOut;
}

// A spinning thread's step: leaves the core to its sibling for a moment.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

TOakWorkerPool::TOakWorkerPool(int32_t parked_kept, int32_t idle_end_ms, size_t stack_bytes,
                               Spare spare)
    : state_(std::make_shared<State>(parked_kept, idle_end_ms, stack_bytes, std::move(spare))) {}

TOakWorkerPool::~TOakWorkerPool() {
  Stop();
}

bool TOakWorkerPool::Start(std::vector<int> listeners, Admit admit) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->session) {
      auto made = std::make_shared<Session>(std::move(listeners), std::move(admit));
      if (!made->ended.IsOpen()) return false;
      state_->session = std::move(made);
    }
    session = state_->session;
    if (session->threads.load() > 0) return true;
    session->threads.fetch_add(1);
    state_->threads.fetch_add(1);
  }
  if (StartThread(state_, session)) return true;
  session->threads.fetch_sub(1);
  state_->threads.fetch_sub(1);
  return false;
}

void TOakWorkerPool::Stop() {
  std::unique_lock<std::mutex> hold(state_->lock);
  std::shared_ptr<Session> session = std::move(state_->session);
  if (!session) return;
  session->over.store(true);
  session->ended.Signal();
  state_->admitted.wait(hold, [&] { return session->in_flight.load() == 0; });
  {
    // The followers wake to see the end.
    std::lock_guard<std::mutex> lead(session->lead_lock);
    for (Follower* follower : session->followers) follower->woken.notify_one();
  }
  std::lock_guard<std::mutex> waits(session->waits_lock);
  session->spare_waits.clear();
}

bool TOakWorkerPool::Accepting() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->session != nullptr;
}

bool TOakWorkerPool::StartThread(const std::shared_ptr<State>& state,
                                 const std::shared_ptr<Session>& session) {
  return StartDetachedThread([state, session] { Work(state, session); }, state->stack_bytes);
}

void TOakWorkerPool::Work(const std::shared_ptr<State>& state,
                          const std::shared_ptr<Session>& session) {
  auto leave = [&] {
    session->threads.fetch_sub(1);
    state->threads.fetch_sub(1);
  };
  auto leave_flight = [&] {
    if (session->in_flight.fetch_sub(1) == 1 && session->over.load()) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->admitted.notify_all();
    }
  };
  // Counts the thread into the admissions in flight; false (counted out
  // again) once Stop has begun. While counted in, the listeners stay open.
  auto enter_flight = [&] {
    session->in_flight.fetch_add(1);
    if (!session->over.load()) return true;
    leave_flight();
    return false;
  };
  // The wait of the thread while it waits: a spare one, or one made while
  // counted in flight, as it watches the listeners.
  std::unique_ptr<ListenerWait> wait;
  auto take_wait = [&] {
    {
      std::lock_guard<std::mutex> hold(session->waits_lock);
      if (!session->spare_waits.empty()) {
        wait = std::move(session->spare_waits.back());
        session->spare_waits.pop_back();
        return true;
      }
    }
    if (!enter_flight()) return false;
    try {
      wait = std::make_unique<ListenerWait>(session->listeners, session->ended.Fd());
    } catch (...) {
      wait = nullptr;
    }
    leave_flight();
    if (wait && wait->IsOpen()) return true;
    wait = nullptr;
    return false;
  };
  // Gives the wait back for the next thread, or closes it when enough are spare.
  auto put_wait = [&] {
    {
      std::lock_guard<std::mutex> hold(session->waits_lock);
      if (!session->over.load() &&
          session->spare_waits.size() < static_cast<size_t>(kSpareWaits)) {
        session->spare_waits.push_back(std::move(wait));
        return;
      }
    }
    wait = nullptr;
  };
  // Counted among the parked while it waits (as the dispatcher, a watcher or
  // a follower): out from the moment it has accepted a connection, before
  // the admission, and in again when that was refused or the dispatcher
  // handed the connection on. A thread woken for a connection that another
  // took still counts.
  bool parked = false;
  auto park = [&] {
    if (parked) return state->parked.load();
    parked = true;
    return state->parked.fetch_add(1) + 1;
  };
  auto unpark = [&] {
    if (!parked) return;
    parked = false;
    state->parked.fetch_sub(1);
  };
  // Under the lead lock: takes `follower` off the parked followers and tells
  // it what to do next (kHanded, with its job set, or kRejoin). It re-takes
  // the lead lock before it goes on, so it is touched here no more after.
  auto tell = [&](Follower* follower, int what) {
    auto& followers = session->followers;
    followers.erase(std::remove(followers.begin(), followers.end(), follower), followers.end());
    if (session->standby == follower) session->standby = nullptr;
    follower->told.store(what, std::memory_order_release);
    follower->woken.notify_one();
  };
  // Under the lead lock: nobody waits on the listeners any more, so a
  // follower goes there, or one more thread is started for it (true).
  auto someone_must_listen = [&] {
    if (session->over.load()) return false;
    if (!session->followers.empty()) {
      tell(session->followers.back(), Follower::kRejoin);
      return false;
    }
    return true;
  };
  auto start_one = [&] {
    session->threads.fetch_add(1);
    state->threads.fetch_add(1);
    if (!StartThread(state, session)) leave();  // the count of the one that did not start
  };
  // Leaves the listeners (the dispatcher's or a watcher's wait); when it was
  // the last one there and does not come back to them itself (it serves a
  // connection or ends), somebody else comes to wait.
  auto stop_listening = [&](bool coming_back) {
    if (session->listening.fetch_sub(1) != 1 || coming_back) return;
    bool start = false;
    {
      std::lock_guard<std::mutex> hold(session->lead_lock);
      start = someone_must_listen();
    }
    if (start) start_one();
  };
  std::vector<ReadableWatch> watches;
  for (int fd : session->listeners) watches.push_back({fd});
  // A look at the listeners, then (with `look`) a short look without
  // sleeping while the machine has a CPU to spare, then a wait of at most
  // `timeout`: the listener with a connection, kEnded or kTimedOut.
  auto wait_for_connection = [&](bool look, int32_t timeout) {
    const uint64_t now = MonotonicMillis();
    const uint64_t paused_until = session->paused_until.load(std::memory_order_relaxed);
    if (paused_until > now) {
      WaitReady(session->ended.Fd(), kReadable, static_cast<int32_t>(paused_until - now));
    }
    // A connection already waiting is taken without a wait: the wait
    // reports only connections that come. Counted in flight meanwhile, as
    // it looks at the listeners; Stop waits for a look, which ends at its
    // next step.
    if (!enter_flight()) return ListenerWait::kEnded;
    int got = WaitingListener(watches);
    if (got == ListenerWait::kTimedOut && look) {
      ShortLook glance(state->gate, std::chrono::microseconds(kParkLookMicros));
      while (glance.Next() && !session->over.load()) {
        got = WaitingListener(watches);
        if (got >= 0) break;
        Pause();
      }
    }
    leave_flight();
    if (got == ListenerWait::kTimedOut) got = wait->Wait(timeout);
    return got;
  };
  // Accepts a connection from listener `index` and has it admitted: its job,
  // or none (refused, taken by another thread, or Stop has begun).
  auto accept_from = [&](int index) -> Job {
    if (!enter_flight()) return nullptr;
    Job job;
    AcceptResult accepted = AcceptOne(session->listeners[static_cast<size_t>(index)]);
    if (accepted.status == AcceptStatus::kAccepted) {
      // No longer waiting once it has a connection, before the admission:
      // whoever sees the connection admitted sees it counted out.
      unpark();
      try {
        job = session->admit(static_cast<size_t>(index), std::move(accepted));
      } catch (...) {
        job = nullptr;  // no memory for it: the connection went with `accepted`
      }
      if (!job) park();  // refused: it waits again
    } else if (accepted.status == AcceptStatus::kNoResources) {
      session->paused_until.store(MonotonicMillis() + kAcceptPauseMillis,
                                  std::memory_order_relaxed);
    }
    leave_flight();
    return job;
  };

  while (!session->over.load()) {
    Job job;
    bool dispatcher = false;
    {
      // While the machine has a CPU to spare, one thread, the dispatcher,
      // takes the connections and hands each to a follower; the followers
      // sleep off the listeners, so a connection that comes wakes nobody.
      // On a busy machine every parked thread waits on the listeners and
      // serves what it accepts, without a hand-over that waits for a CPU.
      const bool quiet = state->Quiet();
      // A watcher takes no lock here: on a busy machine a thread preempted
      // while it held one would hold up every other.
      std::unique_lock<std::mutex> hold(session->lead_lock, std::defer_lock);
      if (quiet) hold.lock();
      if (quiet && !session->dispatching) {
        session->dispatching = true;
        dispatcher = true;
      } else if (quiet) {
        park();
        Follower me;
        session->followers.push_back(&me);
        if (session->standby == nullptr) {
          // The standby looks for a moment before it sleeps: the dispatcher
          // hands it the next connection without a wake-up.
          session->standby = &me;
          hold.unlock();
          ShortLook glance(state->gate, std::chrono::microseconds(kParkLookMicros));
          while (glance.Next() && me.told.load(std::memory_order_acquire) == Follower::kNothing &&
                 !session->over.load()) {
            Pause();
          }
          hold.lock();
          if (session->standby == &me) session->standby = nullptr;
        }
        auto told = [&] {
          return me.told.load(std::memory_order_relaxed) != Follower::kNothing ||
                 session->over.load();
        };
        // Each wait has its time, after which the follower ends when more
        // than the kept number wait: how many wait is looked at then, as it
        // may have parked while the others were on their way to park.
        me.woken.wait_for(hold, std::chrono::milliseconds(state->idle_end_ms), told);
        const int what = me.told.load(std::memory_order_relaxed);
        if (what == Follower::kHanded) {
          job = std::move(me.job);
        } else {
          if (what == Follower::kNothing) {
            auto& followers = session->followers;
            followers.erase(std::remove(followers.begin(), followers.end(), &me),
                            followers.end());
            // Waited its time while more than the kept number waited: it ends.
            if (session->over.load() || state->parked.load() - 1 >= state->parked_kept) break;
          }
          continue;  // told to rejoin: it looks at the machine again
        }
      }
    }
    if (!job) {
      // The dispatcher or a watcher: it waits on the listeners.
      if (!wait && !take_wait()) {
        if (dispatcher) {
          std::lock_guard<std::mutex> hold(session->lead_lock);
          session->dispatching = false;
        }
        break;
      }
      // Above the kept number, a watcher's wait ends after its time.
      const int32_t timeout = !dispatcher && park() > state->parked_kept ? state->idle_end_ms : -1;
      if (dispatcher) park();
      session->listening.fetch_add(1);
      bool ended = false;
      while (!job) {
        const int got = wait_for_connection(dispatcher, timeout);
        if (got == ListenerWait::kEnded || session->over.load()) {
          ended = true;
          break;
        }
        if (got == ListenerWait::kTimedOut) {
          if (timeout < 0) continue;
          // Waited its time while more than the kept number waited: it ends.
          if (state->parked.load() - 1 >= state->parked_kept) ended = true;
          break;
        }
        job = accept_from(got);
        if (!job || !dispatcher) continue;
        // The dispatcher hands the connection to the standby or the
        // follower parked last; with none parked, it serves it itself and
        // the next thread to park dispatches. On a machine that has turned
        // busy, it hands the connection over all the same, and the
        // followers come to the listeners.
        const bool quiet = state->Quiet();
        std::lock_guard<std::mutex> hold(session->lead_lock);
        Follower* next = session->standby != nullptr ? session->standby
                         : session->followers.empty() ? nullptr
                                                      : session->followers.back();
        if (next != nullptr) {
          next->job = std::move(job);
          job = nullptr;
          tell(next, Follower::kHanded);
          park();  // waiting again, for the next
        }
        if (!quiet || next == nullptr) {
          session->dispatching = false;
          dispatcher = false;
          while (!quiet && !session->followers.empty()) {
            tell(session->followers.back(), Follower::kRejoin);
          }
          if (!job) break;  // back to look at the machine again
        }
      }
      if (job) unpark();
      put_wait();
      if (dispatcher && !job) {
        std::lock_guard<std::mutex> hold(session->lead_lock);
        session->dispatching = false;
      }
      stop_listening(!job && !ended);
      if (ended) break;
      if (!job) continue;
    }
    unpark();
    job();
    job = nullptr;  // what the job held goes before the thread waits again
  }
  unpark();
  leave();
}

int32_t TOakWorkerPool::Parked() const {
  return state_->parked.load();
}

int32_t TOakWorkerPool::Threads() const {
  return state_->threads.load();
}

}  // namespace hearth
