/*
 * Hands out one request body from the socket, with `left_` holding how much may still be taken.
 * ReadLine and ReadRest run the same loop: CanContinue decides whether to go on, Take reads, and a
 * pass that brought nothing goes to AwaitMore, which waits a moment or ends the reading. Bytes
 * read too far go back through PutBack, which raises `left_` again.
 */
#include "httpd/body_reader.h"

#include <algorithm>

#include "net/oak_server.h"
#include "net/oak_socket.h"
#include "net/socket_timing.h"
#include "platform/clock.h"

namespace hearth {

TBodyReader::TBodyReader(TOakSocket& socket, const TOakServer& server, int64_t length)
    : socket_(socket),
      server_(server),
      length_(std::max<int64_t>(0, length)),
      left_(length_),
      pace_(MonotonicMillis()) {}

bool TBodyReader::CanContinue() {
  if (left_ <= 0 || server_.Stopping()) return false;
  // A closed connection may still have body bytes in the read-ahead, so both must be exhausted.
  if (!socket_.IsAlive() && socket_.ReadAhead().empty()) return false;
  if (pace_.TooSlow(received_, MonotonicMillis())) {
    socket_.Close();  // as a stalled body
    return false;
  }
  return true;
}

int32_t TBodyReader::Take(char* buffer, int32_t size) {
  const int32_t bounded = static_cast<int32_t>(std::min<int64_t>(std::max(size, 0), left_));
  if (bounded == 0) return 0;
  const int32_t n = socket_.Read(buffer, bounded);
  if (n > 0) {
    left_ -= n;
    // The maximum keeps bytes put back from lowering the pace count or being counted twice: of 100
    // bytes, 60 taken and 20 put back leave `received_` at 60, and taking those 20 again still
    // gives 60.
    received_ = std::max(received_, length_ - left_);
  }
  return n;
}

void TBodyReader::PutBack(std::string_view bytes) {
  if (bytes.empty()) return;
  socket_.PushBack(bytes, true);
  left_ += static_cast<int64_t>(bytes.size());
}

bool TBodyReader::Stalled(uint64_t last_move) {
  // A negative setting counts as 0, which makes the first empty pass a stall.
  return MonotonicMillis() - last_move >=
         static_cast<uint64_t>(std::max(0, SocketStallMillis.load()));
}

bool TBodyReader::AwaitMore(uint64_t last_move) {
  if (!socket_.IsAlive()) return false;
  if (Stalled(last_move)) {
    socket_.Close();
    return false;
  }
  Wait(kStopCheckMillis);
  return true;
}

void TBodyReader::Wait(int32_t max_ms) const {
  // The cap brings the loops back to CanContinue, and so to the server's stop flag, in time.
  socket_.WaitReadable(std::min(max_ms, kStopCheckMillis));
}

int32_t TBodyReader::ReadLine(std::string& text, std::string_view delimiter, int32_t max_bytes) {
  text.clear();
  std::string line;
  char pass[kBodyLinePassBytes];
  uint64_t last_move = MonotonicMillis();
  for (;;) {
    const int64_t room = static_cast<int64_t>(max_bytes) - static_cast<int64_t>(line.size());
    // Reached with `max_bytes` read and no delimiter among them, or at once when `max_bytes` is 0
    // or less.
    if (room <= 0) {
      PutBack(line);
      return -2;
    }
    if (delimiter.empty() || !CanContinue()) break;
    const int32_t n = Take(pass, static_cast<int32_t>(std::min<int64_t>(kBodyLinePassBytes, room)));
    if (n > 0) {
      // Only the new bytes and the delimiter's length before them can hold a
      // first occurrence: earlier passes found none.
      const size_t from = line.size() >= delimiter.size() ? line.size() - delimiter.size() + 1 : 0;
      line.append(pass, static_cast<size_t>(n));
      const size_t found = line.find(delimiter, from);
      if (found != std::string::npos) {
        const size_t end = found + delimiter.size();
        // The view points into `line`, so the surplus goes back before the resize cuts it off.
        PutBack(std::string_view(line).substr(end));
        line.resize(end);
        text = std::move(line);
        return static_cast<int32_t>(end);
      }
      last_move = MonotonicMillis();
      continue;
    }
    if (!AwaitMore(last_move)) break;
  }
  PutBack(line);
  return -1;
}

void TBodyReader::ReadRest(std::string& text) {
  char pass[kBodyRestPassBytes];
  uint64_t last_move = MonotonicMillis();
  while (CanContinue()) {
    const int32_t n = Take(pass, kBodyRestPassBytes);
    if (n > 0) {
      text.append(pass, static_cast<size_t>(n));
      last_move = MonotonicMillis();
      continue;
    }
    if (!AwaitMore(last_move)) break;
  }
}

}  // namespace hearth
