#include "httpd/request_body.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "http/text_utils.h"
#include "httpd/body_reader.h"
#include "httpd/hearth_server.h"
#include "httpd/multipart_scan.h"
#include "httpd/refusal.h"
#include "httpd/request_pipeline.h"
#include "httpd/response.h"
#include "net/oak_socket.h"
#include "net/socket_timing.h"
#include "net/ticker.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/block_lender.h"

namespace hearth {

namespace {

// Longest delimiter line and longest part header block.
constexpr int32_t kMaxPartLineBytes = 10240;
// Most parts of one body: far more than any upload form has fields, few
// enough that a body of empty parts can't fill the temporary folder.
constexpr size_t kMaxBodyParts = 256;
// A part whose content has not grown between two checks this many ticks
// apart, or that got no byte at all for this many ticks, is a stalled upload.
constexpr int32_t kPartCheckTicks = 3;
// Longest readiness wait of one attempt that found nothing new, so the stop
// flag and the tick deadlines are looked at in time.
constexpr int32_t kPartIdleWaitMillis = kStopCheckMillis;
// New connection ids tried when the first part file's name is taken.
constexpr int kConnectionIdAttempts = 8;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

int32_t Now() { return Ticker().Ticks(); }

// "<bytes> > <limit>" for the debug line of a body above its limit.
std::string LimitText(int64_t bytes, int64_t limit) {
  return std::to_string(bytes) + " > " + std::to_string(limit);
}

// How the copy of one part ended.
enum class TPartEnd {
  kComplete,     // at the CR LF before the next delimiter
  kCutShort,     // the connection, the server, a stall or the body ended first
  kWriteFailed,  // the part file could not take the bytes (a full disk)
};

// The counters of one multipart reception.
struct TReception {
  int64_t written = 0;  // content bytes written to part files, all parts
  std::string pattern;  // "\r\n" + delimiter: the end of a part's content
};

TBlockLender& PartBlocks() {
  static TBlockLender lender(kPartBlocks, kPartBlockBytes);
  return lender;
}

// What one attempt reads into: the connection's own buffer, or, while the
// client keeps more bytes at hand than that holds, a block lent from the
// shared ones. A block is never held across a wait for the client.
class TPartBuffer {
 public:
  explicit TPartBuffer(std::string& own) : own_(own) {
    own_.resize(static_cast<size_t>(kPartBufferBytes));
  }
  char* Data() { return loan_ ? loan_.Data() : own_.data(); }
  int32_t Size() const { return loan_ ? kPartBlockBytes : kPartBufferBytes; }
  // After an attempt that took `n` bytes: one that filled the buffer found
  // more at hand than it holds, so the next reads into a block when one is
  // free; one that did not gives its block back.
  void After(int32_t n) {
    if (n < Size()) {
      loan_.Return();
    } else if (!loan_) {
      loan_ = PartBlocks().Borrow();
    }
  }
  void Release() { loan_.Return(); }

 private:
  std::string& own_;
  TBlockLender::TLoan loan_;
};

// A part file of a body longer than this has disk room set aside for the
// rest of the body before its content is written (given back at its end):
// writes into blocks already allocated take about a fifth less time.
constexpr int64_t kRoomAsideFromBytes = int64_t{1} << 20;

// While it lives, the disk room for the rest of the body is set aside in a
// part file; what the part's content did not fill is given back at its end,
// so the file's size and blocks are those of its content.
class TRoomAside {
 public:
  TRoomAside(FileStream& file, int64_t body_left)
      : file_(file), set_(body_left > kRoomAsideFromBytes) {
    // Where the file system can't, the writes find their room as before;
    // some room may have been set aside all the same, which the end frees.
    if (set_) file_.SetRoomAside(body_left);
  }
  ~TRoomAside() {
    if (set_) file_.FreeRoomPastEnd();
  }
  TRoomAside(const TRoomAside&) = delete;
  TRoomAside& operator=(const TRoomAside&) = delete;

