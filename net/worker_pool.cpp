#include "net/worker_pool.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "net/short_look.h"
#include "platform/thread_start.h"
#include "platform/wake_word.h"

namespace hearth {

// A parked thread that sleeps until it is handed a job; one entry of the
// pool's stack of sleepers, owned by the sleeping thread for its whole life.
// The job is handed to it directly and its word changed: the woken thread
// runs it without taking the pool's lock again, so it never wakes only to
// wait for the lock that its waker still holds.
struct TOakWorkerPool::Sleeper {
  static constexpr uint32_t kAsleep = 0;
  static constexpr uint32_t kHanded = 1;   // `job` is its own to run
  static constexpr uint32_t kClosing = 2;  // the pool is destroyed: the thread ends
  WakeWord word{kAsleep};
  Job job;                   // set under the pool's lock before `word` says kHanded
  // Wakers between the release of the pool's lock and their wake-up call:
  // the thread keeps its Sleeper until they are done.
  std::atomic<int32_t> waking{0};
  Sleeper* below = nullptr;  // the one that went to sleep before
  Sleeper* above = nullptr;  // the one that went to sleep after
};

struct TOakWorkerPool::State {
  State(int32_t kept, int32_t idle_end) : parked_kept(kept), idle_end_ms(idle_end) {}

