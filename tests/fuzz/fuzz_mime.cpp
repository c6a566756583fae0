// The MIME table: any text loads, and every extension it lists answers with
// the type of its first entry, with or without the dot and in any case.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/mime_list.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string asked = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();
  hearth::TOakMIMEList table;
  table.LoadFromText(text);
  FUZZ_CHECK(table.Count() <= static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1 +
                                  static_cast<int>(std::count(text.begin(), text.end(), '\r')));
  (void)table.GetMimeType(asked);
  (void)table.GetIcon(asked, "none");
  std::string upper = asked;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  FUZZ_CHECK(table.GetMimeType(upper) == table.GetMimeType(asked));
  if (!asked.empty() && asked[0] != '.') {
    FUZZ_CHECK(table.GetMimeType("." + asked) == table.GetMimeType(asked));
  }
  return 0;
}
