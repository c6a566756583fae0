#pragma once
// The shared access log, log/log.txt in the base folder: Shift_JIS, one
// line per event, appended under GlobalLock, never rotated.
//
// A connection line is six fields joined by TAB: server ("HTTP", "FTP"),
// local time "hh:nn:ss yy/mm/dd", peer host name, peer address, thread id,
// and the event text (which holds TABs of its own for most kinds).
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/datetime.h"
#include "platform/ip_address.h"

namespace hearth {

// Appends `text` and CR LF to the log file in one write, under GlobalLock.
// The file stays open between lines; before each line the path is compared
// with the open file, so the log may be read, moved away or removed between
// lines and the next line starts a new one. Never fails towards the caller:
// a missing log folder or any write error drops the line.
void AppendLogLine(std::string_view text);

// A local time as the log writes it: "hh:nn:ss yy/mm/dd".
std::string FormatLogTime(DateTime local);

// The log file's path: BaseDir() + "log/log.txt".
std::string LogFilePath();

// A logged value with every byte below 0x20, and 0x7F, written as "\x" and
// two upper-case hex digits, so a value can never break a line or add a
// field. No such byte is ever part of a Shift_JIS character.
std::string EscapeLogValue(std::string_view value);

// Event kinds of THearthLog::LogEvent. Any other kind writes a line with an
// empty event text; kind 0 (progress) writes nothing.
enum LogEventKind : uint8_t {
  kLogProgress = 0,    // not written
  kLogConnect = 1,     // "接続"
  kLogDisconnect = 2,  // "切断"
  kLogPath = 3,        // "場所", request path, file-system path
  kLogAuth = 4,        // "認証", user name, success flag ("○" / "×")
  kLogStatus = 6,      // "結果", status code, reason phrase
  kLogDebug = 7,       // "虫取", text
  kLogFtpReply = 8,    // "結果", reply code
  kLogFtpCommand = 9,  // "命令", command line; of a PASS line only the word
  kLogRange = 10,      // "範囲", first, last, length, with "," separators
};

// Server kinds of a connection's lines.
inline constexpr uint8_t kLogServerHttp = 0;
inline constexpr uint8_t kLogServerFtp = 1;

// One value of an event: a byte string or a number. Texts are escaped with
// EscapeLogValue when the line is built; a flag is the number 1 or 0. A text
// value refers to the caller's bytes: use it only as an argument of LogEvent.
class LogValue {
 public:
  LogValue(std::string_view text) : text_(text) {}
  LogValue(const char* text) : text_(text) {}
  LogValue(const std::string& text) : text_(text) {}
  template <std::integral T>
  LogValue(T number) : number_(static_cast<int64_t>(number)), is_number_(true) {}

  // The value as text: a number in decimal.
  std::string Text() const;
  // The value as a number: a text read with ParseInt64 (0 when it is none).
  int64_t Number() const;
  bool IsNumber() const { return is_number_; }

 private:
  std::string_view text_;
  int64_t number_ = 0;
  bool is_number_ = false;
};

// The log of one connection; its fields are fixed at construction.
class THearthLog {
 public:
  // `peer_host` as the lookup cache gave it, `server_kind` kLogServerHttp or
  // kLogServerFtp, `thread_id` of the worker thread, `peer_address` of
  // either family (written in its standard text).
  THearthLog(std::string peer_host, uint8_t server_kind, uint32_t thread_id, TIpAddress peer_address);

  // The peer the lines name from now on: a client that a trusted proxy
  // speaks for, once the request says who it is.
  void SetPeer(std::string peer_host, TIpAddress peer_address) {
    peer_host_ = std::move(peer_host);
    peer_address_ = peer_address;
  }

  // Builds the line for the event and appends it; kind 0 writes nothing.
  // Missing values count as empty texts / 0. The file-system path of kind 3
  // is given as the disk holds it and is written in Shift_JIS.
  void LogEvent(uint8_t kind, std::initializer_list<LogValue> values = {}) const;

  // The line LogEvent would write at local time `local_now` (without CR LF).
  std::string BuildLine(uint8_t kind, std::initializer_list<LogValue> values,
                        DateTime local_now) const;

  // The sixth field alone.
  static std::string EventText(uint8_t kind, std::initializer_list<LogValue> values);

  const std::string& PeerHost() const { return peer_host_; }
  uint8_t ServerKind() const { return server_kind_; }
  uint32_t ThreadId() const { return thread_id_; }
  TIpAddress PeerAddress() const { return peer_address_; }

 private:
  std::string peer_host_;
  uint8_t server_kind_;
  uint32_t thread_id_;
  TIpAddress peer_address_;
};

}  // namespace hearth
