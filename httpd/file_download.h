#pragma once
// Sending a file: validators, conditional requests, one byte range.
#include <cstdint>

#include "httpd/request_context.h"
#include "platform/file_stream.h"

namespace hearth {

// A download goes out by sendfile in steps of this size, so its progress
// is looked at between them.
inline constexpr int64_t kDownloadStepBytes = int64_t{8} << 20;

void ServeFile(RequestContext& rc);
// Sends `file` (opened for reading; closed when it couldn't be: 409) as the
// answer, whole or the one range asked for.
void SendFile(RequestContext& rc, FileStream& file);

}  // namespace hearth
