// The search's keyword match against a plain reading of its rule: both texts
// as sequences of whole Shift_JIS characters, single-byte ones folded to
// lower case; a match is the needle's characters standing in a row among the
// haystack's, so it never starts or ends inside a double-byte character.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/shift_jis.h"
#include "support/text_utils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::vector<std::string> Characters(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = hearth::SjisCharLength(s, i);
    std::string c(s.substr(i, n));
    if (n == 1 && c[0] >= 'A' && c[0] <= 'Z') c[0] = static_cast<char>(c[0] - 'A' + 'a');
    out.push_back(std::move(c));
    i += n;
  }
  return out;
}

bool Reference(std::string_view needle, std::string_view haystack) {
  if (needle.empty()) return false;
  const std::vector<std::string> n = Characters(needle);
  const std::vector<std::string> h = Characters(haystack);
  return std::search(h.begin(), h.end(), n.begin(), n.end()) != h.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string needle = input.ConsumeRandomLengthString(32);
  const std::string haystack = input.ConsumeRemainingBytesAsString();
  FUZZ_CHECK(hearth::ContainsIgnoreCase(needle, haystack) == Reference(needle, haystack));
  return 0;
}
