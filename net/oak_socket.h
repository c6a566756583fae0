#pragma once
// TOakSocket: one TCP socket with a read-ahead buffer and the polling loops
// that both servers and the address check use.
//
// Results are byte counts: 0 when nothing could move yet, -1 for failure, -2
// for a delimiter read that hit its byte limit. Errors are never raised: a
// failed call leaves LastError set and IsAlive false, which ends every loop.
// The peer's end of its data ends only the reading: reads give -1, writes go
// on, so a client that half-closes after its request still gets the answer.
//
// Between passes a loop sleeps in the kernel until the socket is ready, never
// blindly and never waking for nothing: a loop with a pass limit waits across
// the passes it has left (passes x wait ms; a wait of 0 counts as
// kZeroWaitPassMillis) and counts the passes that wait stood for by the time
// it took; a loop without one waits until the stall bound. Every wait also
// ends at once when the owner stops, as it watches the owner's stop handle
// beside the socket; so a connection that waits costs no CPU until then.
// (Where no stop handle was left, waits are cut into slices of
// kStopCheckMillis to look at the owner's stop flag.)
// Used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/oak_stream.h"
#include "platform/socket.h"
#include "platform/unique_fd.h"

namespace hearth {

class TOakServer;

// LastError codes of our own, besides those of platform/socket.h.
inline constexpr int kSocketShutDown = 0x10002;  // Close shut the socket down
inline constexpr int kSocketStalled = 0x10003;   // no byte moved within SocketStallMillis

// Largest read of one ReadUntil pass.
inline constexpr int32_t kReadUntilPassBytes = 1024;
// Backlog of the one-shot listener of Listen.
inline constexpr int kOneShotBacklog = 5;
// Longest single readiness wait, so the owner's stop flag is seen in time
// however long the caller's wait is.
inline constexpr int32_t kStopCheckMillis = 50;

class TOakSocket {
 public:
  // An empty socket: IsAlive is false (kSocketNotSocket) until a handle is set.
  TOakSocket() = default;
  explicit TOakSocket(UniqueFd handle, const TOakServer* owner = nullptr);
  TOakSocket(const TOakSocket&) = delete;
  TOakSocket& operator=(const TOakSocket&) = delete;
  // Closes the descriptor if this socket owns it.
  ~TOakSocket();

  // Takes ownership of a descriptor (an earlier owned one is closed).
  // LastError becomes kSocketNotSocket when it is not open, else 0.
  void SetHandle(UniqueFd handle);
  // Uses a descriptor that someone else owns and closes (the connection
  // thread owns the accepted socket of a connection).
  void SetBorrowedHandle(int handle);
  // The descriptor, or -1.
  int Handle() const { return handle_; }
  // The owner's one real close: closes an owned descriptor (a borrowed one is
  // only let go); the socket is then empty.
  void CloseHandle();

  // The stream the socket's bytes go through from now on (TLS), owned by
  // the caller and kept alive while it is set; nullptr: the platform's calls.
  // A new handle lets it go.
  void SetStream(TOakStream* stream) { stream_ = stream; }
  TOakStream* Stream() const { return stream_; }
  // Ends the stream's sending side (TLS: the close alert) while the socket
  // can still send; nothing for a socket without a stream.
  void EndStream();

  // Whose Stopping flag the loops watch; none for client sockets.
  void SetOwner(const TOakServer* owner) { owner_ = owner; }
  const TOakServer* Owner() const { return owner_; }

  // Reads can still bring bytes: no failure, and the peer has not ended its
  // data. The read loops end when it turns false.
  bool IsAlive() const { return CanSend() && !peer_ended_; }
  // Writes can still move bytes: no failure (the peer may have ended its
  // data; it can still read).
  bool CanSend() const {
    return last_error_ == kSocketNoError || last_error_ == kSocketWouldBlock ||
           last_error_ == kSocketPeerClosed;
  }
  // A receive found the end of the peer's data (it half-closed or closed).
  bool PeerEnded() const { return peer_ended_; }
  // The error of the last call; kSocketPeerClosed after a read at the end of
  // the peer's data.
  bool HasError() const { return last_error_ != kSocketNoError; }
  int LastError() const { return last_error_; }
  bool IsStopping() const;

  // Shuts the connection down both ways and marks the socket dead. The
  // descriptor stays open until its owner closes it, so its number can't be
  // handed to another connection while this one may still be used.
  void Close();
  // Ends a connection whose request was not read to its end: shuts the
  // sending side, drops what still arrives for at most `max_millis` (not at
  // all while the owner stops), then Close. The peer then reads the answer
  // instead of a reset.
  void LingerClose(int32_t max_millis);

  // One platform receive / send. A receive at the end of the peer's data, or
  // after it, gives -1.
  int32_t RecvRaw(char* buffer, int32_t size);
  int32_t SendRaw(const char* data, int32_t length);

  // Read-ahead first, then at most one receive for the rest.
  int32_t Read(char* buffer, int32_t size);
  int32_t Write(const char* data, int32_t length) { return SendRaw(data, length); }

