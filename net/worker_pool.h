#pragma once
// TOakWorkerPool: threads that are kept between the jobs they run, so a new
// connection is handed to a waiting thread instead of costing a thread start
// and end (and the release of its stack).
//
// A job runs on one thread from its start to its end. When it returns, the
// thread parks for the next job; one parked thread at a time first looks for
// a job for a moment (kParkSpinMicros) before it sleeps, as waking a sleeper
// costs more than the whole hand-over otherwise, but only while the machine
// has a CPU to spare (net/short_look.h); a job that it does not take at
// once, as it was preempted, goes to a sleeper. Up to `parked_kept` parked
// threads wait for as long as it takes; a thread parked above that number
// ends once it has waited `idle_end_ms` without a job. A pool that is
// destroyed lets its parked threads end; threads still running a job end
// when the job returns. Their shared state lives until the last of them is
// gone, so a thread never touches freed memory of the pool, whatever it
// outlives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace hearth {

// Parked threads kept without an end: enough for a burst of a few browsers'
// connections to find a thread waiting.
inline constexpr int32_t kParkedWorkersKept = 64;
// A thread parked above kParkedWorkersKept ends after this long without a job.
inline constexpr int32_t kIdleWorkerEndMillis = 10000;
// How long a thread that has just parked looks for the next job before it
// sleeps: a few times what a client takes between two short requests, as
// the next one often goes to the thread that parked before this one.
inline constexpr int32_t kParkSpinMicros = 400;

// Stack of a connection thread: the handlers keep their buffers on the heap
// and recurse only over short chains; the sanitizers' builds need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kWorkerStackBytes = size_t{4} << 20;
#else
inline constexpr size_t kWorkerStackBytes = size_t{512} << 10;
#endif

class TOakWorkerPool {
 public:
  using Job = std::function<void()>;

  explicit TOakWorkerPool(int32_t parked_kept = kParkedWorkersKept,
                          int32_t idle_end_ms = kIdleWorkerEndMillis,
                          size_t stack_bytes = kWorkerStackBytes);
  ~TOakWorkerPool();
  TOakWorkerPool(const TOakWorkerPool&) = delete;
  TOakWorkerPool& operator=(const TOakWorkerPool&) = delete;

  // Runs `job` on a parked thread, or on a new one when none waits. False
  // when no thread waits and none could be started: `job` has not run.
  bool Run(Job job);

  // Threads parked now, waiting for a job.
  int32_t Parked() const;
  // Threads alive now: running a job or parked.
  int32_t Threads() const;

 private:
  struct State;
  struct Sleeper;
  // Hands `job` to the sleeper that parked last, taking it off the stack;
  // nullptr when none sleeps (`job` is left as it was). Under the pool's
  // lock; the sleeper returned must then be given to Wake, after the lock.
  static Sleeper* HandToSleeper(State& state, Job& job);
  // Wakes a sleeper that was handed a job (none: nothing). Without the lock.
  static void Wake(Sleeper* sleeper);
  static void PushSleeper(State& state, Sleeper& sleeper);
  static void RemoveSleeper(State& state, Sleeper& sleeper);
  static void Work(const std::shared_ptr<State>& state, Job job);
  // Parks `me` on the stack of sleepers until it is handed a job (true: the
  // job is in `me`, the lock released) or its thread is to end (false: the
  // thread is no longer counted). Called and returns false under `hold`.
  static bool Sleep(State& state, Sleeper& me, std::unique_lock<std::mutex>& hold);

  std::shared_ptr<State> state_;
  size_t stack_bytes_;
};

}  // namespace hearth
