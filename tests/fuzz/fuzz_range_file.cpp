// The refused-ranges file: whatever it holds, the text written for its ranges
// reads back as the same ranges.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/ip_range_list.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hearth::TOakIPARangeList list;
  list.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  hearth::TOakIPARangeList again;
  again.SetText(list.Text());
  FUZZ_CHECK(again.Count() == list.Count());
  for (int i = 0; i < list.Count(); ++i) FUZZ_CHECK(*again.GetItem(i) == *list.GetItem(i));
  FUZZ_CHECK(list.GetItem(-1) == nullptr && list.GetItem(list.Count()) == nullptr);
  for (int i = 0; i < list.Count(); ++i) {
    const hearth::TIPARange& r = *list.GetItem(i);
    if (!r.V6 && r.First <= r.Last) FUZZ_CHECK(list.Contains(r.First) && list.Contains(r.Last));
  }
  return 0;
}
