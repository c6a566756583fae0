#pragma once
// Sending a file: validators, conditional requests, one byte range.
#include <cstdint>

#include "httpd/request_context.h"

namespace hearth {

// A download goes out by sendfile in steps of this size, so its progress
// is looked at between them.
inline constexpr int64_t kDownloadStepBytes = int64_t{8} << 20;

void ServeFile(RequestContext& rc);
void SendFile(RequestContext& rc);

}  // namespace hearth
