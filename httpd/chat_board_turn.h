#pragma once
// Turns at a chat board among the requests of this process. One request holds
// a board at a time; the others wait in the order they came and each is woken
// the moment the turn before it ends, so posters to a busy board queue
// instead of polling its file lock. A board is known by the device and inode
// of its file; its entry lives only while a request holds or waits for it.
#include <cstdint>
#include <functional>
#include <memory>

namespace hearth {

namespace detail {
struct TBoardQueue;
}

class TChatBoardTurn {
 public:
  TChatBoardTurn() = default;
  ~TChatBoardTurn() { Release(); }
  TChatBoardTurn(TChatBoardTurn&& other) noexcept;
  TChatBoardTurn& operator=(TChatBoardTurn&& other) noexcept;
  TChatBoardTurn(const TChatBoardTurn&) = delete;
  TChatBoardTurn& operator=(const TChatBoardTurn&) = delete;

  // Waits for the turn at the board (`device`, `inode`), at most `wait_ms`;
  // `stopping` (null: never) is asked at least every kStopCheckMillis and ends
  // the wait when it says so; it runs under the queues' mutex, so it must only
  // read a flag. True when the turn is held (until Release or the end of this
  // object).
  bool Take(uint64_t device, uint64_t inode, int32_t wait_ms,
            const std::function<bool()>& stopping);
  // Ends the turn held, if any; the next waiter is woken.
  void Release();
  bool Held() const { return queue_ != nullptr; }

 private:
  std::shared_ptr<detail::TBoardQueue> queue_;
  uint64_t ticket_ = 0;
};

// Boards with an entry now (held or waited for): for tests.
size_t ChatBoardQueueCount();

}  // namespace hearth
