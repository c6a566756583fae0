#include "httpd/multipart_scan.h"

#include <cstring>

namespace hearth {

namespace {
constexpr std::string_view kBoundaryKey = "boundary=";
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

std::string MultipartBoundary(std::string_view content_type, bool* found) {
  size_t at = content_type.find(kBoundaryKey);
  if (found != nullptr) *found = at != std::string_view::npos;
  if (at == std::string_view::npos) return {};
  return std::string(content_type.substr(at + kBoundaryKey.size(), kMaxBoundaryBytes));
}

std::string MultipartDelimiter(std::string_view boundary) {
  std::string delimiter = "--";
  delimiter += boundary;
  return delimiter;
}

TPartScan ScanPartChunk(std::string_view chunk, std::string_view pattern) {
  TPartScan scan;
  // memmem skips ahead by up to the pattern's length where the bytes allow
  // it, where a search for the pattern's first byte would stop at every CR of
  // the content and compare from there.
  const void* at = pattern.empty()
                       ? nullptr
                       : memmem(chunk.data(), chunk.size(), pattern.data(), pattern.size());
  if (at != nullptr) {
    scan.found = true;
    scan.content = static_cast<size_t>(static_cast<const char*>(at) - chunk.data());
    scan.keep_from = scan.content + kLineEnd.size();
    return scan;
  }
  scan.content = chunk.size() > pattern.size() ? chunk.size() - pattern.size() : 0;
  scan.keep_from = scan.content;
  return scan;
}

}  // namespace hearth
