#include "httpd/file_download.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/file_time.h"
#include "http/http_date.h"
#include "http/range.h"
#include "httpd/download_conditions.h"
#include "httpd/download_sandbox.h"
#include "httpd/hearth_server.h"
#include "support/path_utils.h"
#include "httpd/response.h"
#include "net/socket_timing.h"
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
  const DateTime write_time = GetFileWriteTime(path);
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
  SetContentDisposition(rc, DiskNameToWire(name), name);

  TConditionalAnswer answer = EvaluateConditions(rc.RequestHeaders, tag, write_time);
  if (answer.Status != 0) {
    if (answer.RepeatTag) fields.Add("Etag", tag);
    SendErrorPage(rc, answer.Status);
    return;
  }
  SendFile(rc);
}

void SendFile(RequestContext& rc) {
  FileStream file;
  const int64_t size = file.OpenRead(rc.PathInfo.LocalPath) ? file.Size() : -1;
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
  SendHeaders(rc);
  if (rc.Method == kMethodHead) return;

  if (!file.Seek(range.First)) {
    rc.Socket.Close();
    return;
  }
  auto buffer = std::make_unique<char[]>(kDownloadBlockBytes);
  int32_t next_log = TickDeadline(Ticker().Ticks(), kProgressTicks);
  int64_t remaining = range.Length;
  while (remaining > 0 && !rc.Server.Stopping() && rc.Socket.CanSend()) {
    const int32_t chunk =
        static_cast<int32_t>(std::min<int64_t>(remaining, kDownloadBlockBytes));
    if (file.ReadFull(buffer.get(), chunk) != chunk) {
      // The file shrank (or can't be read) under the transfer. The client
      // already has part of the body after a promised length: end the
      // connection so it sees a short body, and add nothing to it.
      rc.Socket.Close();
      return;
    }
    rc.Socket.WriteFully(buffer.get(), chunk, SocketRetryWait.load(std::memory_order_relaxed));
    remaining -= chunk;
    const int32_t now = Ticker().Ticks();
    if (TickDeadlinePassed(now, next_log)) {
      next_log = TickDeadline(now, kProgressTicks);
      rc.Log.LogEvent(kLogProgress, {range.Length - remaining, range.Length});
    }
  }
}

}  // namespace hearth
