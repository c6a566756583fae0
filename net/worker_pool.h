#pragma once
// TOakWorkerPool: the threads of a listening server. A thread that has no
// connection waits for one on the server's listening sockets itself, accepts
// it, has it admitted and serves it on the spot, from its admission to its
// end, then waits again. So a connection costs one wake-up, the one the
// kernel gives a waiting thread for it, and no hand-over between threads;
// for each connection the kernel wakes only one of the waiting threads.
//
// Accepting runs from Start to Stop. When a thread takes a connection and
// no other thread is left waiting, it starts one before it serves, so a
// connection never waits in the backlog for a long one to end. Up to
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
// How long a thread that has just served a connection looks for the next
// one before it sleeps (one thread at a time, and only while the machine has
// a CPU to spare): a few times what a client takes between two short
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

  explicit TOakWorkerPool(int32_t parked_kept = kParkedWorkersKept,
                          int32_t idle_end_ms = kIdleWorkerEndMillis,
                          size_t stack_bytes = kWorkerStackBytes);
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
  static void Work(const std::shared_ptr<State>& state, const std::shared_ptr<Session>& session);
  // Starts one more thread for `session`, counted by the caller.
  static bool StartThread(const std::shared_ptr<State>& state,
                          const std::shared_ptr<Session>& session);

  std::shared_ptr<State> state_;
};

}  // namespace hearth
