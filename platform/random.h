#pragma once
// Random numbers from the kernel's CSPRNG (getrandom): the default
// administrator password, per-process keys, connection ids.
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

}  // namespace hearth