  const int32_t parked_kept;
  const int32_t idle_end_ms;
  mutable std::mutex lock;
  // The top of the stack of sleeping threads: a job wakes the one that went
  // to sleep last, whose stack and data are still in a CPU's cache, and the
  // ones that waited longest are the ones whose wait ends.
  Sleeper* top_sleeper = nullptr;
  // The job offered to the looking thread but not yet taken (empty: none).
  Job offered;
  int32_t parked = 0;              // parked threads: the looking one and the sleepers
  std::atomic<bool> has_offer{false};  // `offered` is set; read without the lock while looking
  bool spinning = false;           // a parked thread looks for a job before it sleeps
  uint64_t looks = 0;              // looks begun so far; the number of the current one
  std::atomic<uint64_t> taken_by_look{0};  // number of the last look that ended with a job
  LookGate gate;                           // looks are left out while the machine is busy
  int32_t threads = 0;
  bool closing = false;
};

namespace {

// How long Run waits for the looking thread to take the job it was offered
// before it wakes a sleeper instead: a thread that is on its CPU takes it
// within a microsecond or two; one that is not may not run again for
// milliseconds.
constexpr auto kLookTakeWait = std::chrono::microseconds(10);

// True once the look numbered `look` has ended with a job, within
// kLookTakeWait. A look that took longer was preempted: the gate closes.
bool TakenByLook(const std::atomic<uint64_t>& taken_by_look, uint64_t look, LookGate& gate) {
  const auto end = std::chrono::steady_clock::now() + kLookTakeWait;
  for (;;) {
    if (taken_by_look.load(std::memory_order_acquire) == look) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      gate.MarkBusy(now);
      return false;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

TOakWorkerPool::TOakWorkerPool(int32_t parked_kept, int32_t idle_end_ms, size_t stack_bytes)
    : state_(std::make_shared<State>(parked_kept, idle_end_ms)), stack_bytes_(stack_bytes) {}

TOakWorkerPool::~TOakWorkerPool() {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->closing = true;
  // Under the lock: a sleeper whose wait ended meanwhile takes the lock
  // before it looks at its word, so it still finds its Sleeper as it was.
  for (Sleeper* sleeper = state_->top_sleeper; sleeper != nullptr;) {
    Sleeper* below = sleeper->below;
    sleeper->below = sleeper->above = nullptr;
    sleeper->word.store(Sleeper::kClosing, std::memory_order_release);
    WakeOne(sleeper->word);
    sleeper = below;
  }
  state_->top_sleeper = nullptr;
}

void TOakWorkerPool::PushSleeper(State& state, Sleeper& sleeper) {
  sleeper.below = state.top_sleeper;
  if (state.top_sleeper != nullptr) state.top_sleeper->above = &sleeper;
  state.top_sleeper = &sleeper;
}

void TOakWorkerPool::RemoveSleeper(State& state, Sleeper& sleeper) {
  if (sleeper.above != nullptr) {
    sleeper.above->below = sleeper.below;
  } else {
    state.top_sleeper = sleeper.below;
  }
  if (sleeper.below != nullptr) sleeper.below->above = sleeper.above;
  sleeper.below = sleeper.above = nullptr;
}

TOakWorkerPool::Sleeper* TOakWorkerPool::HandToSleeper(State& state, Job& job) {
  Sleeper* sleeper = state.top_sleeper;
  if (sleeper == nullptr) return nullptr;
  RemoveSleeper(state, *sleeper);
  --state.parked;  // counted here: the woken thread doesn't take the lock
  sleeper->job = std::move(job);
  sleeper->waking.fetch_add(1, std::memory_order_relaxed);
  sleeper->word.store(Sleeper::kHanded, std::memory_order_release);
  return sleeper;
}

void TOakWorkerPool::Wake(Sleeper* sleeper) {
  if (sleeper == nullptr) return;
  WakeOne(sleeper->word);
  sleeper->waking.fetch_sub(1, std::memory_order_release);
}

bool TOakWorkerPool::Run(Job job) {
  {
    std::unique_lock<std::mutex> hold(state_->lock);
    if (state_->closing) return false;
    if (state_->spinning && !state_->offered) {
      // The looking thread takes the job under the lock before it could
      // sleep, once it runs.
      state_->offered = std::move(job);
      state_->has_offer.store(true, std::memory_order_release);
      const uint64_t look = state_->looks;
      hold.unlock();
      if (TakenByLook(state_->taken_by_look, look, state_->gate)) return true;
      // The looking thread did not take it at once: it was preempted and may
      // not run again for milliseconds. The job goes to a sleeper instead,
      // when one sleeps and the job still waits.
      hold.lock();
      Sleeper* woken = nullptr;
      if (state_->offered) woken = HandToSleeper(*state_, state_->offered);
      if (woken != nullptr) {
        state_->offered = nullptr;
        state_->has_offer.store(false, std::memory_order_release);
      }
      hold.unlock();
      Wake(woken);
      return true;
    }
    if (Sleeper* woken = HandToSleeper(*state_, job)) {
      // Woken after the lock is released: the thread runs at once and never
      // waits for it, and the next hand-over or parking thread waits less.
      hold.unlock();
      Wake(woken);
      return true;
    }
    ++state_->threads;
  }
  bool started = StartDetachedThread(
      [state = state_, first = std::move(job)]() mutable { Work(state, std::move(first)); },
      stack_bytes_);
  if (!started) {
    std::lock_guard<std::mutex> hold(state_->lock);
    --state_->threads;
  }
  return started;
}

void TOakWorkerPool::Work(const std::shared_ptr<State>& state, Job job) {
  Sleeper me;
  for (;;) {
    job();
    job = nullptr;  // what the job held goes before the thread parks
    // Asked before the lock is taken: now and then the answer reads the
    // machine's CPU times, which must not hold up a hand-over.
    const bool look_worth_it = state->gate.IsOpen(std::chrono::steady_clock::now());
    std::unique_lock<std::mutex> hold(state->lock);
    ++state->parked;
    if (!state->closing && !state->spinning && look_worth_it) {
      // A next job often comes within moments: one parked thread at a time
      // looks for one a short while before it sleeps, which saves the
      // wake-up that costs most of a hand-over, unless the machine is busy.
      state->spinning = true;
      const uint64_t look = ++state->looks;
      hold.unlock();
      ShortLook looking(state->gate, std::chrono::microseconds(kParkSpinMicros));
      while (!state->has_offer.load(std::memory_order_acquire) && looking.Next()) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      hold.lock();
      state->spinning = false;
      if (state->offered) {
        state->taken_by_look.store(look, std::memory_order_release);
        job = std::move(state->offered);
        state->offered = nullptr;
        state->has_offer.store(false, std::memory_order_release);
        --state->parked;
        continue;
      }
    }
    if (!Sleep(*state, me, hold)) {
      hold.unlock();
      // A waker of an earlier hand-over may still be about to call on `me`.
      while (me.waking.load(std::memory_order_acquire) != 0) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      return;
    }
    job = std::move(me.job);
  }
}

bool TOakWorkerPool::Sleep(State& state, Sleeper& me, std::unique_lock<std::mutex>& hold) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(state.idle_end_ms);
  bool timed = true;
  while (!state.closing) {
    me.word.store(Sleeper::kAsleep, std::memory_order_relaxed);
    PushSleeper(state, me);
    hold.unlock();
    bool in_time = true;
    while (me.word.load(std::memory_order_acquire) == Sleeper::kAsleep && in_time) {
      if (timed) {
        in_time = SleepWhileEquals(me.word, Sleeper::kAsleep, deadline);
      } else {
        SleepWhileEquals(me.word, Sleeper::kAsleep);
      }
    }
    // Handed a job: it was taken off the stack and counted by its waker.
    if (me.word.load(std::memory_order_acquire) == Sleeper::kHanded) return true;
    hold.lock();
    switch (me.word.load(std::memory_order_acquire)) {
      case Sleeper::kHanded:  // handed just as its wait ended
        hold.unlock();
        return true;
      case Sleeper::kClosing:  // already off the stack
        break;
      default:  // its wait ended without a job: still on the stack
        RemoveSleeper(state, me);
        if (state.parked <= state.parked_kept) {
          timed = false;  // one of the kept: it waits as long as it takes
          continue;
        }
        break;  // one of too many: it ends
    }
    break;
  }
  --state.parked;
  --state.threads;
  return false;
}

int32_t TOakWorkerPool::Parked() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->parked;
}

int32_t TOakWorkerPool::Threads() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->threads;
}

}  // namespace hearth
