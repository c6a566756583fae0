#include "httpd/response.h"

#include <string>

#include "http/http_date.h"
#include "http/status_reason.h"
#include "httpd/content_disposition.h"
#include "httpd/page_frame.h"
#include "httpd/refusal.h"
#include "net/socket_timing.h"
#include "platform/datetime.h"
#include "tree/own_names.h"

namespace hearth {

namespace {

constexpr int kNotModified = 304;

// Sends the held-back head and `body` after it, joined when the body is
// small.
void SendHeadAnd(RequestContext& rc, std::string_view body) {
  // The held head is emptied before sending, so later text goes straight to the socket and the
  // head can't go out twice.
  std::string head = std::move(rc.PendingHead);
  rc.PendingHead.clear();
  const int32_t wait = SocketRetryWait.load();
  // A body of 16384 bytes is joined to the head; one of 16385 takes two sends.
  if (body.size() <= kBodyWithHeadBytes) {
    head.append(body);
    rc.Socket.SendText(head, wait);
    return;
  }
  rc.Socket.SendText(head, wait);
  rc.Socket.SendText(body, wait);
}

}  // namespace

void FlushHead(RequestContext& rc) {
  if (!rc.PendingHead.empty()) SendHeadAnd(rc, {});
}

void SendText(RequestContext& rc, std::string_view text) {
  if (!rc.PendingHead.empty()) {
    SendHeadAnd(rc, text);
    return;
  }
  rc.Socket.SendText(text, SocketRetryWait.load());
}

void SendStatusLine(RequestContext& rc, int code) {
  std::string& line = rc.PendingHead;
  // Assignment, not appending: a status line still held back is replaced by a newer one.
  line = "HTTP/1.1 ";
  line += std::to_string(code);
  line += ' ';
  line += StatusReason(code);
  line += "\r\n";
  rc.StatusSent = true;
  rc.Log.LogEvent(kLogStatus, {code});
}

void SendHeaders(RequestContext& rc, std::string_view body) {
  rc.ResponseHeaders.Add("Date", FormatHttpDate(NowUtc()));
  rc.ResponseHeaders.Add("Server", kServerName);
  rc.ResponseHeaders.Add("Connection", "close");
  rc.PendingHead += rc.ResponseHeaders.BuildHeaderBlock();
  rc.PendingHead += "\r\n";
  SendHeadAnd(rc, body);
}

void SendPage(RequestContext& rc, const std::function<std::string()>& build) {
  SendStatusLine(rc, 200);
  rc.ResponseHeaders.Add("Content-Type", "text/html");
  rc.ResponseHeaders.Add("Cache-Control", "no-cache");
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }
  // The page is built before the headers go out because Content-Length needs its final size.
  const std::string page = build();
  rc.ResponseHeaders.Add("Content-Length", std::to_string(page.size()));
  SendHeaders(rc, page);
}

void SendErrorPage(RequestContext& rc, int code) {
  SendStatusLine(rc, code);
  rc.ResponseHeaders.Add("Content-Type", "text/html;charset=Shift_JIS");
  if (rc.Method == kMethodHead || code == kNotModified) {
    SendHeaders(rc);
    return;
  }
  if (rc.Settings->ModernPages) {
    SendHeaders(rc, BuildModernStatusPage(*rc.Settings, code, rc.Refusal));
    return;
  }
  std::string title = std::to_string(code);
  title += ' ';
  title += StatusReason(code);
  std::string page = title;
  WrapPage(*rc.Settings, page, title, false, nullptr);
  SendHeaders(rc, page);
}

void SetContentDisposition(RequestContext& rc, std::string_view file_name,
                           std::string_view disk_name) {
  rc.ResponseHeaders.Add("Content-Disposition", FormatContentDisposition(file_name, disk_name));
}

std::string TempFileName(const RequestContext& rc, int index) {
  std::string name = rc.Settings->TempDir;
  name += rc.ConnectionId;
  name += std::to_string(index);
  name += kTempFileExtension;
  return name;
}

}  // namespace hearth
