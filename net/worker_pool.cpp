#include "net/worker_pool.h"

#include <atomic>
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
};

struct TOakWorkerPool::State {
  State(int32_t kept, int32_t idle_end, size_t stack)
      : parked_kept(kept), idle_end_ms(idle_end), stack_bytes(stack) {}

  const int32_t parked_kept;
  const int32_t idle_end_ms;
  const size_t stack_bytes;
  // Guards `session`, and the wait of Stop for the admissions in flight.
  mutable std::mutex lock;
  std::condition_variable admitted;  // a stopped session's last admission in flight ended
  std::shared_ptr<Session> session;  // accepting now; null: not
  // Counted without the lock: a connection's way through the pool takes none.
  std::atomic<int32_t> parked{0};
  std::atomic<int32_t> threads{0};
  std::atomic<bool> looking{false};  // a thread looks for a connection before it sleeps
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

}  // namespace

TOakWorkerPool::TOakWorkerPool(int32_t parked_kept, int32_t idle_end_ms, size_t stack_bytes)
    : state_(std::make_shared<State>(parked_kept, idle_end_ms, stack_bytes)) {}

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
  std::vector<ReadableWatch> watches;
  for (int fd : session->listeners) watches.push_back({fd});
  int32_t timeout = -1;
  bool served = false;
  // Counted among the parked from the start of its wait until it has
  // accepted a connection: a thread that was woken for one that another
  // thread took still counts, so nobody starts a thread for its sake.
  bool parked = false;
  while (!session->over.load()) {
    if (!wait && !take_wait()) break;
    if (!parked) {
      parked = true;
      // Above the kept number, a wait ends after its time.
      if (state->parked.fetch_add(1) + 1 > state->parked_kept) timeout = state->idle_end_ms;
    }
    const uint64_t now = MonotonicMillis();
    const uint64_t paused_until = session->paused_until.load(std::memory_order_relaxed);
    if (paused_until > now) {
      WaitReady(session->ended.Fd(), kReadable, static_cast<int32_t>(paused_until - now));
    }
    int got = ListenerWait::kTimedOut;
    if (served && !state->looking.exchange(true)) {
      // One thread at a time, just done with a connection, looks for the
      // next for a moment before it sleeps, while the machine has a CPU to
      // spare: the next one often comes within moments, and a thread that is
      // still on its CPU takes it without the wake-up of a sleeping one.
      // Counted in flight meanwhile, as it looks at the listeners; Stop
      // waits for the look, which ends at its next step.
      if (enter_flight()) {
        ShortLook look(state->gate, std::chrono::microseconds(kParkLookMicros));
        while (look.Next() && !session->over.load()) {
          got = WaitingListener(watches);
          if (got >= 0) break;
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        }
        leave_flight();
      }
      state->looking.store(false);
    }
    served = false;
    // A connection already waiting is taken without a wait: the wait
    // reports only connections that come. Counted in flight meanwhile, as
    // it looks at the listeners.
    if (got == ListenerWait::kTimedOut) {
      if (enter_flight()) {
        got = WaitingListener(watches);
        leave_flight();
      } else {
        got = ListenerWait::kEnded;
      }
    }
    if (got == ListenerWait::kTimedOut) got = wait->Wait(timeout);
    if (got == ListenerWait::kEnded) break;
    if (got == ListenerWait::kTimedOut) {
      // Waited its time while more than the kept number waited: it ends.
      if (timeout >= 0 && state->parked.load() - 1 >= state->parked_kept) break;
      timeout = -1;
      continue;
    }
    if (!enter_flight()) break;
    Job job;
    {
      AcceptResult accepted = AcceptOne(session->listeners[static_cast<size_t>(got)]);
      if (accepted.status == AcceptStatus::kAccepted) {
        put_wait();
        parked = false;
        timeout = -1;
        state->parked.fetch_sub(1);
        try {
          job = session->admit(static_cast<size_t>(got), std::move(accepted));
        } catch (...) {
          job = nullptr;  // no memory for it: the connection went with `accepted`
        }
      } else if (accepted.status == AcceptStatus::kNoResources) {
        session->paused_until.store(MonotonicMillis() + kAcceptPauseMillis,
                                    std::memory_order_relaxed);
      }
    }
    leave_flight();
    if (!job) continue;
    // Nobody else waits: one more thread waits while this one serves.
    if (state->parked.load() == 0 && !session->over.load()) {
      session->threads.fetch_add(1);
      state->threads.fetch_add(1);
      if (!StartThread(state, session)) leave();  // the count of the one that did not start
    }
    job();
    job = nullptr;  // what the job held goes before the thread waits again
    served = true;
  }
  if (parked) state->parked.fetch_sub(1);
  if (wait) put_wait();
  leave();
}

int32_t TOakWorkerPool::Parked() const {
  return state_->parked.load();
}

int32_t TOakWorkerPool::Threads() const {
  return state_->threads.load();
}

}  // namespace hearth
