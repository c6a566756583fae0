#pragma once
// Reading the first bytes of a small file whole (shortcut files).
#include <cstddef>
#include <string>

namespace hearth {

// Reads at most `max_bytes` from the start of the regular file at `path`
// into `out`. False, with `out` empty, when no regular file is there (a FIFO
// is never opened, so no reader blocks) or it can't be read.
bool ReadFileHead(const std::string& path, size_t max_bytes, std::string& out);

}  // namespace hearth
