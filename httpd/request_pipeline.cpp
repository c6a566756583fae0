// One HTTP request per connection: the request line and header block read
// with hard limits, the path resolved, a POST body received, the rights
// decided, then one answer, and the clean-up on every path.
#include "httpd/request_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "http/text_utils.h"
#include "httpd/access_control.h"
#include "httpd/file_download.h"
#include "httpd/folder_functions.h"
#include "httpd/folder_page.h"
#include "httpd/forwarded_client.h"
#include "httpd/hearth_server.h"
#include "httpd/login_attempt.h"
#include "httpd/page_handlers.h"
#include "httpd/path_resolver.h"
#include "httpd/request_body.h"
#include "httpd/request_context.h"
#include "httpd/response.h"
#include "httpd/tls_redirect.h"
#include "net/lookup_cache.h"
#include "net/socket_timing.h"
#include "net/tls_session.h"
#include "platform/clock.h"
#include "platform/file_stream.h"
#include "platform/random.h"
#include "platform/thread_id.h"
#include "support/access_log.h"
#include "support/path_utils.h"
#include "support/text_utils.h"

namespace hearth {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr uint32_t kConnectionIdRandomBound = 0x10000;

constexpr int kLengthRequired = 411;
constexpr int kHeaderTooLarge = 413;
constexpr int kUriTooLarge = 414;
constexpr int kServerError = 500;
constexpr int kUnauthorized = 401;
constexpr int kNotFound = 404;

constexpr std::string_view kContinueExpectation = "100-continue";
constexpr std::string_view kHttp11 = "HTTP/1.1";
constexpr std::string_view kContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";

int32_t RetryWait() { return SocketRetryWait.load(); }

// The protocol of a request line: the text after its second blank, without
// the CR LF.
std::string_view RequestVersion(std::string_view line) {
  if (line.ends_with(kLineEnd)) line.remove_suffix(kLineEnd.size());
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return line.substr(second + 1);
}

// An answer sent while request bytes may still be on their way: the client
// gets to read it before the connection closes.
void AnswerEarly(RequestContext& rc, int code) {
  SendErrorPage(rc, code);
  rc.Socket.LingerClose(kEarlyAnswerDrainMillis);
}

// Takes the empty line that ends a request without header fields. 1: it was
// there and is taken; 0: other bytes follow (they stay unread); -1: the two
// bytes did not arrive (failure, the end of the client's data, stop, or no
// byte within the passes). `passes` counts the polling passes used, a silent
// stretch as the socket's WaitForBytes counts it.
int TakeEmptyHeaderBlock(RequestContext& rc, int32_t& passes) {
  TOakSocket& socket = rc.Socket;
  std::string head;
  std::string chunk;
  for (;;) {
    int32_t n = socket.ReadSome(chunk, static_cast<int32_t>(kLineEnd.size() - head.size()));
    head += chunk;
    if (head.size() == kLineEnd.size()) {
      ++passes;
      break;
    }
    if (n >= 0 && socket.IsAlive() && !socket.IsStopping()) {
      passes += socket.WaitForBytes(kRequestReadPasses - passes, RetryWait());
    }
    if (n < 0 || !socket.IsAlive() || socket.IsStopping() || passes >= kRequestReadPasses) {
      socket.PushBack(head, true);
      return -1;
    }
  }
  if (head == kLineEnd) return 1;
  socket.PushBack(head, true);
  return 0;
}

// The header block mostly arrives with the request line: when the bytes
// read ahead hold it whole, within what the first pass of ReadUntil would
// take, it is taken from them without a read that could only find nothing.
bool TakeReadAheadHeaderBlock(RequestContext& rc) {
  const std::string& ahead = rc.Socket.ReadAhead();
  const size_t found = ahead.find(kHeaderEnd);
  if (found == std::string::npos) return false;
  const size_t end = found + kHeaderEnd.size();
  if (end > static_cast<size_t>(std::min(kReadUntilPassBytes, kMaxHeaderBlockBytes))) return false;
  rc.Socket.ReadSome(rc.HeaderBlock, static_cast<int32_t>(end));
  return true;
}

// Reads the header block into rc.HeaderBlock. False when the request ends
// here (an answer, if any, has been sent).
bool ReadHeaderBlock(RequestContext& rc) {
  int32_t passes = 0;
  int taken = TakeEmptyHeaderBlock(rc, passes);
  if (taken < 0) return false;
  if (taken > 0) {
    rc.HeaderBlock.clear();
    return true;
  }
  if (TakeReadAheadHeaderBlock(rc)) return true;
  int32_t result = rc.Socket.ReadUntil(rc.HeaderBlock, kHeaderEnd,
                                       std::max<int32_t>(1, kRequestReadPasses - passes),
                                       RetryWait(), kMaxHeaderBlockBytes);
  if (result == -2) AnswerEarly(rc, kHeaderTooLarge);
  return result > 0;
}

void ServeNotFound(RequestContext& rc) { SendErrorPage(rc, kNotFound); }

// The handler that answers a request, and what it takes of a POST body.
struct TTarget {
  void (*Serve)(RequestContext& rc);
  TBodyUse Body;
};

// A folder: the function its "func" field names (the table of
// folder_functions.cpp), or its listing page when that function is off, not
// allowed or not there.
TTarget FolderTarget(const RequestContext& rc) {
  // The public folder itself may have a dot-name (a folder such as
  // ~/.share); only folders inside it are hidden.
  if (rc.PathInfo.LocalPath != rc.Settings->RootDir && IsHidden(rc.PathInfo.LocalPath)) {
    return {ServeNotFound, TBodyUse::kNone};
  }
  if (const TFolderFunction* f = FindFolderFunction(rc.Func, *rc.Settings, rc.Rights)) {
    return {f->Serve, f->Body};
  }
  return {ServeFolderPage, TBodyUse::kFields};
}

// Chosen from the resolved path, "func" and the rights, all known before a
// byte of the body is read; the request is then served by this target and
// no other.
TTarget ChooseTarget(const RequestContext& rc) {
  switch (rc.PathInfo.Kind) {
    case kKindFolder:
      return FolderTarget(rc);
    case kKindFile:
      if (IsChatBoard(rc.PathInfo.LocalPath, *rc.Settings)) return {ServeChat, TBodyUse::kFields};
      return {ServeFile, TBodyUse::kFields};
    default:
      return {ServeNotFound, TBodyUse::kNone};
  }
}

// A client that waits for a go-ahead before its body ("Expect:
// 100-continue", HTTP/1.1) gets it once the body is going to be read.
void AnswerContinue(RequestContext& rc) {
  if (ParseInt64(rc.RequestHeaders.GetValue("Content-Length"), -1) <= 0) return;
  if (!ContainsIgnoreCase(kContinueExpectation, rc.RequestHeaders.GetValue("Expect"))) return;
  if (!EqualsIgnoreCase(RequestVersion(rc.RequestLine), kHttp11)) return;
  rc.Socket.SendText(kContinueLine, RetryWait());
}

// Receives a POST body that the target takes. False when the request ends
// here (its answer has been sent).
bool ReceiveTakenBody(RequestContext& rc) {
  AnswerContinue(rc);
  rc.BodyFailed = !ReceiveBody(rc);
  // The part files stay on disk for the page handlers; they are deleted
  // when the context ends.
  for (FileStream& file : rc.TempFiles) file.Close();
  rc.TempFileSlots = rc.TempFiles.size();
  if (rc.BodyFailed) {
    AnswerEarly(rc, kServerError);
    return false;
  }
  return true;
}

// An answer given while the announced body is still on its way: sent at
// once, so a client that waits for a go-ahead never sends its body, and a
// client that sends it anyway reads the answer before the close.
void EndWithBodyUnread(RequestContext& rc, bool body_unread) {
  if (!body_unread) return;
  FlushHead(rc);
  rc.Socket.LingerClose(kEarlyAnswerDrainMillis);
}

// Steps from the stop test to the answer; returning ends the request.
void ServeRequest(RequestContext& rc) {
  THearth& server = rc.Server;
  if (server.Stopping()) return;

  int32_t result = rc.Socket.ReadUntil(rc.RequestLine, kLineEnd, kRequestReadPasses, RetryWait(),
                                       kMaxRequestLineBytes);
  if (result == -2) {
    AnswerEarly(rc, kUriTooLarge);
    return;
  }
  if (result <= 0) return;
  rc.Method = ParseRequestLine(rc.RequestLine, rc.Uri);

  rc.PathInfo = ResolvePath(server.ExeDir, *rc.Settings, rc.Uri);
  LogPath(rc);
  if (server.Stopping()) return;

  if (!ReadHeaderBlock(rc)) return;
  rc.RequestHeaders.ParseHeaderBlock(rc.HeaderBlock);
  // Through a trusted proxy, its client takes the peer's place from here on.
  if (!SettleClient(rc)) return;
  // TlsRedirect: the plain port sends every request to the HTTPS port
  // before it looks at any credentials; a trusted proxy's request whose
  // client came over TLS (X-Forwarded-Proto) counts as TLS.
  if (const uint16_t tls_port = server.TlsLocalPort();
      !ClientTls(rc).value_or(false) && rc.Settings->TlsRedirect && tls_port != 0) {
    AnswerTlsRedirect(rc, tls_port);
    return;
  }
  rc.Authorization = ParseCredentials(rc.RequestHeaders);

  // Everything that can refuse a POST is decided from the request line, the
  // header fields and the credentials before a byte of its body is read; a
  // refused body is never read, stored or held.
  rc.BodyFailed = false;
  const bool post = rc.Method == kMethodPost;
  if (post) {
    if (rc.RequestHeaders.GetValue("Content-Length").empty()) {
      AnswerEarly(rc, kLengthRequired);
      return;
    }
    if (!BodyHeadFits(rc)) {
      AnswerEarly(rc, kServerError);
      return;
    }
  }

  // "func" comes from the request line's query alone: fields of a body read
  // later join the query list, but can't change the function chosen here.
  rc.Func = rc.Uri.Query.GetValue("func");
  TTarget target{ServeConfigPage, TBodyUse::kFields};
  // The configuration page ("func" config with UseRemoteConfig on) is told
  // apart here, ahead of the rights of the path; it has its own login.
  if (IsConfigRequest(rc.Func, *rc.Settings)) {
    const bool administrator = HoldsConfigLogin(rc);
    if (rc.Authorization.Present) {
      PaceRequestLogin(rc, administrator ? TLoginOutcome::kSuccess : TLoginOutcome::kFailure);
    }
    if (!administrator) {
      RefuseConfigLogin(rc);
      EndWithBodyUnread(rc, post);
      return;
    }
  } else {
    // An access file that exists but can't be read ends the request silently.
    if (!Authorize(rc)) return;
    PaceRequestLogin(rc, RequestLoginOutcome(rc));
    if ((rc.Rights & arRead) == 0) {
      SendErrorPage(rc, kUnauthorized);
      EndWithBodyUnread(rc, post);
      return;
    }
    target = ChooseTarget(rc);
  }
  const bool taken = post && TakesBody(target.Body, rc.RequestHeaders);
  if (taken && !ReceiveTakenBody(rc)) return;
  target.Serve(rc);
  // A body the handler does not take is left unread.
  EndWithBodyUnread(rc, post && !taken);
}

// The answer is out, but request bytes may still be unread (a body the
// reception did not take whole, bytes past the announced length): they are
// drained before the close, so the client reads the answer instead of a
// reset. A client that has ended its data has nothing left to drain.
void EndAfterAnswer(RequestContext& rc) {
  FlushHead(rc);
  if (!rc.StatusSent || !rc.Socket.IsAlive()) return;
  std::string unread;
  if (rc.Socket.ReadSome(unread, 1) > 0) rc.Socket.LingerClose(kEarlyAnswerDrainMillis);
}

// A page handler failed: a request that has no answer yet gets a 500 (also
// when the client has ended its data: it may still read).
void AnswerFailure(RequestContext& rc) noexcept {
  if (!rc.Socket.CanSend()) return;
  try {
    // A status line that went out stays the answer: no second one follows.
    if (rc.StatusSent) {
      FlushHead(rc);
      return;
    }
    rc.ResponseHeaders.Clear();
    AnswerEarly(rc, kServerError);
  } catch (...) {
    // Nothing more can be told to this client.
  }
}

}  // namespace

