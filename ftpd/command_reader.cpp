/*
 * Turns the byte stream of a control connection into whole lines. ReadLine alternates between
 * handing out a line already in pending_ and reading more from the socket. TakeLine sets dropping_
 * once the buffer is full without a CR LF, and Append then discards bytes until that CR LF comes.
 */
#include "ftpd/command_reader.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/clock.h"

namespace hearth {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Keeps a CR at the very end: it may be the first half of a CR LF.
void KeepOnlyTrailingCr(std::string& bytes) {
  const bool cr = !bytes.empty() && bytes.back() == '\r';
  bytes.clear();
  if (cr) bytes = "\r";
}

}  // namespace

void TCommandReader::Append(const std::string& bytes) {
  pending_ += bytes;
  if (!dropping_) return;
  const size_t end = pending_.find(kLineEnd);
  if (end == std::string::npos) {
    KeepOnlyTrailingCr(pending_);
    return;
  }
  pending_.erase(0, end + kLineEnd.size());
  dropping_ = false;
}

bool TCommandReader::TakeLine(std::string& line) {
  for (;;) {
    if (dropping_) return false;
    const size_t end = pending_.find(kLineEnd);
    if (end == std::string::npos) {
      // No valid line is lost here: with 1000 bytes waiting and no CR LF among them, even a CR in
      // last place would need an LF as byte 1001.
      if (pending_.size() >= kMaxCommandLineBytes) {
        dropping_ = true;
        KeepOnlyTrailingCr(pending_);
      }
      return false;
    }
    const size_t length = end + kLineEnd.size();
    if (length > kMaxCommandLineBytes) {
      pending_.erase(0, length);  // overlong: dropped whole
      continue;
    }
    line = pending_.substr(0, length);
    pending_.erase(0, length);
    return true;
  }
}

TLineRead TCommandReader::ReadLine(TOakSocket& socket, std::string& line) {
  return ReadLine(socket, line, MonotonicMillis() + kCommandReadMillis);
}

TLineRead TCommandReader::ReadLine(TOakSocket& socket, std::string& line, uint64_t deadline) {
  line.clear();
  std::string chunk;
  for (;;) {
    if (TakeLine(line)) return TLineRead::kLine;
    const int32_t n = socket.ReadSome(chunk, static_cast<int32_t>(kMaxCommandLineBytes));
    if (n > 0) Append(chunk);
    if (n < 0 || !socket.IsAlive() || socket.IsStopping()) {
      // The last read may have completed a line, so it is handed out before the failure is told.
      return TakeLine(line) ? TLineRead::kLine : TLineRead::kFailed;
    }
    const uint64_t now = MonotonicMillis();
    // Tested after the read, so even a deadline already past gets one read.
    if (now >= deadline) return TakeLine(line) ? TLineRead::kLine : TLineRead::kNone;
    if (n == 0) {
      socket.WaitReadable(static_cast<int32_t>(
          std::min<uint64_t>(deadline - now, std::numeric_limits<int32_t>::max())));
    }
  }
}

}  // namespace hearth
