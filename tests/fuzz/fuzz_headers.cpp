// The header block and parameter-list readers of TOakHeaders. A parsed block
// holds no line end or NUL in any name or value and no ":" in a name, so
// building it again and reading that back gives the same pairs; a parameter
// list never keeps a ";" in a piece.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/oak_headers.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool SamePairs(const hearth::TOakHeaders& a, const hearth::TOakHeaders& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i) {
    if (a.NameAt(i) != b.NameAt(i) || a.ValueAt(i) != b.ValueAt(i)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  hearth::TOakHeaders block;
  block.ParseHeaderBlock(text);
  for (int i = 0; i < block.Count(); ++i) {
    const std::string& name = block.NameAt(i);
    const std::string& value = block.ValueAt(i);
    FUZZ_CHECK(name.find_first_of(std::string_view(":\r\n\0", 4)) == std::string::npos);
    FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    FUZZ_CHECK(value.size() <= hearth::kMaxHeaderValueLength);
    FUZZ_CHECK(block.IndexOfName(name) <= i);
  }
  hearth::TOakHeaders again;
  again.ParseHeaderBlock(block.BuildHeaderBlock());
  FUZZ_CHECK(SamePairs(block, again));

  hearth::TOakHeaders parameters;
  parameters.ParseParameters(text);
  for (int i = 0; i < parameters.Count(); ++i) {
    FUZZ_CHECK(parameters.NameAt(i).find(';') == std::string::npos);
    FUZZ_CHECK(parameters.ValueAt(i).find(';') == std::string::npos);
    FUZZ_CHECK(parameters.NameAt(i).find('=') == std::string::npos);
  }
  return 0;
}
