#pragma once
// A POST body: urlencoded fields join the query list; multipart parts stream
// into temporary files, one header list and one file per part. No byte past
// "Content-Length" is read as body, and a part cut short fails the body.
#include <cstdint>

#include "httpd/request_context.h"

namespace hearth {

// Longest urlencoded body held in memory; above it the body fails (500).
inline constexpr int64_t kMaxFormBodyBytes = 1 << 20;
// Bytes of part content taken from the socket in one attempt: large enough
// that a fast upload costs few reads, writes and window updates; one buffer
// per body, no more than the socket's own receive buffer may hold.
inline constexpr int32_t kPartBufferBytes = 1024 * 1024;

// True when the body counts as received.
bool ReceiveBody(RequestContext& rc);
bool ReceiveFormBody(RequestContext& rc);
bool ReceiveMultipartBody(RequestContext& rc);

}  // namespace hearth
