#pragma once
// The conditional request fields of a download ("If-Match", "If-None-Match",
// "If-Modified-Since", "If-Unmodified-Since") weighed against the file's
// entity tag and write time.
#include <string_view>

#include "http/oak_headers.h"
#include "platform/datetime.h"

namespace hearth {

struct TConditionalAnswer {
  int Status = 0;          // 0: send the file; else 304 or 412
  bool RepeatTag = false;  // the answer carries "Etag" a second time
};

// In this order, the first that decides:
// - "If-Match" not empty, not "*" and not the tag (exact bytes): 412;
// - "If-None-Match" not empty and the tag or "*": 304;
// - "If-Modified-Since" (only when "If-None-Match" is empty) at or after the
//   write time: 304;
// - "If-Unmodified-Since" before the write time: 412.
// The two tag answers repeat the tag. A date that does not read as an HTTP
// date is ignored. Times are compared to the second; `write_time` is UTC.
TConditionalAnswer EvaluateConditions(const TOakHeaders& request, std::string_view tag,
                                      DateTime write_time);
// True when the request carries one of the four fields (not empty); without
// any, EvaluateConditions always answers 0.
bool HasConditions(const TOakHeaders& request);

}  // namespace hearth
