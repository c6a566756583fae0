#pragma once
// The byte-level pieces of a multipart/form-data body: the boundary taken from
// "Content-Type", the delimiter line, and where one read of part content ends.
// Pure functions, so the boundary rules are tested without sockets.
#include <cstddef>
#include <string>
#include <string_view>

namespace hearth {

// Longest boundary taken from "Content-Type".
inline constexpr size_t kMaxBoundaryBytes = 255;

// The text after the first "boundary=" (exact bytes) of a "Content-Type"
// value, at most kMaxBoundaryBytes, to the end of the value: parameters after
// it and quotes stay. `found` tells whether "boundary=" occurs at all.
std::string MultipartBoundary(std::string_view content_type, bool* found = nullptr);

// "--" + boundary: the text of a delimiter line without its CR LF.
std::string MultipartDelimiter(std::string_view boundary);

// What to do with the bytes of one read of part content, given the pattern
// "\r\n" + delimiter that ends the part:
//   found:  the pattern starts at `content`; bytes before it are content, the
//           bytes from `keep_from` (the delimiter, without the CR LF before
//           it) on go back to the socket's read-ahead;
//   else:   all but the last pattern-length bytes are content, the rest goes
//           back, so a pattern split over two reads is found by the next one.
struct TPartScan {
  size_t content = 0;    // bytes to write to the part file
  size_t keep_from = 0;  // first byte that goes back to the read-ahead
  bool found = false;    // the part ends here
};
TPartScan ScanPartChunk(std::string_view chunk, std::string_view pattern);

}  // namespace hearth
