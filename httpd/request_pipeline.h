#pragma once
// The limits of reading one HTTP request, and the pieces of the pipeline
// that work without a socket.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/oak_uri.h"

namespace hearth {

// A request line of this many bytes without its CR LF is answered 414.
inline constexpr int32_t kMaxRequestLineBytes = 2000;
// A header block of this many bytes without its empty line is answered 413.
inline constexpr int32_t kMaxHeaderBlockBytes = 5000;
// Polling passes (of SocketRetryWait ms) for the request line, and again for
// the header block, before the connection ends without an answer.
inline constexpr int32_t kRequestReadPasses = 1000;
// An answer sent before the request was read to its end (413, 414, 411,
// 500, or any answer after a body that was not taken whole) is followed by a
// drain of what the client still sends, at most this long, so the client
// reads the answer instead of a reset.
inline constexpr int32_t kEarlyAnswerDrainMillis = 250;

// The method code of a request line (kMethodGet, kMethodPost, kMethodHead or
// kMethodOther) and its target parsed into `uri`: the method is the text
// before the first blank, the target the text between the first and the
// second blank (empty when a blank is missing). A CR LF at the end is not
// part of either.
uint8_t ParseRequestLine(std::string_view line, TOakURI& uri);

// A fresh connection id: 8 upper-case hex digits of the millisecond tick
// count, "-", 4 upper-case hex digits of a random number below 65536, "-".
std::string MakeConnectionId();

}  // namespace hearth
