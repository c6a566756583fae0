// The multipart scanner and its part headers. A body is fed to ScanPartChunk
// in reads of every size, with the bytes it puts back read again, as the
// upload reader does: the content gathered is exactly the bytes before the
// first "\r\n" + delimiter, and what follows is the delimiter line. A part's
// upload name never holds a path separator and is never "." or "..".
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/oak_headers.h"
#include "http/shift_jis.h"
#include "httpd/multipart_scan.h"
#include "httpd/upload_name.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void CheckScan(const std::string& body, const std::string& pattern, FuzzedDataProvider& steps) {
  const size_t first = body.find(pattern);
  std::string content;
  size_t pos = 0;   // first byte not yet taken for good
  size_t kept = 0;  // bytes put back by the last read
  bool found = false;
  for (int reads = 0; pos < body.size(); ++reads) {
    FUZZ_CHECK(reads < 100000);
    const size_t step = 1 + steps.ConsumeIntegralInRange<size_t>(0, 300);
    const size_t n = std::min(body.size() - pos, kept + step);
    const std::string_view chunk(body.data() + pos, n);
    const hearth::TPartScan scan = hearth::ScanPartChunk(chunk, pattern);
    FUZZ_CHECK(scan.content <= scan.keep_from && scan.keep_from <= n);
    content.append(chunk.substr(0, scan.content));
    kept = n - scan.keep_from;
    pos += scan.keep_from;
    if (scan.found) {
      found = true;
      break;
    }
    if (pos + kept == body.size()) break;  // the last bytes of the body
  }
  FUZZ_CHECK(found == (first != std::string::npos));
  if (found) {
    FUZZ_CHECK(content == body.substr(0, first));
    FUZZ_CHECK(body.compare(pos, pattern.size() - 2, pattern, 2) == 0);
  } else {
    FUZZ_CHECK(body.compare(0, content.size(), content) == 0);
    FUZZ_CHECK(body.size() - content.size() <= pattern.size());
  }
}

void CheckPartHeaders(std::string_view block) {
  hearth::TOakHeaders headers;
  headers.ParseHeaderBlock(block);
  const std::string disposition = headers.GetValue("Content-Disposition");
  hearth::TOakHeaders parameters;
  parameters.ParseParameters(disposition);
  const std::string filename = parameters.GetValue("filename");
  const std::string_view name = hearth::UploadNamePart(filename);
  FUZZ_CHECK(hearth::FindSjisSeparator(name) == std::string_view::npos);
  FUZZ_CHECK(hearth::FindSjisChar(name, ':') == std::string_view::npos);
  if (!hearth::IsUsableUploadName(name)) return;
  FUZZ_CHECK(name != "." && name != "..");
  const hearth::TUploadName stored = hearth::RenameUpload(name);
  const std::string first = stored.WithNumber(-1);
  FUZZ_CHECK(hearth::FindSjisSeparator(first) == std::string::npos);
  FUZZ_CHECK(first != "." && first != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string content_type = input.ConsumeRandomLengthString(400);
  const std::string body = input.ConsumeRandomLengthString(8192);
  bool has_boundary = false;
  const std::string boundary = hearth::MultipartBoundary(content_type, &has_boundary);
  FUZZ_CHECK(boundary.size() <= hearth::kMaxBoundaryBytes);
  FUZZ_CHECK(has_boundary || boundary.empty());
  const std::string pattern = "\r\n" + hearth::MultipartDelimiter(boundary);
  CheckScan(body, pattern, input);
  const size_t end = body.find("\r\n\r\n");
  CheckPartHeaders(std::string_view(body).substr(0, end));
  return 0;
}