uint8_t ParseRequestLine(std::string_view line, TOakURI& uri) {
  if (line.size() >= kLineEnd.size() && line.substr(line.size() - kLineEnd.size()) == kLineEnd) {
    line.remove_suffix(kLineEnd.size());
  }
  std::string_view method = line;
  std::string_view target;
  size_t first = line.find(' ');
  if (first != std::string_view::npos) {
    method = line.substr(0, first);
    size_t second = line.find(' ', first + 1);
    if (second != std::string_view::npos) target = line.substr(first + 1, second - first - 1);
  }
  uri.Parse(target);
  if (EqualsIgnoreCase(method, "GET")) return kMethodGet;
  if (EqualsIgnoreCase(method, "POST")) return kMethodPost;
  if (EqualsIgnoreCase(method, "HEAD")) return kMethodHead;
  return kMethodOther;
}

std::string MakeConnectionId() {
  const uint32_t ticks = MonotonicMillis32();
  const uint32_t random = NameRandomBelow(kConnectionIdRandomBound).value_or(0);
  char text[16];
  std::snprintf(text, sizeof text, "%08X-%04X-", static_cast<unsigned>(ticks),
                static_cast<unsigned>(random));
  return text;
}

RequestContext::RequestContext(THearth& server, TOakConThreadExecute& context, THearthLog log)
    : Server(server),
      Settings(server.Settings()),
      Context(context),
      Socket(context.Socket),
      Log(std::move(log)),
      ClientAddress(context.PeerAddress),
      ConnectionId(MakeConnectionId()) {}

