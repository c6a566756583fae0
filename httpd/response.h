#pragma once
// Writing the answer: the status line goes out at once, the collected header
// fields with SendHeaders (closed by "Date", "Server" and "Connection"), then
// the body. Every connection serves one request and closes.
#include <string>
#include <string_view>

#include "httpd/request_context.h"

namespace hearth {

inline constexpr const char* kServerName = "hearth 20070912  Moonstone 3";

// The socket's SendText with SocketRetryWait.
void SendText(RequestContext& rc, std::string_view text);
// "HTTP/1.1 <code> <reason>\r\n" at once, and a result line in the log.
void SendStatusLine(RequestContext& rc, int code);
// Adds "Date", "Server", "Connection" and sends the header block and the
// empty line.
void SendHeaders(RequestContext& rc);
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
