/*
 * Works out from the "Range" header which bytes of a file to send, and falls back to the whole
 * file when no first position can be read.
 */
#include "http/range.h"

#include <string>

#include "http/text_utils.h"

namespace hearth {

namespace {
constexpr std::string_view kBytesUnit = "bytes=";

TOakByteRange WholeFile(int64_t size) {
  return TOakByteRange{false, 0, size - 1, size};
}
}  // namespace

TOakByteRange ParseRange(const TOakHeaders& headers, int64_t size) {
  std::string r = headers.GetValue("Range");
  if (r.size() < kBytesUnit.size() || !EqualsIgnoreCase(std::string_view(r).substr(0, kBytesUnit.size()), kBytesUnit))
    return WholeFile(size);
  std::string_view range_set = std::string_view(r).substr(kBytesUnit.size());
  range_set = range_set.substr(0, range_set.find(','));
  size_t dash = range_set.find('-');
  if (dash == std::string_view::npos) return WholeFile(size);
  int64_t first = ParseInt64(range_set.substr(0, dash), -1);
  if (first < 0) return WholeFile(size);
  int64_t last = ParseInt64(range_set.substr(dash + 1), -1);
  // An open end parses as -1 and so falls under `last < first`. For size 1000, «500-» gives 500 to
  // 999, Length 500; «1000-» gives Last 999, Length 0.
  if (last >= size || last < first) last = size - 1;
  return TOakByteRange{true, first, last, last - first + 1};
}

}  // namespace hearth
