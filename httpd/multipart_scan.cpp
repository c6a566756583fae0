#include "httpd/multipart_scan.h"

#include <algorithm>
#include <functional>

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
  // Horspool's skip table passes over most bytes unlooked-at; a search that
  // stops at every CR (frequent in file data) cost an upload a tenth of its time.
  size_t at = std::string_view::npos;
  if (!pattern.empty()) {
    const auto hit = std::search(chunk.begin(), chunk.end(),
                                 std::boyer_moore_horspool_searcher(pattern.begin(), pattern.end()));
    if (hit != chunk.end()) at = static_cast<size_t>(hit - chunk.begin());
  }
  if (at != std::string_view::npos) {
    scan.found = true;
    scan.content = at;
    scan.keep_from = at + kLineEnd.size();
    return scan;
  }
  scan.content = chunk.size() > pattern.size() ? chunk.size() - pattern.size() : 0;
  scan.keep_from = scan.content;
  return scan;
}

}  // namespace hearth
