/*
 * Lets the command thread and a transfer thread share one control connection. Replies, the busy
 * state and the data socket each have a lock of their own, and no method here takes two of them,
 * so a slow reply does not hold up an interrupt. At the end, the command thread shuts the data
 * socket down, waits a bounded time for the transfer and then closes the replies.
 */
#include "ftpd/forge_session.h"

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/readiness.h"
#include "platform/socket.h"

namespace hearth {

TForgeSession::TForgeSession(const TOakServer* owner, int control_fd, THearthLog log)
    : Log(std::move(log)) {
  reply_socket_.SetBorrowedHandle(control_fd);
  reply_socket_.SetOwner(owner);
  // Replies are short lines, each awaited by the client: none may wait for
  // the acknowledgement of the one before (the 226 after a 150 would).
  if (control_fd >= 0) SetNoDelay(control_fd);
}

void TForgeSession::Reply(int code, std::string_view text) {
  std::string line = std::to_string(code);
  line += ' ';
  // A line break in a file name would otherwise reach the client as a further reply.
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += "\r\n";
  std::lock_guard<std::mutex> hold(reply_lock_);
  // Checked under the same lock that CloseReplies takes, so nothing is written once the descriptor
  // may belong to another connection.
  if (!replies_open_) return;
  reply_socket_.SendText(line, 0);
  Log.LogEvent(kLogFtpReply, {code});
}

void TForgeSession::ReplyLines(int code, std::string_view first,
                               const std::vector<std::string>& lines, std::string_view last) {
  const std::string number = std::to_string(code);
  const auto clean = [](std::string& out, std::string_view text) {
    for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += "\r\n";
  };
  std::string text = number + "-";
  clean(text, first);
  for (const std::string& line : lines) {
    // The blank keeps a line that starts with the reply's own number from being read as the
    // closing line.
    text += ' ';
    clean(text, line);
  }
  text += number + " ";
  clean(text, last);
  std::lock_guard<std::mutex> hold(reply_lock_);
  if (!replies_open_) return;
  reply_socket_.SendText(text, 0);
  Log.LogEvent(kLogFtpReply, {code});
}

void TForgeSession::Send(std::string_view text, int32_t wait_ms) {
  std::lock_guard<std::mutex> hold(reply_lock_);
  if (!replies_open_) return;
  reply_socket_.SendText(text, wait_ms);
}

void TForgeSession::CloseReplies() {
  std::lock_guard<std::mutex> hold(reply_lock_);
  replies_open_ = false;
  reply_socket_.SetBorrowedHandle(-1);
}

bool TForgeSession::ControlGone() {
  std::lock_guard<std::mutex> hold(reply_lock_);
  return !replies_open_ || PeerHasHungUp(reply_socket_.Handle());
}

void TForgeSession::UseTls(std::shared_ptr<TTlsSession> tls) {
  std::lock_guard<std::mutex> hold(reply_lock_);
  control_tls_ = std::move(tls);
  if (replies_open_) reply_socket_.SetStream(control_tls_.get());
}

bool TForgeSession::DataBusy() const {
  std::lock_guard<std::mutex> hold(busy_lock_);
  return data_busy_;
}

void TForgeSession::SetDataBusy() {
  std::lock_guard<std::mutex> hold(busy_lock_);
  data_busy_ = true;
}

void TForgeSession::ClearDataBusy() {
  {
    std::lock_guard<std::mutex> hold(busy_lock_);
    data_busy_ = false;
    // Set in the same hold as the flag: whoever sees DataBusy false then reads the new end time,
    // and NextWake does not count the transfer as idle time.
    last_end_ms_ = MonotonicMillis();
  }
  busy_changed_.notify_all();
}

bool TForgeSession::WaitDataIdle(int32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(busy_lock_);
  // The condition is tested first, so an idle session returns at once, and a wake without cause
  // goes on waiting.
  return busy_changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                [this] { return !data_busy_; });
}

void TForgeSession::AttachDataSocket(int fd) {
  std::lock_guard<std::mutex> hold(data_lock_);
  data_fd_ = fd;
  // Catches a transfer that opens its socket only after the control connection has ended.
  if (data_shut_ && data_fd_ >= 0) ShutdownBoth(data_fd_);
}

void TForgeSession::DetachDataSocket() {
  std::lock_guard<std::mutex> hold(data_lock_);
  // Once the descriptor is closed its number can be reused, and a late shutdown would hit a
  // stranger's socket.
  data_fd_ = -1;
}

void TForgeSession::InterruptDataSocket() {
  std::lock_guard<std::mutex> hold(data_lock_);
  if (data_fd_ >= 0) ShutdownBoth(data_fd_);
}

void TForgeSession::ShutDownDataSocket() {
  std::lock_guard<std::mutex> hold(data_lock_);
  data_shut_ = true;
  if (data_fd_ >= 0) ShutdownBoth(data_fd_);
}

}  // namespace hearth
