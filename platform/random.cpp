#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace hearth {

bool RandomBytes(std::span<unsigned char> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint32_t> RandomBelow(uint32_t bound) {
  if (bound == 0) return std::nullopt;
  // 2^32 mod bound: the values below it would make the low results more
  // likely, so they are drawn again.
  const uint32_t reject_below = static_cast<uint32_t>(-bound) % bound;
  for (;;) {
    unsigned char bytes[4];
    if (!RandomBytes(bytes)) return std::nullopt;
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (value >= reject_below) return value % bound;
  }
}

}  // namespace hearth
