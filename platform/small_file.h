#pragma once
// Small control files read whole (access files) without trusting what their
// name leads to: the kind is checked before the open and again on the open
// descriptor, so a FIFO or device is never read and a swap between the two
// checks is seen; the size is bounded.
#include <cstddef>
#include <string>

namespace hearth {

enum class SmallFileRead {
  kRead,        // `out` holds the whole file
  kMissing,     // no directory entry of that name
  kDangling,    // a symlink that leads nowhere (or into a loop)
  kNotRegular,  // a folder, FIFO, socket or device
  kTooLarge,    // more than `max_bytes`
  kUnreadable,  // a regular file that can't be opened or read
};

// Reads the regular file at `path` (symlinks followed) into `out` (cleared
// first) when it holds at most `max_bytes`.
SmallFileRead ReadSmallFile(const std::string& path, size_t max_bytes, std::string& out);

}  // namespace hearth
