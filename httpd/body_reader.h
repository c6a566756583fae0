#pragma once
// TBodyReader: the bytes of one request body, taken from the connection's
// socket and never more than "Content-Length" announced. Every byte counts,
// delimiter lines and part headers as much as content; bytes put back count
// as unread again. Bytes behind the body stay in the socket's read-ahead.
// The body must keep its pace (TBodyPace): a body that falls behind has its
// connection closed, as a stalled one has.
#include <cstdint>
#include <string>
#include <string_view>

#include "httpd/body_pace.h"

namespace hearth {

class TOakServer;
class TOakSocket;

// Bytes of one pass of ReadLine, as a ReadUntil pass takes them.
inline constexpr int32_t kBodyLinePassBytes = 1024;
// Bytes of one pass of ReadRest: the body grows with what arrives, not with
// what was announced.
inline constexpr int32_t kBodyRestPassBytes = 16 * 1024;

class TBodyReader {
 public:
  // `length` is "Content-Length" (below 0 counts as 0). `server`'s stop flag
  // ends every read.
  TBodyReader(TOakSocket& socket, const TOakServer& server, int64_t length);
  TBodyReader(const TBodyReader&) = delete;
  TBodyReader& operator=(const TBodyReader&) = delete;

  // "Content-Length", and the body bytes not taken yet.
  int64_t Length() const { return length_; }
  int64_t Left() const { return left_; }

  // True while bytes of the body can still come: some are left, the socket
  // is alive or its read-ahead holds bytes, the server is not stopping, and
  // the body keeps its pace (checked here; a body behind it has its socket
  // closed).
  bool CanContinue();

  // One Read of at most `size` bytes and never past the body: the count (0
  // when nothing is at hand), -1 when the socket failed and held nothing.
  int32_t Take(char* buffer, int32_t size);
  // Puts taken bytes back in front of the read-ahead.
  void PutBack(std::string_view bytes);

  // Reads up to and including `delimiter`, at most `max_bytes` and never past
  // the body. Found: `text` holds the line and the result is its length; the
  // bytes behind it are put back. Otherwise `text` is empty, what was read is
  // put back, and the result is -2 when `max_bytes` were read, else -1 (the
  // body, the connection or the server ended, or no byte came for
  // SocketStallMillis, which closes the socket).
  int32_t ReadLine(std::string& text, std::string_view delimiter, int32_t max_bytes);

  // Appends every byte left to `text`, in passes of kBodyRestPassBytes, until
  // the body is whole or its reading ends (connection, server stop, a stall
  // of SocketStallMillis, the pace rule).
  void ReadRest(std::string& text);

  // Waits at most `max_ms` for the socket to become readable.
  void Wait(int32_t max_ms) const;

 private:
  // No byte since `last_move` for SocketStallMillis.
  static bool Stalled(uint64_t last_move);
  // After a pass that brought nothing: waits a moment for more, or false
  // when the reading ends here (the peer is gone, or it stalled, which
  // closes the socket).
  bool AwaitMore(uint64_t last_move);

  TOakSocket& socket_;
  const TOakServer& server_;
  const int64_t length_;
  int64_t left_;
  int64_t received_ = 0;  // most body bytes taken at once so far, for the pace
  TBodyPace pace_;
};

}  // namespace hearth
