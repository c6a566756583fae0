#pragma once
// What the two threads of one FTP control connection share: the command
// thread (TForgeThread) and the thread of a running transfer
// (TDataConnection). Held by shared pointer, so a transfer that outlives its
// control connection still finds it; after the control connection has ended
// its replies are dropped and its data socket is shut down.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/oak_socket.h"
#include "net/tls_session.h"
#include "support/access_log.h"

namespace hearth {

class TForgeSession {
 public:
  // `control_fd` is the control connection's descriptor (owned by its
  // connection thread); replies go out through a socket object of their own
  // on it, so the command thread's reads never race with them.
  TForgeSession(const TOakServer* owner, int control_fd, THearthLog log);
  TForgeSession(const TForgeSession&) = delete;
  TForgeSession& operator=(const TForgeSession&) = delete;

  const THearthLog Log;
  // The connection speaks the extensions (FtpExtensions): a transfer that
  // ABOR ends answers 426, and ABOR itself then 226. Set before the first
  // transfer starts.
  bool Extensions = false;
  // A running transfer is to stop, or the connection is ending.
  std::atomic<bool> Aborting{false};
  // Where the next transfer starts (REST); back to 0 when a transfer ends.
  std::atomic<int64_t> RestartOffset{0};

  // "code text\r\n" as one whole line (a CR or LF in the text becomes a
  // blank), then a reply event in the log. Never interleaves with another
  // reply; dropped once the replies are closed.
  void Reply(int code, std::string_view text);
  // A multi-line reply: "code-first\r\n", each of `lines` after one space,
  // "code last\r\n", as one whole text; one reply event in the log.
  void ReplyLines(int code, std::string_view first, const std::vector<std::string>& lines,
                  std::string_view last);
  // Bytes as they are, whole (the greeting, the idle line); not logged.
  void Send(std::string_view text, int32_t wait_ms);
  // The control connection is ending: every later reply is dropped.
  void CloseReplies();
  // The control connection has ended, or its client has closed it: nobody
  // hears a reply any more.
  bool ControlGone();
  // From now on replies go through the control connection's TLS session,
  // which the session keeps alive.
  void UseTls(std::shared_ptr<TTlsSession> tls);

  // A transfer of this connection is running.
  bool DataBusy() const;
  void SetDataBusy();
  // The last step of a transfer; wakes a waiting command.
  void ClearDataBusy();
  // MonotonicMillis when the last transfer ended; 0 before any.
  uint64_t LastTransferEnd() const { return last_end_ms_.load(); }
  // Waits until no transfer runs, at most `timeout_ms`; true when none does.
  bool WaitDataIdle(int32_t timeout_ms);

  // The running transfer's data socket, so that the end of the control
  // connection can shut it down. The transfer detaches it before it closes
  // the descriptor.
  void AttachDataSocket(int fd);
  void DetachDataSocket();
  // Shuts the attached data socket down (now and at any later attach).
  void ShutDownDataSocket();
  // Shuts down the data socket attached now, if any (ABOR): a transfer that
  // waits for its client wakes at once; later transfers are left alone.
  void InterruptDataSocket();

 private:
  std::mutex reply_lock_;
  TOakSocket reply_socket_;
  bool replies_open_ = true;
  std::shared_ptr<TTlsSession> control_tls_;

  mutable std::mutex busy_lock_;
  std::condition_variable busy_changed_;
  bool data_busy_ = false;
  std::atomic<uint64_t> last_end_ms_{0};

  std::mutex data_lock_;
  int data_fd_ = -1;
  bool data_shut_ = false;
};

}  // namespace hearth
