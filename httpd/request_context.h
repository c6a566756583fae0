#pragma once
// RequestContext: everything one HTTP connection owns, from the accept to the
// close. It lives on the connection's thread; its destructor deletes the
// temporary part files and so runs on every path, also when a page handler
// fails.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/oak_headers.h"
#include "http/oak_uri.h"
#include "httpd/refusal.h"
#include "tree/hearth_settings.h"
#include "net/client_counter.h"
#include "net/oak_server.h"
#include "platform/file_stream.h"
#include "support/access_log.h"
#include "tree/access_rights.h"
#include "tree/path_info.h"

namespace hearth {

class THearth;

inline constexpr uint8_t kMethodGet = 0;
inline constexpr uint8_t kMethodPost = 1;
inline constexpr uint8_t kMethodHead = 2;
inline constexpr uint8_t kMethodOther = 255;  // served like GET

struct RequestContext {
  RequestContext(THearth& server, TOakConThreadExecute& context, THearthLog log);
  // Deletes every part file the connection created, also when the request
  // ended before the streams were closed.
  ~RequestContext();
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  THearth& Server;
  const THearthSettingsPtr Settings;  // taken once when the connection starts
  TOakConThreadExecute& Context;
  TOakSocket& Socket;
  THearthLog Log;
  // Who the request is from: the peer, or the client a trusted proxy names
  // (set once the header block is read). It stands for the peer everywhere:
  // the log, the limits, the refused ranges, the chat line, the login delay.
  TIpAddress ClientAddress;
  // The peer is a trusted proxy: the connect and path lines wait until the
  // client is known (LogHeld), and "X-Forwarded-Proto" says whether the
  // client's side is TLS (nothing when it doesn't say).
  bool ViaProxy = false;
  bool LogHeld = false;
  std::optional<bool> ForwardedTls;
  // The request was refused for its client (a refused range, the limit per
  // address): nothing is logged and nothing is answered.
  bool Refused = false;
  TCountedClient CountedClient;
  std::string ConnectionId;  // "XXXXXXXX-XXXX-": temporary part file prefix
  std::string RequestLine;   // with its CR LF
  std::string HeaderBlock;   // with the empty line that ends it, or empty
  uint8_t Method = kMethodGet;
  TOakURI Uri;
  TOakPathInfo PathInfo;
  TOakHeaders RequestHeaders;
  TOakHeaders ResponseHeaders;
  TOakAuthorization Authorization;
  AccessRights Rights = 0;
  // What the credentials proved when the rights were decided: they matched
  // (the administrator's, a user line's), or they were a wrong password of
  // a known user. Neither: they were not checked (no access file, a
  // wildcard line for an unknown user).
  bool LoginVerified = false;
  bool LoginGuessed = false;
  std::vector<TOakHeaders> PartHeaders;  // one per received multipart part
  // Per part: it ended at its delimiter. A part cut short (connection lost,
  // stall, "Content-Length" reached inside it, server stopping) is never
  // taken as a whole file.
  std::vector<bool> PartComplete;
  // One per part, same index; each is closed when its part ends (the name
  // stays, for the page handlers and the clean-up).
  std::vector<FileStream> TempFiles;
  // Temporary part files to delete at the end (set when the streams close).
  size_t TempFileSlots = 0;
  // An urlencoded body ended before "Content-Length" bytes arrived: its
  // fields are those that arrived, the last one perhaps cut short.
  bool FormBodyCut = false;
  std::string Func;
  bool BodyFailed = false;
  // Why the request was refused, when a refusal knows it (for the status
  // page of ModernPages).
  TRefusalReason Refusal = TRefusalReason::kNone;
  // A status line has gone out (a failing handler can't send another).
  bool StatusSent = false;
  // The status line and header fields held back until the head is complete,
  // so that the head (and a small body) leave in one send.
  std::string PendingHead;
};

}  // namespace hearth
