/*
 * Draws bounded random numbers from two sources: bytes from getrandom, or a per-thread generator
 * that getrandom seeds once. Both kinds of draw discard the same low values before taking the
 * remainder, so no result is favoured.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace hearth {
namespace {

// 2^32 mod bound: the values below it would make the low results more
// likely, so they are drawn again.
uint32_t RejectBelow(uint32_t bound) {
  // Unsigned negation gives 2^32 - bound, which has the same remainder as 2^32. For bound 10 that
  // is 4294967286 % 10 = 6: values 0 to 5 are redrawn, and the 4294967290 left divide evenly by
  // ten. The bound must not be 0.
  return static_cast<uint32_t>(-bound) % bound;
}

// SplitMix64: a full-period 64-bit generator, plenty to keep names apart.
class NameGenerator {
 public:
  bool Seeded() const { return seeded_; }
  bool Seed() {
    unsigned char bytes[sizeof state_];
    if (!RandomBytes(bytes)) return false;
    state_ = 0;
    for (unsigned char b : bytes) state_ = state_ << 8 | b;
    seeded_ = true;
    return true;
  }
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

 private:
  uint64_t state_ = 0;
  bool seeded_ = false;
};

}  // namespace

bool RandomBytes(std::span<unsigned char> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may return fewer bytes than asked, as when a signal interrupts a large request, so
    // the loop goes on after the part already filled.
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint32_t> RandomBelow(uint32_t bound) {
  if (bound == 0) return std::nullopt;
  const uint32_t reject_below = RejectBelow(bound);
  for (;;) {
    unsigned char bytes[4];
    if (!RandomBytes(bytes)) return std::nullopt;
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (value >= reject_below) return value % bound;
  }
}

std::optional<uint32_t> NameRandomBelow(uint32_t bound) {
  if (bound == 0) return std::nullopt;
  thread_local NameGenerator generator;
  if (!generator.Seeded() && !generator.Seed()) return std::nullopt;
  const uint32_t reject_below = RejectBelow(bound);
  for (;;) {
    const uint32_t value = generator.Next();
    if (value >= reject_below) return value % bound;
  }
}

}  // namespace hearth
