#include "httpd/file_download.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/file_time.h"
#include "http/http_date.h"
#include "http/range.h"
#include "httpd/download_conditions.h"
#include "httpd/download_sandbox.h"
#include "httpd/hearth_server.h"
#include "httpd/page_names.h"
#include "support/path_utils.h"
#include "httpd/response.h"
#include "net/file_send.h"
#include "net/ticker.h"
#include "platform/file_stream.h"
#include "platform/text_codec.h"
#include "support/access_log.h"

namespace hearth {

namespace {

// Ticker ticks between two progress events of a transfer.
constexpr int32_t kProgressTicks = 3;

}  // namespace

void ServeFile(RequestContext& rc) {
  const std::string& path = rc.PathInfo.LocalPath;
  // A request without conditions gets the file (or 409): it is opened first
  // and the fstat of the open gives the validators. One with conditions may
  // be answered without the file (304, 412), so the file is looked at first
  // and opened only to be sent. When it can't be opened, the conditions
  // still decide first, then 409.
  const bool conditional = HasConditions(rc.RequestHeaders);
  FileStream file;
  if (!conditional) file.OpenRead(path);
  const DateTime write_time =
      file.IsOpen() ? FileWriteTime(file.OpenedInfo()) : GetFileWriteTime(path);
  const std::string tag = FormatFileStamp(path, write_time);
  const std::string_view name = LastName(path);

  TOakHeaders& fields = rc.ResponseHeaders;
  fields.Add("Cache-Control", "private");
  fields.Add("Last-Modified", FormatHttpDate(write_time));
  fields.Add("Etag", tag);
  const std::string type = rc.Server.MimeTypes().GetMimeType(ExtensionOf(name));
  fields.Add("Content-Type", type);
  AddDownloadSandbox(fields, *rc.Settings, type);
  fields.Add("Accept-Ranges", "bytes");
  SetContentDisposition(rc, DiskNameToWire(name, LinkNameWire(*rc.Settings)), name);

  TConditionalAnswer answer = EvaluateConditions(rc.RequestHeaders, tag, write_time);
  if (answer.Status != 0) {
    if (answer.RepeatTag) fields.Add("Etag", tag);
    SendErrorPage(rc, answer.Status);
    return;
  }
  if (conditional) file.OpenRead(path);
  SendFile(rc, file);
}

void SendFile(RequestContext& rc, FileStream& file) {
  const int64_t size = file.IsOpen() ? file.OpenedInfo().size : -1;
  if (size < 0) {
    // Missing, not a regular file, or held by a writer.
    rc.ResponseHeaders.Clear();
    SendErrorPage(rc, 409);
    return;
  }

  TOakByteRange range = ParseRange(rc.RequestHeaders, size);
  // A range that starts at or past the end asks for nothing: send the whole
  // file instead of announcing a length of zero or less.
  if (range.Valid && range.Length <= 0) range = TOakByteRange{false, 0, size - 1, size};

  if (range.Valid) {
    SendStatusLine(rc, 206);
    rc.ResponseHeaders.AddFormat("Content-Range", "bytes %lld-%lld/%lld",
                                 static_cast<long long>(range.First),
                                 static_cast<long long>(range.Last), static_cast<long long>(size));
    rc.Log.LogEvent(kLogRange, {range.First, range.Last});
  } else {
    SendStatusLine(rc, 200);
  }
  rc.ResponseHeaders.Add("Content-Length", std::to_string(range.Length));
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }

  if (range.Length <= static_cast<int64_t>(kBodyWithHeadBytes)) {
    // A small body leaves in the head's send.
    std::string body(static_cast<size_t>(range.Length), '\0');
    if (file.ReadFullAt(body.data(), range.Length, range.First) != range.Length) {
      // The file shrank (or can't be read) since it was measured: the head
      // goes out as promised, then the connection ends with no body.
      SendHeaders(rc);
      rc.Socket.Close();
      return;
    }
    SendHeaders(rc, body);
    return;
  }

  SendHeaders(rc);
  int32_t next_log = TickDeadline(Ticker().Ticks(), kProgressTicks);
  int64_t sent = 0;
  while (sent < range.Length && !rc.Server.Stopping() && rc.Socket.CanSend()) {
    const int64_t step = std::min<int64_t>(range.Length - sent, kDownloadStepBytes);
    FileSendResult result = SendFileRange(rc.Socket, file.Handle(), range.First + sent, step);
    // The file shrank under the transfer: SendFileRange ended the connection
    // so the client sees a short body after the promised length.
    if (result.file_ended) return;
    sent += result.sent;
    const int32_t now = Ticker().Ticks();
    if (TickDeadlinePassed(now, next_log)) {
      next_log = TickDeadline(now, kProgressTicks);
      rc.Log.LogEvent(kLogProgress, {sent, range.Length});
    }
  }
}

}  // namespace hearth
