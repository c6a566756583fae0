// The request line and the request target: TOakURI's path and query readers
// and its percent-encoding. Decoding what Encode made gives the bytes back,
// Encode's output is all safe characters, and the raw path of a parsed target
// parses to the same segments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "http/shift_jis.h"
#include "httpd/request_pipeline.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool IsEncodedByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!'()*%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  hearth::TOakURI uri;
  hearth::ParseRequestLine(text, uri);
  uri.Parse(text);
  for (const std::string& segment : uri.Segments) {
    FUZZ_CHECK(hearth::FindSjisChar(segment, '/') == std::string::npos);
    FUZZ_CHECK(segment.find('?') == std::string::npos);
  }
  for (int i = 0; i < uri.Query.Count(); ++i) {
    FUZZ_CHECK(uri.Query.NameAt(i).find_first_of("&=") == std::string::npos);
    FUZZ_CHECK(uri.Query.ValueAt(i).find_first_of("&=") == std::string::npos);
  }
  (void)uri.GetDecodedPath();
  (void)uri.GetSegment(-1);
  (void)uri.GetSegment(uri.SegmentCount());

  // The path the pages link to reads back as the same segments.
  const std::string raw = uri.GetRawPath();
  hearth::TOakURI again;
  again.Parse(raw);
  FUZZ_CHECK(again.Segments == uri.Segments);
  if (!raw.empty()) FUZZ_CHECK(again.TrailingSlash == uri.TrailingSlash);

  const std::string encoded = hearth::UrlEncode(text);
  for (char c : encoded) FUZZ_CHECK(IsEncodedByte(static_cast<unsigned char>(c)));
  FUZZ_CHECK(hearth::UrlDecode(encoded, false) == text);
  FUZZ_CHECK(hearth::UrlDecode(encoded, true) == text);
  FUZZ_CHECK(hearth::UrlDecode(text, true).size() <= text.size());
  return 0;
}
