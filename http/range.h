#pragma once
// The byte range a request asks for through its "Range" header.
#include <cstdint>

#include "http/oak_headers.h"

namespace hearth {

struct TOakByteRange {
  bool Valid = false;  // a usable range was asked for; else the whole file
  int64_t First = 0;   // first byte to send
  int64_t Last = -1;   // last byte to send
  int64_t Length = 0;  // Last - First + 1
};

// Reads "Range" for a file of `size` bytes. Only the first range of a
// "bytes=" list counts. No header, another unit, a suffix range or a bad
// first position give the whole file with Valid clear; an open, too large or
// backward end becomes size - 1. A first position at or beyond the size
// still gives Valid with a Length of zero or less: the caller decides.
TOakByteRange ParseRange(const TOakHeaders& headers, int64_t size);

}  // namespace hearth