 private:
  FileStream& file_;
  const bool set_;
};

// Copies one part's content from the body into `file`, up to the CR LF
// before the next delimiter (which is put back). `check` is the tick at which
// the stall check first looks at the progress.
TPartEnd CopyPartBody(RequestContext& rc, TBodyReader& reader, FileStream& file, TReception& body,
                      std::string& own_buffer, int32_t check) {
  TOakSocket& socket = rc.Socket;
  const TRoomAside room(file, reader.Left());
  int64_t written_at_check = -1;
  int32_t idle_deadline = TickDeadline(Now(), kPartCheckTicks);
  TPartBuffer buffer(own_buffer);
  while (reader.CanContinue()) {
    const size_t held = socket.ReadAhead().size();
    // Read asks the socket only for what the read-ahead can't fill.
    const bool asked_socket =
        static_cast<int64_t>(held) < std::min<int64_t>(buffer.Size(), reader.Left());
    int32_t n = reader.Take(buffer.Data(), buffer.Size());
    if (n <= 0) {
      buffer.Release();
      // Nothing at hand, not even bytes put back: wait for the client, and
      // give up on one that sends nothing at all for a while.
      if (!socket.IsAlive()) break;
      if (TickDeadlinePassed(Now(), idle_deadline)) {
        socket.Close();
        break;
      }
      reader.Wait(kPartIdleWaitMillis);
      continue;
    }
    const bool fresh = static_cast<size_t>(n) > held;
    if (fresh) idle_deadline = TickDeadline(Now(), kPartCheckTicks);
    // This attempt holds the last bytes the body has, or the last the
    // connection will ever deliver: without the delimiter in them the part
    // can't end.
    const bool last_bytes =
        reader.Left() == 0 || (!socket.IsAlive() && socket.ReadAhead().empty());

    std::string_view chunk(buffer.Data(), static_cast<size_t>(n));
    TPartScan scan = ScanPartChunk(chunk, body.pattern);
    if (scan.content > 0) {
      if (!file.WriteAll(chunk.data(), static_cast<int64_t>(scan.content))) {
        return TPartEnd::kWriteFailed;
      }
      body.written += static_cast<int64_t>(scan.content);
    }
    reader.PutBack(chunk.substr(scan.keep_from));
    if (scan.found) return TPartEnd::kComplete;
    if (last_bytes) break;
    buffer.After(n);

    if (TickDeadlinePassed(Now(), check)) {
      if (body.written == written_at_check) {
        socket.Close();  // a stalled upload
        break;
      }
      written_at_check = body.written;
      check = TickDeadline(Now(), kPartCheckTicks);
      rc.Log.LogEvent(kLogProgress, {body.written, reader.Length()});
    }
    // Only the bytes put back were at hand: wait for new ones instead of
    // scanning the same bytes again at once.
    if (asked_socket && !fresh) {
      buffer.Release();
      reader.Wait(kPartIdleWaitMillis);
    }
  }
  return TPartEnd::kCutShort;
}

// The path of part `index`'s file as the log writes text (Shift_JIS).
std::string PartFileForLog(const RequestContext& rc, size_t index) {
  return Utf8ToSjis(TempFileName(rc, static_cast<int>(index))).text;
}

// Creates the file of part `index` new, under a writer's lock. The name of
// the first part decides the connection id: when another file holds it, a
// new id is drawn (no part file carries the old one yet). A later part whose
// name is taken fails.
bool CreatePartFile(RequestContext& rc, size_t index, FileStream& file) {
  const int attempts = index == 0 ? kConnectionIdAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (file.CreateNew(TempFileName(rc, static_cast<int>(index)))) return true;
    if (file.LastOpenError() != FileStream::OpenError::kExists) return false;
    if (index == 0) rc.ConnectionId = MakeConnectionId();
  }
  return false;
}

// An urlencoded body is held in memory whole.
bool FormLengthFits(int64_t length) { return length <= kMaxFormBodyBytes; }
// A multipart body needs its length, and MaxPostSize bounds it.
bool MultipartLengthFits(int64_t length, int64_t max_post) {
  return length != -1 && length <= max_post;
}

}  // namespace

bool IsMultipartBody(const TOakHeaders& request_headers) {
  return request_headers.GetValue("Content-Type").find("multipart/form-data") != std::string::npos;
}

bool TakesBody(TBodyUse use, const TOakHeaders& request_headers) {
  switch (use) {
    case TBodyUse::kFields:
      return !IsMultipartBody(request_headers);
    case TBodyUse::kParts:
      return IsMultipartBody(request_headers);
    case TBodyUse::kNone:
      break;
  }
  return false;
}

