#pragma once
// TOakWorkerPool: the threads of a listening server, which accept the
// server's connections themselves, have each admitted and serve it, from its
// admission to its end, then wait for the next. How a connection is taken
// depends on the machine:
// - While it has a CPU to spare, one thread, the dispatcher, waits on the
//   listening sockets, looking for a moment before it sleeps, and hands each
//   connection it admitted to a parked follower; the followers sleep off the
//   listeners. So a connection that comes finds a thread awake on the
//   listeners and wakes nobody (the kernel's wake-up of a sleeping thread is
//   paid where the connection comes in), and the follower that looks for a
//   moment before it sleeps takes one without a wake-up either.
// - While the machine is busy, every parked thread waits on the listening
//   sockets and serves what it accepts: one wake-up per connection, the one
//   the kernel gives one waiting thread, and no hand-over waiting for a CPU.
// A dispatcher that finds the machine busy hands its connection over all
// the same and wakes the followers to wait on the listeners; when it has no
// follower to hand a connection to, it serves it itself.
//
// Accepting runs from Start to Stop. When a thread takes a connection and
// no other thread is left waiting on the listeners, a follower goes there or
// one more thread starts before it serves, so a connection never waits in
// the backlog for a long one to end. Up to
// `parked_kept` threads wait for as long as it takes; a thread that waits
// while more than that number wait ends once it has waited `idle_end_ms`
// without a connection. Stop ends the waiting threads; a thread still
// serving ends when its connection does. The pool's shared state lives until
// the last of its threads is gone, so a thread never touches freed memory of
// the pool, whatever it outlives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/socket.h"

namespace hearth {

// Waiting threads kept without an end: enough for a burst of a few browsers'
// connections to find a thread waiting.
inline constexpr int32_t kParkedWorkersKept = 64;
// A thread waiting above kParkedWorkersKept ends after this long without a
// connection.
inline constexpr int32_t kIdleWorkerEndMillis = 10000;
// How long the dispatcher looks for the next connection, and the standby
// follower for the next hand-over, before it sleeps (only while the machine
// has a CPU to spare): a few times what a client takes between two short
// requests.
inline constexpr int32_t kParkLookMicros = 400;
// When accepts fail for lack of descriptors or memory and nothing could be
// refused, the listeners are left alone this long (no spinning).
inline constexpr int32_t kAcceptPauseMillis = 100;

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
  // Admits one connection accepted on the listener of index `listener`: the
  // job that serves it, or an empty job when it was refused (and closed).
  using Admit = std::function<Job(size_t listener, AcceptResult accepted)>;

  // Whether the machine has a CPU to spare now, which decides how the
  // connections are taken; empty: measured from the machine's idle time.
  using Spare = std::function<bool()>;

  explicit TOakWorkerPool(int32_t parked_kept = kParkedWorkersKept,
                          int32_t idle_end_ms = kIdleWorkerEndMillis,
                          size_t stack_bytes = kWorkerStackBytes, Spare spare = {});
  ~TOakWorkerPool();  // Stop
  TOakWorkerPool(const TOakWorkerPool&) = delete;
  TOakWorkerPool& operator=(const TOakWorkerPool&) = delete;

  // Begins accepting on `listeners` (non-blocking listening sockets, open
  // until Stop has returned) with `admit`, or, when accepting already, makes
  // sure a thread is there: starts one when none is. False when no thread or
  // no wait could be made; it may be asked again.
  bool Start(std::vector<int> listeners, Admit admit);
  // Ends accepting: the waiting threads end, and a serving thread ends when
  // its job returns. Once Stop returns, no thread of the pool accepts or
  // calls `admit` any more, so the listeners may close and what `admit` uses
  // may go. Never from a job of this pool.
  void Stop();
  bool Accepting() const;

  // Threads waiting for a connection now.
  int32_t Parked() const;
  // Threads alive now: serving, waiting or on their way between the two.
  int32_t Threads() const;

 private:
  struct State;
  struct Session;
  struct Follower;
  static void Work(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session);
  // Starts one more thread for `session`, counted by the caller.
  static bool StartThread(const std::shared_ptr<State>& state,
                          const std::shared_ptr<Session>& session);

  std::shared_ptr<State> state_;
};

}  // namespace hearth
