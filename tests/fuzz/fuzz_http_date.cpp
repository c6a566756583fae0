// HTTP dates: whatever reads as a date is written in the one form hearth
// sends, and that form reads back as the same second.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "http/http_date.h"
#include "platform/datetime.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int current_year = input.ConsumeIntegralInRange<int>(1900, 2200);
  const std::string text = input.ConsumeRemainingBytesAsString();
  for (const std::optional<hearth::DateTime> date :
       {hearth::ParseHttpDate(text), hearth::ParseHttpDate(text, current_year)}) {
    if (!date) continue;
    const std::string written = hearth::FormatHttpDate(*date);
    FUZZ_CHECK(written.size() == 29);
    const std::optional<hearth::DateTime> again = hearth::ParseHttpDate(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(hearth::DateTimeToUnix(*again) == hearth::DateTimeToUnix(*date));
  }
  return 0;
}
