#include "support/number_text.h"

namespace hearth {
namespace {

// Digits of a non-negative magnitude with "," every three digits.
std::string GroupDigits(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// size / 2^shift with one decimal, rounded half away from zero. Sizes over a
// power of two are exact binary fractions, so whole-number arithmetic rounds
// exactly where a printf of the double would round half to even.
std::string OneDecimal(uint64_t size, int shift) {
  const uint64_t whole = size >> shift;
  const uint64_t rest = size & ((uint64_t{1} << shift) - 1);
  uint64_t tenths = whole * 10 + ((rest * 10 + (uint64_t{1} << (shift - 1))) >> shift);
  return GroupDigits(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string FormatThousands(int64_t n) {
  if (n < 0) return "-" + GroupDigits(0 - static_cast<uint64_t>(n));
  return GroupDigits(static_cast<uint64_t>(n));
}

std::string FormatSize(int64_t size) {
  constexpr int kGigaShift = 30, kMegaShift = 20, kKiloShift = 10;
  std::string unit;
  if (size >= (int64_t{1} << kGigaShift)) {
    unit = OneDecimal(static_cast<uint64_t>(size), kGigaShift) + "G";
  } else if (size >= (int64_t{1} << kMegaShift)) {
    unit = OneDecimal(static_cast<uint64_t>(size), kMegaShift) + "M";
  } else if (size >= (int64_t{1} << kKiloShift)) {
    unit = OneDecimal(static_cast<uint64_t>(size), kKiloShift) + "K";
  } else {
    unit = std::to_string(size);
  }
  return unit + "/" + FormatThousands(size) + "bytes";
}

}  // namespace hearth