  // Loops until every byte moved, the socket fails (a stall counts), the
  // owner stops, or (reading) the peer's data ends; returns the bytes moved.
  // Between passes they wait until the socket is ready, so `wait_ms` does
  // not change how long they take.
  int32_t ReadFully(char* buffer, int32_t length, int32_t wait_ms);
  int32_t WriteFully(const char* data, int32_t length, int32_t wait_ms);
  // ReadFully of `count` bytes into `text`, cut to what arrived.
  void ReadText(std::string& text, int32_t count, int32_t wait_ms);
  // WriteFully of the whole text.
  int32_t SendText(std::string_view text, int32_t wait_ms);
  // One Read of up to `count` bytes into `text` (cut to what arrived);
  // returns the Read result.
  int32_t ReadSome(std::string& text, int32_t count);

  // Reads until `delimiter`. Found: `text` holds the bytes up to and
  // including it and the result is their count; the bytes behind it stay in
  // the read-ahead. Not found: `text` is empty, the result is -2 once
  // `max_bytes` were read, else -1 (failure, the end of the peer's data, the
  // owner stops, or `max_passes` passes of `wait_ms`; 0 passes means no
  // limit, and then a stall fails). A pass that moved bytes is one pass; a
  // silent stretch counts as WaitForBytes counts it. A pass reads at most
  // 1024 bytes, so up to 1023 bytes beyond `max_bytes`.
  int32_t ReadUntil(std::string& text, std::string_view delimiter, int32_t max_passes,
                    int32_t wait_ms, int32_t max_bytes);

  // Puts bytes into the read-ahead, in front of it or behind it.
  void PushBack(std::string_view bytes, bool at_front);
  const std::string& ReadAhead() const { return read_ahead_; }
  // Drops the read-ahead: bytes that came before a switch to TLS must not
  // be taken as if they had come under it.
  void DropReadAhead() { read_ahead_.clear(); }

  // Connects to a dotted address or a host name (first IPv4 address). False
  // for port 0 or out of range, a failed lookup, or a failed connect (which
  // ends when the owner stops or after SocketStallMillis). The connected
  // socket is non-blocking like every other.
  bool Connect(const std::string& host, int32_t port);

  // One-shot listener on all local addresses (port 0: a free one), for one
  // incoming data connection: IPv4, or with `ipv6` IPv6 alone ("[::]").
  // LocalPort is the port bound.
  bool Listen(uint16_t port, bool ipv6 = false);
  uint16_t LocalPort() const { return local_port_; }
  bool Accepted() const { return accepted_; }
  // Takes one waiting connection at once in place of the listener (which is
  // closed); Accepted turns true. With none waiting the socket is left empty
  // and false is returned.
  bool AcceptNow();
  // Waits up to `timeout_ms` for a connection (ending early when the owner
  // stops), then AcceptNow if one waits. False when none came.
  bool AcceptWithin(int32_t timeout_ms);

  // Readiness waits of at most `timeout_ms`, ending early when the owner
  // stops; true when ready (or failed).
  bool WaitReadable(int32_t timeout_ms) const;
  bool WaitWritable(int32_t timeout_ms) const;
  // The wait of a loop with a pass limit: one readiness wait for bytes across
  // the `passes_left` passes of `wait_ms` it has left, ending early when
  // bytes come or the owner stops. Returns how many passes it stood for: the
  // time it took divided by the pass wait, at least 1, at most `passes_left`.
  int32_t WaitForBytes(int32_t passes_left, int32_t wait_ms) const;

  // Addresses of the connection (host byte order); 0 when unknown.
  uint32_t LocalAddress() const;
  uint32_t PeerAddress() const;

 private:
  // Stores the result of a platform call: the error when it failed, none when
  // it succeeded.
  int32_t CheckResult(const SocketIo& io);
  // Waits until the socket is ready for `what` (kReadable, kWritable), the
  // owner stops or the monotonic clock reaches `deadline`; at least one
  // readiness look. True when ready.
  bool WaitUntil(unsigned what, uint64_t deadline) const;
  // One readiness wait of at most `left_ms`, ended early by the owner's stop;
  // true when the socket is ready.
  bool WaitStep(unsigned what, uint64_t left_ms) const;
  bool Stalled(uint64_t last_move) const;
  // When a loop without a pass limit that last moved a byte at `last_move`
  // fails as stalled.
  static uint64_t StallDeadline(uint64_t last_move);

  UniqueFd owned_;
  int handle_ = -1;
  TOakStream* stream_ = nullptr;
  const TOakServer* owner_ = nullptr;
  int last_error_ = kSocketNotSocket;
  bool peer_ended_ = false;
  // The first wait for bytes of this handle has looked for them before it
  // slept (WaitStep).
  mutable bool looked_for_bytes_ = false;
  std::string read_ahead_;
  uint16_t local_port_ = 0;
  bool accepted_ = false;
};

}  // namespace hearth