bool BodyHeadFits(RequestContext& rc) {
  const std::string field = rc.RequestHeaders.GetValue("Content-Length");
  const int64_t length = ParseInt64(field, -1);
  if (IsMultipartBody(rc.RequestHeaders)) {
    const int64_t max_post = rc.Settings->MaxPostSize;
    if (MultipartLengthFits(length, max_post)) return true;
    if (length == -1) {
      RefuseBody(rc, TRefusalReason::kBadLength, field);
    } else {
      RefuseBody(rc, TRefusalReason::kBodyTooLarge, LimitText(length, max_post));
    }
    return false;
  }
  if (FormLengthFits(length)) return true;
  RefuseBody(rc, TRefusalReason::kFormTooLarge, LimitText(length, kMaxFormBodyBytes));
  return false;
}

bool ReceiveBody(RequestContext& rc) {
  if (IsMultipartBody(rc.RequestHeaders)) return ReceiveMultipartBody(rc);
  return ReceiveFormBody(rc);
}

bool ReceiveFormBody(RequestContext& rc) {
  const int64_t length = ParseInt64(rc.RequestHeaders.GetValue("Content-Length"), -1);
  if (!FormLengthFits(length)) return false;
  if (length <= 0) return true;
  // What arrived, however much less than announced.
  TBodyReader reader(rc.Socket, rc.Server, length);
  std::string text;
  reader.ReadRest(text);
  rc.FormBodyCut = static_cast<int64_t>(text.size()) < length;
  ParseFormFields(rc.Uri.Query, text);
  return true;
}

bool ReceiveMultipartBody(RequestContext& rc) {
  const int64_t total = ParseInt64(rc.RequestHeaders.GetValue("Content-Length"), -1);
  const int64_t max_post = rc.Settings->MaxPostSize;
  if (!MultipartLengthFits(total, max_post)) return false;

  bool has_boundary = false;
  const std::string delimiter =
      MultipartDelimiter(MultipartBoundary(rc.RequestHeaders.GetValue("Content-Type"), &has_boundary));
  if (!has_boundary) return true;  // received, with no parts
  TReception body;
  body.pattern = std::string(kLineEnd) + delimiter;
  const std::string delimiter_line = delimiter + std::string(kLineEnd);

  // Every byte of the body counts against "Content-Length", so no more than
  // it (and MaxPostSize) is ever taken, delimiter lines and headers included.
  TBodyReader reader(rc.Socket, rc.Server, total);
  std::string buffer;
  for (;;) {
    const int32_t check = TickDeadline(Now(), kPartCheckTicks);
    // The delimiter line and the part's header block; anything else (the
    // closing line, a preamble, a line too long, a broken or silent
    // connection, the end of the body) ends the body, whose parts are all
    // complete here.
    std::string line;
    if (reader.ReadLine(line, kLineEnd, kMaxPartLineBytes) <= 0 || line != delimiter_line) {
      return true;
    }
    std::string block;
    if (reader.ReadLine(block, kHeaderEnd, kMaxPartLineBytes) <= 0) return true;
    const size_t index = rc.PartHeaders.size();
    if (index >= kMaxBodyParts) {
      RefuseBody(rc, TRefusalReason::kTooManyParts, std::to_string(kMaxBodyParts));
      return false;
    }
    rc.PartHeaders.emplace_back();
    rc.PartHeaders.back().ParseHeaderBlock(block);
    rc.PartComplete.push_back(false);

    FileStream file;
    if (!CreatePartFile(rc, index, file)) {
      RefuseBody(rc, TRefusalReason::kTempFile, PartFileForLog(rc, index));
      return false;
    }
    rc.TempFiles.push_back(std::move(file));

    const TPartEnd end = CopyPartBody(rc, reader, rc.TempFiles.back(), body, buffer, check);
    // One part file open at a time; its name stays for the page handlers
    // and the clean-up.
    rc.TempFiles.back().Close();
    if (end == TPartEnd::kWriteFailed) {
      RefuseBody(rc, TRefusalReason::kPartWrite, PartFileForLog(rc, index));
      return false;
    }
    if (end != TPartEnd::kComplete) {
      RefuseBody(rc, TRefusalReason::kPartCut, PartFileForLog(rc, index));
      return false;
    }
    rc.PartComplete.back() = true;
    // What the part files hold together, counted as it was written. Every
    // byte counts against "Content-Length" first, so this is the last guard.
    if (body.written > max_post) {
      RefuseBody(rc, TRefusalReason::kBodyTooLarge, LimitText(body.written, max_post));
      return false;
    }
  }
}

}  // namespace hearth
