#include "support/number_text.h"

#include <charconv>

namespace hearth {
namespace {

// Room for the digits of any uint64_t (20) and a sign.
constexpr size_t kDigitsRoom = 24;

// Appends the digits of a non-negative magnitude with "," every three digits.
void AppendGrouped(std::string& out, uint64_t n) {
  char digits[kDigitsRoom];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const auto count = static_cast<size_t>(end - digits);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) out += ',';
    out += digits[i];
  }
}

void AppendPlain(std::string& out, int64_t n) {
  char digits[kDigitsRoom];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// Appends size / 2^shift with one decimal, rounded half away from zero.
// Sizes over a power of two are exact binary fractions, so whole-number
// arithmetic rounds exactly where a printf of the double would round half to
// even.
void AppendOneDecimal(std::string& out, uint64_t size, int shift) {
  const uint64_t whole = size >> shift;
  const uint64_t rest = size & ((uint64_t{1} << shift) - 1);
  uint64_t tenths = whole * 10 + ((rest * 10 + (uint64_t{1} << (shift - 1))) >> shift);
  AppendGrouped(out, tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

}  // namespace

void AppendThousands(std::string& out, int64_t n) {
  if (n < 0) {
    out += '-';
    AppendGrouped(out, 0 - static_cast<uint64_t>(n));
    return;
  }
  AppendGrouped(out, static_cast<uint64_t>(n));
}

std::string FormatThousands(int64_t n) {
  std::string text;
  AppendThousands(text, n);
  return text;
}

void AppendSize(std::string& out, int64_t size) {
  constexpr int kGigaShift = 30, kMegaShift = 20, kKiloShift = 10;
  if (size >= (int64_t{1} << kGigaShift)) {
    AppendOneDecimal(out, static_cast<uint64_t>(size), kGigaShift);
    out += 'G';
  } else if (size >= (int64_t{1} << kMegaShift)) {
    AppendOneDecimal(out, static_cast<uint64_t>(size), kMegaShift);
    out += 'M';
  } else if (size >= (int64_t{1} << kKiloShift)) {
    AppendOneDecimal(out, static_cast<uint64_t>(size), kKiloShift);
    out += 'K';
  } else {
    AppendPlain(out, size);
  }
  out += '/';
  AppendThousands(out, size);
  out += "bytes";
}

std::string FormatSize(int64_t size) {
  std::string text;
  AppendSize(text, size);
  return text;
}

}  // namespace hearth
