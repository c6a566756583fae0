/*
 * Finds part ends by plain byte search and keeps no state between calls, so the caller must carry
 * the bytes from `keep_from` on into the next read.
 */
#include "httpd/multipart_scan.h"

#include "support/byte_search.h"

namespace hearth {

namespace {
constexpr std::string_view kBoundaryKey = "boundary=";
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

std::string MultipartBoundary(std::string_view content_type, bool* found) {
  size_t at = content_type.find(kBoundaryKey);
  if (found != nullptr) *found = at != std::string_view::npos;
  if (at == std::string_view::npos) return {};
  // A value ending right after the key gives an empty boundary with `found` true, since substr
  // accepts a start equal to the size.
  return std::string(content_type.substr(at + kBoundaryKey.size(), kMaxBoundaryBytes));
}

std::string MultipartDelimiter(std::string_view boundary) {
  std::string delimiter = "--";
  delimiter += boundary;
  return delimiter;
}

TPartScan ScanPartChunk(std::string_view chunk, std::string_view pattern) {
  TPartScan scan;
  // An empty pattern ends no part.
  const size_t at = pattern.empty() ? std::string_view::npos : FindBytes(chunk, pattern);
  if (at != std::string_view::npos) {
    scan.found = true;
    scan.content = at;
    scan.keep_from = scan.content + kLineEnd.size();
    return scan;
  }
  // With a 20-byte pattern, a 100-byte chunk yields 80 content bytes; one of 20 or fewer yields
  // none, so the next scan needs more bytes to advance.
  scan.content = chunk.size() > pattern.size() ? chunk.size() - pattern.size() : 0;
  scan.keep_from = scan.content;
  return scan;
}

}  // namespace hearth
