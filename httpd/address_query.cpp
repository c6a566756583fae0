#include "httpd/address_query.h"

#include <algorithm>
#include <string_view>

#include "net/address_text.h"
#include "platform/clock.h"
#include "platform/name_lookup.h"
#include "platform/readiness.h"
#include "platform/socket.h"
#include "platform/unique_fd.h"

namespace hearth {
namespace {

// Each wait is cut into slices this long so that a withdrawal is seen soon.
constexpr int32_t kWithdrawCheckMillis = 50;
// One receive takes at most this much.
constexpr int32_t kReceiveBytes = 1024;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr uint16_t kMaxPortNumber = 0xFFFF;
// Once the body has begun, a pause this long ends it: a server that keeps its
// connection open after a short answer is not waited for until the deadline.
constexpr uint64_t kBodyPauseMillis = 1000;

// One connection of the check, bounded by its deadline and its withdrawal.
class TCheckConnection {
 public:
  TCheckConnection(const std::atomic<bool>& withdrawn, uint64_t deadline)
      : withdrawn_(withdrawn), deadline_(deadline) {}

  bool Connect(const std::string& host, int32_t port) {
    if (port <= 0 || port > kMaxPortNumber) return false;
    uint32_t address = 0;
    if (!ParseDottedAddress(host, address) && !ResolveIPv4(host, address)) return false;
    if (Over()) return false;
    fd_ = OpenTcpSocket();
    if (!fd_.IsOpen()) return false;
    const ConnectStart start = StartConnect(fd_.Get(), address, static_cast<uint16_t>(port));
    if (start == ConnectStart::kConnected) return true;
    if (start == ConnectStart::kFailed) return false;
    return Wait(kWritable, deadline_) && PendingSocketError(fd_.Get()) == 0;
  }

  bool SendAll(std::string_view text) {
    while (!text.empty()) {
      const SocketIo io = SendSome(fd_.Get(), text.data(), static_cast<int32_t>(text.size()));
      if (io.count < 0) return false;
      text.remove_prefix(static_cast<size_t>(io.count));
      if (!text.empty() && io.count == 0 && !Wait(kWritable, deadline_)) return false;
    }
    return true;
  }

  // Appends what one receive brings (waiting for it first, at most
  // `pause_ms` when given); false when the peer ended, the socket failed, the
  // wait or the deadline passed, or the caller withdrew.
  bool Receive(std::string& into, int32_t most, uint64_t pause_ms = 0) {
    const uint64_t until =
        pause_ms > 0 ? std::min(deadline_, MonotonicMillis() + pause_ms) : deadline_;
    for (;;) {
      std::string chunk(static_cast<size_t>(std::min(most, kReceiveBytes)), '\0');
      const SocketIo io = ReceiveSome(fd_.Get(), chunk.data(), static_cast<int32_t>(chunk.size()));
      if (io.count < 0) return false;
      if (io.count > 0) {
        into.append(chunk, 0, static_cast<size_t>(io.count));
        return true;
      }
      if (!Wait(kReadable, until)) return false;
    }
  }

 private:
  bool Over() const {
    return withdrawn_.load(std::memory_order_acquire) || MonotonicMillis() >= deadline_;
  }

  // Until the socket is ready, in slices; false at `until` (never later than
  // the deadline) or a withdrawal.
  bool Wait(unsigned what, uint64_t until) {
    for (;;) {
      if (Over()) return false;
      const uint64_t now = MonotonicMillis();
      if (now >= until) return false;
      const uint64_t left = until - now;
      const int32_t slice = static_cast<int32_t>(std::min<uint64_t>(left, kWithdrawCheckMillis));
      if (WaitReady(fd_.Get(), what, slice)) return !Over();
    }
  }

  const std::atomic<bool>& withdrawn_;
  const uint64_t deadline_;
  UniqueFd fd_;
};

}  // namespace

std::optional<TCheckAnswer> QueryServerAddress(const std::string& host, int32_t port,
                                               const std::atomic<bool>& withdrawn,
                                               int32_t deadline_ms) {
  TCheckConnection connection(withdrawn,
                              MonotonicMillis() + static_cast<uint64_t>(std::max(0, deadline_ms)));
  if (!connection.Connect(host, port)) return std::nullopt;
  if (!connection.SendAll(BuildAddressCheckRequest(host))) return std::nullopt;

  // The header block is not looked at; it ends at its empty line, or after
  // kCheckHeaderBytes when it has none, and what came behind it is the body.
  std::string received;
  size_t body_start = std::string::npos;
  while (received.size() < static_cast<size_t>(kCheckHeaderBytes)) {
    if (!connection.Receive(received, kCheckHeaderBytes - static_cast<int32_t>(received.size()) +
                                          kCheckBodyBytes)) {
      break;
    }
    const size_t end = received.find(kHeaderEnd);
    if (end != std::string::npos) {
      body_start = end + kHeaderEnd.size();
      break;
    }
  }
  if (body_start == std::string::npos) return std::nullopt;
  std::string body = received.substr(body_start, static_cast<size_t>(kCheckBodyBytes));

  // The answer line as the bytes arrive, up to kCheckBodyBytes of the body:
  // a server that keeps its connection open is not waited for once the line
  // is there.
  for (;;) {
    if (std::optional<TCheckAnswer> answer = FindAnswerLine(body)) return answer;
    if (body.size() >= static_cast<size_t>(kCheckBodyBytes)) return std::nullopt;
    const uint64_t pause = body.empty() ? 0 : kBodyPauseMillis;
    if (!connection.Receive(body, kCheckBodyBytes - static_cast<int32_t>(body.size()), pause))
      return std::nullopt;
  }
}

}  // namespace hearth
