#include "net/oak_socket.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "net/address_text.h"
#include "net/oak_server.h"
#include "net/short_look.h"
#include "net/socket_timing.h"
#include "platform/clock.h"
#include "platform/name_lookup.h"
#include "platform/readiness.h"

namespace hearth {

namespace {
constexpr int32_t kLingerChunk = 4096;
}  // namespace

TOakSocket::TOakSocket(UniqueFd handle, const TOakServer* owner) : owner_(owner) {
  SetHandle(std::move(handle));
}

TOakSocket::~TOakSocket() = default;

void TOakSocket::SetHandle(UniqueFd handle) {
  owned_ = std::move(handle);
  handle_ = owned_.Get();
  stream_ = nullptr;
  last_error_ = handle_ >= 0 ? kSocketNoError : kSocketNotSocket;
  peer_ended_ = false;
  looked_for_bytes_ = false;
}

void TOakSocket::SetBorrowedHandle(int handle) {
  owned_.Reset();
  handle_ = handle;
  stream_ = nullptr;
  last_error_ = handle_ >= 0 ? kSocketNoError : kSocketNotSocket;
  peer_ended_ = false;
  looked_for_bytes_ = false;
}

void TOakSocket::CloseHandle() {
  SetHandle(UniqueFd());
}

bool TOakSocket::IsStopping() const {
  return owner_ != nullptr && owner_->Stopping();
}

// Shuts the connection down but keeps the number, which goes back to the system when the owning
// UniqueFd is reset; until then no other connection can get it.
void TOakSocket::Close() {
  if (handle_ < 0) return;
  ShutdownBoth(handle_);
  last_error_ = kSocketShutDown;
}

void TOakSocket::EndStream() {
  if (stream_ != nullptr && handle_ >= 0 && CanSend()) stream_->EndSending();
}

void TOakSocket::LingerClose(int32_t max_millis) {
  if (handle_ < 0) return;
  EndStream();
  ShutdownSending(handle_);
  const uint64_t deadline = MonotonicMillis() + static_cast<uint64_t>(std::max(0, max_millis));
  char scratch[kLingerChunk];
  while (!IsStopping()) {
    uint64_t now = MonotonicMillis();
    if (now >= deadline) break;
    int32_t n = RecvRaw(scratch, kLingerChunk);
    if (n < 0) break;
    if (n == 0) WaitStep(kReadable, deadline - now);
  }
  Close();
}

int32_t TOakSocket::CheckResult(const SocketIo& io) {
  last_error_ = io.error;
  return io.count;
}

int32_t TOakSocket::RecvRaw(char* buffer, int32_t size) {
  // A failed socket stays failed, and an ended stream ended, until a new handle.
  if (!IsAlive()) return -1;
  if (size <= 0) return 0;
  int32_t n = CheckResult(stream_ != nullptr ? stream_->Receive(buffer, size)
                                             : ReceiveSome(handle_, buffer, size));
  if (last_error_ == kSocketPeerClosed) peer_ended_ = true;
  return n;
}

int32_t TOakSocket::SendRaw(const char* data, int32_t length) {
  if (!CanSend()) return -1;
  if (length <= 0) return 0;
  return CheckResult(stream_ != nullptr ? stream_->Send(data, length)
                                        : SendSome(handle_, data, length));
}

int32_t TOakSocket::Read(char* buffer, int32_t size) {
  if (read_ahead_.empty()) return RecvRaw(buffer, size);
  int32_t k = static_cast<int32_t>(std::min<size_t>(std::max(size, 0), read_ahead_.size()));
  std::copy_n(read_ahead_.data(), k, buffer);
  read_ahead_.erase(0, static_cast<size_t>(k));
  if (k == size) return k;
  // One read for the rest: with 3 bytes held and size 10, up to 7 more. A failure here is hidden
  // behind the bytes delivered; last_error_ keeps it for the next call.
  return k + std::max(0, RecvRaw(buffer + k, size - k));
}

namespace {

// How long a connection's first wait for bytes looks for them before it
// sleeps, and the gate of those looks (shared by all connections).
constexpr auto kFirstBytesLook = std::chrono::microseconds(50);
LookGate& FirstBytesGate() {
  static LookGate* gate = new LookGate;  // never destroyed: used until exit
  return *gate;
}

}  // namespace

bool TOakSocket::WaitStep(unsigned what, uint64_t left_ms) const {
  if (stream_ != nullptr) {
    // Bytes the stream already holds are there without the kernel's word.
    if ((what & kReadable) != 0 && stream_->HasPending()) return true;
    what = stream_->WaitsFor(what);
  }
  if (what == kReadable && owner_ != nullptr && stream_ == nullptr && !looked_for_bytes_) {
    // A server's connection waits for its first bytes mostly for moments
    // (the client sends its request right after the connect): it looks for
    // them for a moment before it sleeps, while the machine has a CPU to
    // spare, which saves the wake-up. Once per handle.
    looked_for_bytes_ = true;
    ShortLook look(FirstBytesGate(), kFirstBytesLook);
    while (look.Next()) {
      if (WaitReady(handle_, kReadable, 0)) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  const int stop = owner_ != nullptr ? owner_->StopHandle() : -1;
  // An owner whose stop can't be watched is looked at between slices.
  if (owner_ != nullptr && stop < 0) left_ms = std::min<uint64_t>(left_ms, kStopCheckMillis);
  const auto wait = static_cast<int32_t>(
      std::min<uint64_t>(left_ms, std::numeric_limits<int32_t>::max()));
  return WaitReadyOrRaised(handle_, what, stop, wait);
}

bool TOakSocket::WaitUntil(unsigned what, uint64_t deadline) const {
  for (;;) {
    const uint64_t now = MonotonicMillis();
    // A deadline already past still gets one look with a wait of 0, so a ready socket is reported
    // even then.
    if (WaitStep(what, now < deadline ? deadline - now : 0)) return true;
    if (IsStopping() || MonotonicMillis() >= deadline) return false;
  }
}

// Waits for all remaining passes at once and turns the time taken back into passes. With 5 left at
// 200 ms each it waits up to 1000 ms; bytes after 450 ms cost 450 / 200 = 2 passes, bytes at once
// still cost 1.
int32_t TOakSocket::WaitForBytes(int32_t passes_left, int32_t wait_ms) const {
  const int64_t pass = wait_ms > 0 ? wait_ms : kZeroWaitPassMillis;
  const int64_t passes = std::max(passes_left, 1);
  const uint64_t start = MonotonicMillis();
  WaitUntil(kReadable, start + static_cast<uint64_t>(passes * pass));
  const auto took = static_cast<int64_t>(MonotonicMillis() - start);
  return static_cast<int32_t>(std::clamp<int64_t>(took / pass, 1, passes));
}

bool TOakSocket::Stalled(uint64_t last_move) const {
  return MonotonicMillis() >= StallDeadline(last_move);
}

uint64_t TOakSocket::StallDeadline(uint64_t last_move) {
  // The setting is read at each call, so a change reaches transfers already running; a negative
  // value counts as 0.
  return last_move + static_cast<uint64_t>(std::max(0, SocketStallMillis.load()));
}

// Returns the bytes read, fewer than length after a failure, a stall or the owner's stop. A read
// that brings bytes restarts the stall time, so a slow but steady peer is not cut off.
int32_t TOakSocket::ReadFully(char* buffer, int32_t length, int32_t /*wait_ms*/) {
  int32_t remaining = std::max(length, 0);
  uint64_t last_move = MonotonicMillis();
  // Bytes already in the read-ahead are delivered even after a failure.
  while (remaining > 0 && (IsAlive() || !read_ahead_.empty()) && !IsStopping()) {
    int32_t n = Read(buffer + (length - remaining), remaining);
    if (n > 0) {
      remaining -= n;
      last_move = MonotonicMillis();
    }
    // A dead socket is not waited on: the loop then either ends or drains what read_ahead_ still
    // holds.
    if (remaining == 0 || !IsAlive()) continue;
    if (n <= 0 && Stalled(last_move)) {
      last_error_ = kSocketStalled;
      break;
    }
    WaitUntil(kReadable, StallDeadline(last_move));
  }
  return std::max(length, 0) - remaining;
}

int32_t TOakSocket::WriteFully(const char* data, int32_t length, int32_t /*wait_ms*/) {
  int32_t remaining = std::max(length, 0);
  uint64_t last_move = MonotonicMillis();
  while (remaining > 0 && CanSend() && !IsStopping()) {
    int32_t n = Write(data + (length - remaining), remaining);
    if (n > 0) {
      remaining -= n;
      last_move = MonotonicMillis();
    }
    if (remaining == 0 || !CanSend()) continue;
    if (n <= 0 && Stalled(last_move)) {
      last_error_ = kSocketStalled;
      break;
    }
    WaitUntil(kWritable, StallDeadline(last_move));
  }
  return std::max(length, 0) - remaining;
}

void TOakSocket::ReadText(std::string& text, int32_t count, int32_t wait_ms) {
  text.resize(static_cast<size_t>(std::max(count, 0)));
  int32_t n = ReadFully(text.data(), static_cast<int32_t>(text.size()), wait_ms);
  text.resize(static_cast<size_t>(n));
}

int32_t TOakSocket::SendText(std::string_view text, int32_t wait_ms) {
  return WriteFully(text.data(), static_cast<int32_t>(text.size()), wait_ms);
}

int32_t TOakSocket::ReadSome(std::string& text, int32_t count) {
  text.resize(static_cast<size_t>(std::max(count, 0)));
  int32_t n = Read(text.data(), static_cast<int32_t>(text.size()));
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return n;
}

// Returns the length up to and including the delimiter, -2 when max_bytes came first, else -1. A
// positive max_passes bounds the call by passes, otherwise the stall time does. Without a match
// text stays empty and the bytes read are not put back.
int32_t TOakSocket::ReadUntil(std::string& text, std::string_view delimiter, int32_t max_passes,
                              int32_t wait_ms, int32_t max_bytes) {
  text.clear();
  if (delimiter.empty()) return -1;
  const int32_t pass_size = std::max(0, std::min(kReadUntilPassBytes, max_bytes));
  std::string accumulated;
  std::string chunk;
  int64_t total = 0;
  int32_t passes = 0;
  size_t found = std::string::npos;
  uint64_t last_move = MonotonicMillis();
  for (;;) {
    int32_t n = ReadSome(chunk, pass_size);
    // Only the new bytes and the delimiter's length before them can hold a
    // first occurrence: earlier passes found none.
    size_t from =
        accumulated.size() >= delimiter.size() ? accumulated.size() - delimiter.size() + 1 : 0;
    accumulated += chunk;
    if (n > 0) {
      total += n;
      last_move = MonotonicMillis();
    }
    // With 10 bytes held before this pass and a delimiter of 4, from is 7: the last 3 old bytes
    // may begin a match that new ones complete.
    found = accumulated.find(delimiter, from);
    if (n == -1 || total >= max_bytes || found != std::string::npos || IsStopping()) break;
    // A pass that filled its read may have left more bytes waiting: the next
    // pass reads at once.
    const bool wait = n < pass_size;
    if (max_passes > 0) {
      passes += wait ? WaitForBytes(max_passes - passes, wait_ms) : 1;
      if (passes >= max_passes) break;
    } else {
      if (n <= 0 && Stalled(last_move)) {
        last_error_ = kSocketStalled;
        break;
      }
      if (wait) WaitUntil(kReadable, StallDeadline(last_move));
    }
  }
  if (found != std::string::npos) {
    // With "ab;cd" and the delimiter ";", found is 2 and end is 3: text becomes "ab;" and "cd" is
    // pushed back.
    size_t end = found + delimiter.size();
    // What the passes read behind the delimiter goes back in front of
    // whatever read-ahead they did not reach, so no byte is lost.
    PushBack(std::string_view(accumulated).substr(end), true);
    accumulated.resize(end);
    text = std::move(accumulated);
    return static_cast<int32_t>(end);
  }
  return total >= max_bytes ? -2 : -1;
}

void TOakSocket::PushBack(std::string_view bytes, bool at_front) {
  if (at_front) {
    read_ahead_.insert(0, bytes);
  } else {
    read_ahead_.append(bytes);
  }
}

bool TOakSocket::Connect(const std::string& host, int32_t port) {
  // Bytes left from an earlier connection must not be read as the new peer's.
  read_ahead_.clear();
  if (port <= 0 || port > 0xFFFF) return false;
  uint32_t address = 0;
  if (!ParseDottedAddress(host, address) && !ResolveIPv4(host, address)) return false;
  // Reached once an address is known, so a bad port or a failed lookup leaves the current handle
  // as it was.
  SetHandle(OpenTcpSocket());
  if (handle_ < 0) return false;
  ConnectStart start = StartConnect(handle_, address, static_cast<uint16_t>(port));
  if (start == ConnectStart::kConnected) return true;
  if (start == ConnectStart::kInProgress) {
    const uint64_t began = MonotonicMillis();
    while (!IsStopping() && !Stalled(began)) {
      const uint64_t now = MonotonicMillis();
      const uint64_t stall = StallDeadline(began);
      if (WaitStep(kWritable, now < stall ? stall - now : 0)) {
        // A failed connect makes the socket writable too; the pending error tells the two apart.
        if (PendingSocketError(handle_) == 0) return true;
        break;
      }
    }
  }
  SetHandle(UniqueFd());
  return false;
}

bool TOakSocket::Listen(uint16_t port, bool ipv6) {
  SetHandle(ipv6 ? OpenTcpSocket6() : OpenTcpSocket());
  TIpAddress address;
  uint16_t bound = 0;
  // A port asked for by number is taken again while connections of an
  // earlier listener on it linger (TIME_WAIT); a listener that still listens
  // keeps it.
  if (handle_ >= 0 && port != 0) SetReuseAddress(handle_);
  if (handle_ < 0 ||
      !(ipv6 ? BindIPv6Any(handle_, port) : BindIPv4(handle_, kAnyAddress, port)) ||
      !StartListening(handle_, kOneShotBacklog) || !LocalAddressOf(handle_, address, bound)) {
    SetHandle(UniqueFd());
    return false;
  }
  accepted_ = false;
  local_port_ = bound;
  return true;
}

bool TOakSocket::AcceptNow() {
  AcceptResult result;
  if (handle_ >= 0) result = AcceptOne(handle_);
  accepted_ = true;
  // A failed accept gives up the listener as well, so another try needs a new Listen.
  if (result.status != AcceptStatus::kAccepted) {
    SetHandle(UniqueFd());
    return false;
  }
  SetHandle(std::move(result.socket));  // closes the listener
  return true;
}

bool TOakSocket::AcceptWithin(int32_t timeout_ms) {
  if (handle_ < 0) return false;
  // A timeout skips AcceptNow, so the listener stays open for another call.
  return WaitReadable(timeout_ms) && AcceptNow();
}

bool TOakSocket::WaitReadable(int32_t timeout_ms) const {
  return WaitUntil(kReadable, MonotonicMillis() + static_cast<uint64_t>(std::max(0, timeout_ms)));
}

bool TOakSocket::WaitWritable(int32_t timeout_ms) const {
  return WaitUntil(kWritable, MonotonicMillis() + static_cast<uint64_t>(std::max(0, timeout_ms)));
}

// Gives 0 without a handle or when the query fails, as PeerAddress does.
uint32_t TOakSocket::LocalAddress() const {
  uint32_t address = 0;
  uint16_t port = 0;
  return handle_ >= 0 && LocalAddressOf(handle_, address, port) ? address : 0;
}

uint32_t TOakSocket::PeerAddress() const {
  uint32_t address = 0;
  uint16_t port = 0;
  return handle_ >= 0 && PeerAddressOf(handle_, address, port) ? address : 0;
}

}  // namespace hearth
