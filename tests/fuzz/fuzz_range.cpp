// "Range" against a file size: a range the download would send always lies
// inside the file, and its length is what it spans.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/range.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int64_t file_size = input.ConsumeIntegralInRange<int64_t>(0, int64_t{1} << 62);
  hearth::TOakHeaders headers;
  headers.Add("Range", input.ConsumeRemainingBytesAsString());
  const hearth::TOakByteRange range = hearth::ParseRange(headers, file_size);
  if (!range.Valid) {
    FUZZ_CHECK(range.First == 0 && range.Length == file_size && range.Last == file_size - 1);
    return 0;
  }
  FUZZ_CHECK(range.First >= 0);
  FUZZ_CHECK(range.Last == file_size - 1 || (range.Last >= range.First && range.Last < file_size));
  FUZZ_CHECK(range.Length == range.Last - range.First + 1);
  if (range.Length > 0) FUZZ_CHECK(range.Last < file_size && range.First <= range.Last);
  return 0;
}
