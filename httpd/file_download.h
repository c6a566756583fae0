#pragma once
// Sending a file: validators, conditional requests, one byte range.
#include "httpd/request_context.h"

namespace hearth {

inline constexpr int kDownloadBlockBytes = 10240;

void ServeFile(RequestContext& rc);
void SendFile(RequestContext& rc);

}  // namespace hearth