RequestContext::~RequestContext() {
  // Every part file this connection created, also when it ended before the
  // streams were closed in order.
  const size_t slots = std::max(TempFileSlots, TempFiles.size());
  TempFiles.clear();
  for (size_t i = 0; i < slots; ++i) RemoveFile(TempFileName(*this, static_cast<int>(i)));
  PartHeaders.clear();
}

namespace {

// A connection of the TLS port: the handshake, after which the socket's
// bytes go through the session. False (with a debug line) when it failed:
// the connection ends without a word.
bool StartTls(RequestContext& rc, std::optional<TTlsSession>& tls) {
  if (rc.Server.Stopping()) return false;
  tls.emplace(rc.Server.TlsContext());
  if (!tls->Accept(rc.Socket, kTlsHandshakeMillis)) {
    rc.Log.LogEvent(kLogDebug, {"TLS handshake failed: " + tls->Failure()});
    return false;
  }
  rc.Socket.SetStream(&*tls);
  return true;
}

}  // namespace

void THearth::HandleConnection(TOakConThreadExecute& context) {
  bool refused = false;
  THearthLog log(PeerHostName(context.PeerAddress, Settings()->ReverseLookup), kLogServerHttp,
                 CurrentThreadId(), context.PeerAddress);
  std::optional<TTlsSession> tls;
  {
    RequestContext rc(*this, context, log);
    BeginConnection(rc);
    if (!context.Tls || StartTls(rc, tls)) {
      try {
        ServeRequest(rc);
        if (!rc.Refused) EndAfterAnswer(rc);
      } catch (...) {
        if (!rc.Refused) AnswerFailure(rc);
      }
      // Over TLS the close alert tells the client that the answer is whole.
      if (!rc.Refused) rc.Socket.EndStream();
    }
    ReleaseHeldLines(rc);
    refused = rc.Refused;
    log = rc.Log;  // the peer the request settled on
  }  // the context's end deletes the part files
  context.Socket.SetStream(nullptr);
  if (!refused) log.LogEvent(kLogDisconnect);
}

}  // namespace hearth
