#pragma once
// Random numbers from the kernel's CSPRNG (getrandom): the default
// administrator password, per-process keys; and numbers that only keep
// names apart (connection ids), from a generator per thread that the CSPRNG
// seeds once.
#include <cstdint>
#include <optional>
#include <span>

namespace hearth {

// Fills `out` with random bytes. False when the kernel gives none (then `out`
// holds nothing usable).
bool RandomBytes(std::span<unsigned char> out);

// A number drawn uniformly from [0, bound), by rejection sampling so that no
// value is favoured. Nothing when `bound` is 0 or the kernel gives no bytes.
std::optional<uint32_t> RandomBelow(uint32_t bound);

// A number drawn uniformly from [0, bound) for names that must differ from
// one another but guard nothing: from this thread's generator, seeded from
// the CSPRNG on the thread's first call, so a draw costs no system call.
// Nothing when `bound` is 0 or the seed can't be had (tried again next time).
std::optional<uint32_t> NameRandomBelow(uint32_t bound);

}  // namespace hearth
