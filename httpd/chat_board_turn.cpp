#include "httpd/chat_board_turn.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "net/oak_socket.h"

namespace hearth {

namespace detail {

// The waiters of one board as tickets: the turn belongs to `serving`; a
// ticket whose waiter gave up is skipped when its turn comes.
struct TBoardQueue {
  std::pair<uint64_t, uint64_t> key;
  std::condition_variable turn_passed;
  uint64_t next_ticket = 0;
  uint64_t serving = 0;
  std::set<uint64_t> abandoned;
  int users = 0;  // the holder and the waiters
};

}  // namespace detail

namespace {

using detail::TBoardQueue;
using Clock = std::chrono::steady_clock;

// Every board that has an entry, under one mutex: a turn lasts only a few
// file operations, so the mutex is held for moments.
struct TBoardQueues {
  std::mutex mutex;
  std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<TBoardQueue>> boards;
};

// Process-wide, like the boards themselves; never freed, so a connection
// thread abandoned at the stop can still reach it.
TBoardQueues& Queues() {
  static TBoardQueues* queues = new TBoardQueues;
  return *queues;
}

// The turn passes to the next ticket whose waiter still waits. Under the
// mutex.
void PassTurn(TBoardQueue& q) {
  ++q.serving;
  while (q.abandoned.erase(q.serving) > 0) ++q.serving;
  q.turn_passed.notify_all();
}

// One user fewer; the entry goes with the last. Under the mutex.
void Leave(TBoardQueues& all, const std::shared_ptr<TBoardQueue>& q) {
  if (--q->users == 0) all.boards.erase(q->key);
}

}  // namespace

TChatBoardTurn::TChatBoardTurn(TChatBoardTurn&& other) noexcept
    : queue_(std::move(other.queue_)), ticket_(other.ticket_) {}

TChatBoardTurn& TChatBoardTurn::operator=(TChatBoardTurn&& other) noexcept {
  if (this != &other) {
    Release();
    queue_ = std::move(other.queue_);
    ticket_ = other.ticket_;
  }
  return *this;
}

bool TChatBoardTurn::Take(uint64_t device, uint64_t inode, int32_t wait_ms,
                          const std::function<bool()>& stopping) {
  Release();
  TBoardQueues& all = Queues();
  std::unique_lock<std::mutex> lock(all.mutex);
  std::shared_ptr<TBoardQueue>& slot = all.boards[{device, inode}];
  if (!slot) {
    slot = std::make_shared<TBoardQueue>();
    slot->key = {device, inode};
  }
  std::shared_ptr<TBoardQueue> q = slot;
  ++q->users;
  const uint64_t ticket = q->next_ticket++;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  while (q->serving != ticket) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline || (stopping && stopping())) break;
    const Clock::time_point slice = now + std::chrono::milliseconds(kStopCheckMillis);
    q->turn_passed.wait_until(lock, std::min(deadline, slice));
  }
  if (q->serving != ticket) {
    q->abandoned.insert(ticket);
    Leave(all, q);
    return false;
  }
  queue_ = std::move(q);
  ticket_ = ticket;
  return true;
}

void TChatBoardTurn::Release() {
  if (!queue_) return;
  TBoardQueues& all = Queues();
  std::lock_guard<std::mutex> lock(all.mutex);
  PassTurn(*queue_);
  Leave(all, queue_);
  queue_.reset();
}

size_t ChatBoardQueueCount() {
  TBoardQueues& all = Queues();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.boards.size();
}

}  // namespace hearth
