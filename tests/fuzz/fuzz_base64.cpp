// Base64: decoding what Encode made gives the bytes back; decoding anything
// gives at most three bytes for every four characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/base64.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = hearth::Base64Encode(bytes);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  FUZZ_CHECK(hearth::Base64Decode(encoded) == bytes);
  const std::string decoded = hearth::Base64Decode(bytes);
  FUZZ_CHECK(decoded.size() <= (size + 3) / 4 * 3);
  return 0;
}
