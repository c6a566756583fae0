#pragma once
// Walking Shift_JIS (CP932) byte strings by whole characters. A lead byte
// (0x81-0x9F, 0xE0-0xFC) starts a two-byte character whose second byte may be
// 0x5C ("\") or an ASCII letter; such a byte is never a character of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hearth {

inline bool IsSjisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A byte that can stand second in a CP932 double-byte character.
inline bool IsSjisTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Length in bytes of the character that starts at `pos` (1 or 2). A lead
// byte counts with the next byte only when that can be a trail byte; a lead
// byte at the very end, or before "/", "\0" or another byte that can't
// follow it, is a bad character of its own, as a CP932 converter reads it, so
// a "/" after it still stands as a character.
inline size_t SjisCharLength(std::string_view s, size_t pos) {
  if (pos + 1 < s.size() && IsSjisLeadByte(static_cast<unsigned char>(s[pos])) &&
      IsSjisTrailByte(static_cast<unsigned char>(s[pos + 1])))
    return 2;
  return 1;
}

// First position at or after `from` where the single-byte character `c`
// stands as a whole character; npos when there is none.
inline size_t FindSjisChar(std::string_view s, char c, size_t from = 0) {
  for (size_t i = 0; i < s.size();) {
    size_t n = SjisCharLength(s, i);
    if (i >= from && n == 1 && s[i] == c) return i;
    i += n;
  }
  return std::string_view::npos;
}

// Last position where `c` stands as a whole character; npos when none.
inline size_t FindLastSjisChar(std::string_view s, char c) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t n = SjisCharLength(s, i);
    if (n == 1 && s[i] == c) found = i;
    i += n;
  }
  return found;
}

// First position of either path separator ("/" or "\") as a whole character.
inline size_t FindSjisSeparator(std::string_view s, size_t from = 0) {
  for (size_t i = 0; i < s.size();) {
    size_t n = SjisCharLength(s, i);
    if (i >= from && n == 1 && (s[i] == '/' || s[i] == '\\')) return i;
    i += n;
  }
  return std::string_view::npos;
}

// True when the last character of `s` is the single byte `c` (a trail byte
// equal to `c` does not count).
inline bool SjisEndsWithChar(std::string_view s, char c) {
  if (s.empty()) return false;
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    last = i;
    i += SjisCharLength(s, i);
  }
  return last == s.size() - 1 && s[last] == c;
}

}  // namespace hearth
