#include "support/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The block filter is built twice on x86-64, for AVX2 and for the SSE2 every
// such CPU has, and the loader picks the one the CPU runs; elsewhere (NEON on
// aarch64) once. Not under ThreadSanitizer, whose checks in the loader's pick
// would run before its runtime is up.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define HEARTH_BLOCK_FILTER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HEARTH_BLOCK_FILTER_CLONES
#endif

namespace hearth {
namespace {

// Thirty-two bytes compared at once with the compiler's vector types: one
// AVX2 register, or two SSE2 or NEON ones.
using TBlock = unsigned char __attribute__((vector_size(32)));
using TBlockLanes = uint64_t __attribute__((vector_size(32)));
constexpr size_t kBlockBytes = sizeof(TBlock);
constexpr size_t kLanesPerBlock = sizeof(TBlock) / sizeof(uint64_t);
// Bytes filtered per step of the main loop (four blocks, tested together for
// a candidate): fewer tests, and on most data the only branch per step.
constexpr size_t kStepBytes = 4 * kBlockBytes;

// Bytes compared in full candidates may cost per byte scanned before the rest
// goes to memmem: ordinary data stays far below it, while content made of
// near-matches can't make the search slower than linear.
constexpr size_t kVerifyBytesPerScannedByte = 4;

size_t MemmemFrom(std::string_view haystack, std::string_view needle, size_t from) {
  const void* at =
      memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<size_t>(static_cast<const char*>(at) - haystack.data());
}

// The candidates of one search (needle of 2 bytes or more) compared in full,
// with the count of bytes that costs.
class TVerifier {
 public:
  TVerifier(std::string_view haystack, std::string_view needle)
      : haystack_(haystack), needle_(needle) {}

  // True when the needle starts at `at`. Counts the comparison and sets
  // over_budget() once the count passes the allowance for the bytes up to
  // the candidate's end.
  bool MatchesAt(size_t at) {
    const size_t n = needle_.size();
    if (std::memcmp(haystack_.data() + at + 1, needle_.data() + 1, n - 2) == 0) return true;
    verified_ += n;
    over_budget_ = verified_ > kVerifyBytesPerScannedByte * (at + n);
    return false;
  }
  bool over_budget() const { return over_budget_; }

  // The first match among the candidates of a block from `at`, given as the
  // block's lanes with all ones in each candidate's byte; npos for none.
  // Once over budget, memmem's answer for the rest of the haystack.
  size_t FindInBlock(size_t at, const uint64_t (&lanes)[kLanesPerBlock]) {
    for (size_t l = 0; l < kLanesPerBlock; ++l) {
      uint64_t lane = lanes[l];
      while (lane != 0) {
        int byte;
        if constexpr (std::endian::native == std::endian::little) {
          byte = std::countr_zero(lane) / 8;
          lane &= ~(uint64_t{0xFF} << (byte * 8));
        } else {
          byte = std::countl_zero(lane) / 8;
          lane &= ~(uint64_t{0xFF} << ((7 - byte) * 8));
        }
        const size_t candidate = at + l * sizeof(uint64_t) + static_cast<size_t>(byte);
        if (MatchesAt(candidate)) return candidate;
        if (over_budget_) return MemmemFrom(haystack_, needle_, candidate + 1);
      }
    }
    return std::string_view::npos;
  }

 private:
  std::string_view haystack_;
  std::string_view needle_;
  size_t verified_ = 0;
  bool over_budget_ = false;
};

// The search over whole steps of candidates from 0: the first match or
// memmem's answer (true, in `found`), or false with `*next` the first
// candidate left unscanned. Vectors stay inside this function, so the build
// for each CPU keeps them in its own registers.
HEARTH_BLOCK_FILTER_CLONES
bool FindInSteps(std::string_view haystack, std::string_view needle, TVerifier& verifier,
                 size_t* found, size_t* next) {
  const size_t candidates = haystack.size() - needle.size() + 1;
  const size_t last_offset = needle.size() - 1;
  const TBlock first_bytes = TBlock{} + static_cast<unsigned char>(needle.front());
  const TBlock last_bytes = TBlock{} + static_cast<unsigned char>(needle.back());
  const char* hay = haystack.data();
  size_t at = 0;
  for (; at + kStepBytes <= candidates; at += kStepBytes) {
    // Vectors are loaded one block at a time and never handed to a function,
    // so that each build keeps them in its own registers.
    TBlockLanes any{};
#pragma GCC unroll 4
    for (size_t block = at; block < at + kStepBytes; block += kBlockBytes) {
      TBlock firsts, lasts;
      std::memcpy(&firsts, hay + block, kBlockBytes);
      std::memcpy(&lasts, hay + block + last_offset, kBlockBytes);
      any |= reinterpret_cast<TBlockLanes>((firsts == first_bytes) & (lasts == last_bytes));
    }
    if ((any[0] | any[1] | any[2] | any[3]) == 0) continue;
    // Rare on most data: each block's candidates found again and compared in
    // full.
    for (size_t block = at; block < at + kStepBytes; block += kBlockBytes) {
      TBlock firsts, lasts;
      std::memcpy(&firsts, hay + block, kBlockBytes);
      std::memcpy(&lasts, hay + block + last_offset, kBlockBytes);
      const auto candidates_in_block = (firsts == first_bytes) & (lasts == last_bytes);
      uint64_t lanes[kLanesPerBlock];
      std::memcpy(lanes, &candidates_in_block, sizeof(lanes));
      *found = verifier.FindInBlock(block, lanes);
      if (*found != std::string_view::npos || verifier.over_budget()) return true;
    }
  }
  *next = at;
  return false;
}

}  // namespace

size_t FindBytes(std::string_view haystack, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return 0;
  if (n > haystack.size()) return std::string_view::npos;
  const char* hay = haystack.data();
  if (n == 1) {
    const void* at = std::memchr(hay, needle[0], haystack.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<size_t>(static_cast<const char*>(at) - hay);
  }

  // Candidates are the offsets whose first and last bytes match those of the
  // needle; only they are compared in full, from the second byte.
  TVerifier verifier(haystack, needle);
  size_t found = std::string_view::npos;
  size_t at = 0;
  if (FindInSteps(haystack, needle, verifier, &found, &at)) return found;
  const size_t candidates = haystack.size() - n + 1;
  for (; at < candidates; ++at) {
    if (hay[at] != needle.front() || hay[at + n - 1] != needle.back()) continue;
    if (verifier.MatchesAt(at)) return at;
    if (verifier.over_budget()) return MemmemFrom(haystack, needle, at + 1);
  }
  return std::string_view::npos;
}

}  // namespace hearth
