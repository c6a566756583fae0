#pragma once
// Writing the answer: the status line, the collected header fields (closed
// by "Date", "Server" and "Connection") and the body, in that order. The
// status line is held back until SendHeaders, which sends the whole head in
// one send, with the body too when it is given and small. Every connection
// serves one request and closes.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "httpd/request_context.h"

namespace hearth {

inline constexpr const char* kServerName = "hearth 20070912  Moonstone 3";

// A body up to this size leaves in the same send as the head: a small answer
// is one segment, and copying it costs less than a second send.
inline constexpr size_t kBodyWithHeadBytes = 16384;

// The socket's SendText with SocketRetryWait; a head still held back goes
// first.
void SendText(RequestContext& rc, std::string_view text);
// "HTTP/1.1 <code> <reason>\r\n", held back until the head is sent, and a
// result line in the log at once.
void SendStatusLine(RequestContext& rc, int code);
// Adds "Date", "Server", "Connection" and sends the status line, the header
// block and the empty line in one send; then `body`, in that same send when
// it is at most kBodyWithHeadBytes.
void SendHeaders(RequestContext& rc, std::string_view body = {});
// Sends what is held back of the head as it is (a status line whose fields
// never followed, when a handler ended early or failed), so the wire shows
// what SendStatusLine promised.
void FlushHead(RequestContext& rc);
// The answer of a page handler: 200, "Content-Type" text/html and
// "Cache-Control" no-cache; for HEAD the head alone, else the page that
// `build` makes (only then, so a HEAD never runs it), its "Content-Length"
// and the page with the head.
void SendPage(RequestContext& rc, const std::function<std::string()>& build);
// Status line, "Content-Type" text/html;charset=Shift_JIS, the fields, and
// (except for HEAD and 304) the status page.
void SendErrorPage(RequestContext& rc, int code);
// "Content-Disposition: inline; filename=\"...\"" with the file name as it
// goes on the wire (Shift_JIS), control bytes and double quotes removed; a
// name with a byte above 0x7F adds its UTF-8 form as "filename*"
// (content_disposition.h), from `disk_name` when given.
void SetContentDisposition(RequestContext& rc, std::string_view file_name,
                           std::string_view disk_name = {});
// TempDir + ConnectionId + index + ".hearthtmp".
std::string TempFileName(const RequestContext& rc, int index);

}  // namespace hearth
