#pragma once
// The process's open-file limit (RLIMIT_NOFILE, soft value).
#include <cstdint>

namespace hearth {

uint64_t OpenFileLimit();
// Sets the soft limit (at most the hard one); descriptors already open stay.
bool SetOpenFileLimit(uint64_t limit);
// The descriptor number the next open would get; -1 when none is left.
int LowestFreeDescriptor();

}  // namespace hearth
