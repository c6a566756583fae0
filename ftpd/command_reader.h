#pragma once
// Reads the command lines of a control connection. Bytes of a line that has
// not ended yet wait for the rest across reads; a line longer than the limit
// is dropped whole, up to its CR LF, so its tail is never taken for a
// command of its own.
#include <cstdint>
#include <string>

#include "net/oak_socket.h"

namespace hearth {

// Longest command line kept, CR LF included.
inline constexpr size_t kMaxCommandLineBytes = 1000;
// ReadLine without a deadline of its own waits this long for a line.
inline constexpr int32_t kCommandReadMillis = 100;

enum class TLineRead { kLine, kNone, kFailed };

class TCommandReader {
 public:
  // kLine: `line` holds one line with its CR LF. kNone: no whole line by
  // `deadline_ms` (MonotonicMillis). kFailed: the connection failed or
  // ended, or the socket's owner stops. While no byte comes it sleeps in one
  // readiness wait, which bytes, the owner's stop or the deadline end, so a
  // silent connection costs no CPU.
  TLineRead ReadLine(TOakSocket& socket, std::string& line, uint64_t deadline_ms);
  // The same within kCommandReadMillis.
  TLineRead ReadLine(TOakSocket& socket, std::string& line);

  // Bytes of a line still waiting for its end.
  const std::string& Pending() const { return pending_; }
  // Forgets what waits (at a switch to TLS: bytes sent in the clear before
  // it are never taken as commands after it).
  void Clear() {
    pending_.clear();
    dropping_ = false;
  }

 private:
  bool TakeLine(std::string& line);
  void Append(const std::string& bytes);

  std::string pending_;
  bool dropping_ = false;  // inside an overlong line: bytes go until its CR LF
};

}  // namespace hearth
