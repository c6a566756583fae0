#pragma once
// A POST body: urlencoded fields join the query list; multipart parts stream
// into temporary files, one header list and one file per part. No byte past
// "Content-Length" is read as body, and a part cut short fails the body.
#include <cstddef>
#include <cstdint>

#include "http/oak_headers.h"
#include "httpd/request_context.h"

namespace hearth {

// Longest urlencoded body held in memory; above it the body fails (500).
inline constexpr int64_t kMaxFormBodyBytes = 1 << 20;
// Bytes of part content taken from the socket in one attempt: the one buffer
// an upload connection holds while its body arrives, so many slow uploads at
// once cost little memory.
inline constexpr int32_t kPartBufferBytes = 64 * 1024;
// A connection whose client keeps more than that at hand reads into one of a
// few larger blocks shared by all connections, while one is free: a fast
// upload then costs few reads, writes and window updates, and the blocks
// are bounded by their count, not by the connections.
inline constexpr int32_t kPartBlockBytes = 1024 * 1024;
inline constexpr size_t kPartBlocks = 8;

// What a request's handler takes of a POST body: its urlencoded fields
// (any body that is not multipart), its multipart parts, or nothing. A body
// of another kind is left unread.
enum class TBodyUse : uint8_t { kNone, kFields, kParts };

// The body is multipart/form-data by its "Content-Type".
bool IsMultipartBody(const TOakHeaders& request_headers);
// A handler that takes `use` reads the body these headers announce.
bool TakesBody(TBodyUse use, const TOakHeaders& request_headers);
// What the header fields alone decide of a body: false when it would fail
// before a byte of it is read (a multipart "Content-Length" that is no
// number or above MaxPostSize, an urlencoded one above kMaxFormBodyBytes),
// which writes the refusal's debug line and notes its reason.
bool BodyHeadFits(RequestContext& rc);

// True when the body counts as received.
bool ReceiveBody(RequestContext& rc);
bool ReceiveFormBody(RequestContext& rc);
bool ReceiveMultipartBody(RequestContext& rc);

}  // namespace hearth
