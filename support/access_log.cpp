#include "support/access_log.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "http/status_reason.h"
#include "http/text_utils.h"
#include "net/address_text.h"
#include "platform/append_file.h"
#include "platform/base_dir.h"
#include "platform/file_info.h"
#include "platform/path_watch.h"
#include "platform/text_codec.h"
#include "support/number_text.h"

namespace hearth {
namespace {

constexpr const char* kLogFileName = "log/log.txt";

// Event texts, Shift_JIS bytes.
constexpr std::string_view kTextConnect = "\x90\xda\x91\xb1";     // 接続
constexpr std::string_view kTextDisconnect = "\x90\xd8\x92\x66";  // 切断
constexpr std::string_view kTextPath = "\x8f\xea\x8f\x8a";        // 場所
constexpr std::string_view kTextAuth = "\x94\x46\x8f\xd8";        // 認証
constexpr std::string_view kTextAuthOk = "\x81\x9b";              // ○
constexpr std::string_view kTextAuthFailed = "\x81\x7e";          // ×
constexpr std::string_view kTextResult = "\x8c\x8b\x89\xca";      // 結果
constexpr std::string_view kTextDebug = "\x92\x8e\x8e\xe6";       // 虫取
constexpr std::string_view kTextCommand = "\x96\xbd\x97\xdf";     // 命令
constexpr std::string_view kTextRange = "\x94\xcd\x88\xcd";       // 範囲

// The log file as it is open now, and the path it was opened at; made once
// and never freed, so a thread that logs while the process exits finds it
// still there. Lines are appended under a shared hold of `guard`: each is
// one write to a file opened for appending, which the kernel lands whole at
// the end, one writer at a time, so lines never mix and none waits for
// another's turn on a lock of ours. The file and its watch are swapped under
// a sole hold.
struct OpenLog {
  std::shared_mutex guard;
  std::string path;
  AppendFile file;
  // Set on the path while it leads to `file`; quiet, it spares each line the
  // look at the path.
  PathWatch watch;
  // The watch was tried for `file`: a path that can't be watched is looked
  // at for every line rather than tried again at each.
  bool watch_tried = false;
};

OpenLog& TheOpenLog() {
  static OpenLog* log = new OpenLog;
  return *log;
}

const LogValue& ValueAt(std::initializer_list<LogValue> values, size_t i) {
  static const LogValue kMissing{std::string_view()};
  return i < values.size() ? values.begin()[i] : kMissing;
}

std::string TextAt(std::initializer_list<LogValue> values, size_t i) {
  return EscapeLogValue(ValueAt(values, i).Text());
}

// An FTP command line as logged: a PASS line keeps only its command word, so
// a password never reaches the file even when a caller passes the whole line.
std::string CommandText(std::string line) {
  size_t blank = line.find(' ');
  if (EqualsIgnoreCase(std::string_view(line).substr(0, blank), "PASS"))
    line.resize(blank == std::string::npos ? line.size() : blank);
  return EscapeLogValue(line);
}

}  // namespace

std::string FormatLogTime(DateTime local) {
  CivilTime c = ToCivil(local);
  char buf[72];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %02d/%02d/%02d", c.hour, c.minute, c.second,
                c.year % 100, c.month, c.day);
  return buf;
}

std::string LogValue::Text() const {
  return is_number_ ? std::to_string(number_) : std::string(text_);
}

int64_t LogValue::Number() const {
  return is_number_ ? number_ : ParseInt64(text_, 0);
}

std::string LogFilePath() {
  return BaseDir() + kLogFileName;
}

std::string EscapeLogValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

void AppendLogLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  std::string path = LogFilePath();
  // The file stays open between lines; a log that was moved away, removed or
  // replaced since (or another base folder) is noticed here and opened anew.
  // While the watch on the path is quiet, nothing of that happened.
  OpenLog& log = TheOpenLog();
  {
    std::shared_lock<std::shared_mutex> append(log.guard);
    if (log.path == path && log.watch.Quiet()) {
      log.file.Append(line);
      return;
    }
  }
  // Otherwise the path is looked at, before the lock, so the lock is held for
  // the write alone: a move between the look and the write is one just after
  // the line.
  const FileInfo at_path = StatPath(path);
  auto still_open = [&] {
    return log.path == path && at_path.kind != EntryKind::kNone &&
           log.file.Is(at_path.device, at_path.inode);
  };
  // Tried and not set: this file's path can't be watched.
  auto unwatchable = [&] { return log.watch_tried && !log.watch.IsSet(); };
  {
    std::shared_lock<std::shared_mutex> append(log.guard);
    if (still_open() && unwatchable()) {
      log.file.Append(line);
      return;
    }
  }
  std::unique_lock<std::shared_mutex> swap(log.guard);
  if (!still_open()) {
    log.watch.Clear();
    log.watch_tried = false;
    log.path = std::move(path);
    if (!log.file.Open(log.path)) return;
  }
  if (!unwatchable() && !log.watch.Quiet()) {
    // Set after the file was opened and checked against the path: from the
    // watch on, any change of where the path leads leaves a notice.
    log.watch_tried = true;
    log.watch.Set(log.path, log.file.Device(), log.file.Inode());
  }
  log.file.Append(line);
}

THearthLog::THearthLog(std::string peer_host, uint8_t server_kind, uint32_t thread_id,
                       TIpAddress peer_address)
    : peer_host_(std::move(peer_host)),
      server_kind_(server_kind),
      thread_id_(thread_id),
      peer_address_(peer_address) {}

std::string THearthLog::EventText(uint8_t kind, std::initializer_list<LogValue> values) {
  std::string text;
  switch (kind) {
    case kLogConnect:
      return std::string(kTextConnect);
    case kLogDisconnect:
      return std::string(kTextDisconnect);
    case kLogPath:
      text.append(kTextPath).append("\t").append(TextAt(values, 0)).append("\t");
      text.append(EscapeLogValue(Utf8ToSjis(ValueAt(values, 1).Text()).text));
      return text;
    case kLogAuth:
      text.append(kTextAuth).append("\t").append(TextAt(values, 0)).append("\t");
      text.append(ValueAt(values, 1).Number() != 0 ? kTextAuthOk : kTextAuthFailed);
      return text;
    case kLogStatus: {
      int64_t code = ValueAt(values, 0).Number();
      text.append(kTextResult).append("\t").append(std::to_string(code)).append("\t");
      text.append(StatusReason(static_cast<int>(code)));
      return text;
    }
    case kLogDebug:
      return text.append(kTextDebug).append("\t").append(TextAt(values, 0));
    case kLogFtpReply:
      return text.append(kTextResult)
          .append("\t")
          .append(std::to_string(ValueAt(values, 0).Number()));
    case kLogFtpCommand:
      return text.append(kTextCommand).append("\t").append(CommandText(ValueAt(values, 0).Text()));
    case kLogRange: {
      int64_t first = ValueAt(values, 0).Number();
      int64_t last = ValueAt(values, 1).Number();
      // Unsigned arithmetic: any pair of values gives a defined result.
      int64_t length =
          static_cast<int64_t>(static_cast<uint64_t>(last) - static_cast<uint64_t>(first) + 1);
      text.append(kTextRange).append("\t").append(FormatThousands(first)).append("\t");
      text.append(FormatThousands(last)).append("\t").append(FormatThousands(length));
      return text;
    }
    default:
      return text;
  }
}

std::string THearthLog::BuildLine(uint8_t kind, std::initializer_list<LogValue> values,
                                  DateTime local_now) const {
  std::string line;
  line += server_kind_ == kLogServerHttp ? "HTTP" : server_kind_ == kLogServerFtp ? "FTP" : "";
  line.append("\t").append(FormatLogTime(local_now));
  line.append("\t").append(EscapeLogValue(peer_host_));
  line.append("\t").append(AddressToText(peer_address_));
  line.append("\t").append(std::to_string(thread_id_));
  line.append("\t").append(EventText(kind, values));
  return line;
}

void THearthLog::LogEvent(uint8_t kind, std::initializer_list<LogValue> values) const {
  if (kind == kLogProgress) return;
  AppendLogLine(BuildLine(kind, values, NowLocal()));
}

}  // namespace hearth
