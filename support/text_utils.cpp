#include "support/text_utils.h"

#include <limits>

#include "http/shift_jis.h"
#include "http/text_utils.h"

namespace hearth {

std::string CutToken(char delimiter, std::string& text) {
  size_t at = text.find(delimiter);
  std::string token;
  if (at == std::string::npos) {
    // A last field looks the same with or without a delimiter after it: "a" and "a\t" both give
    // "a" and leave `text` empty.
    token.swap(text);
  } else {
    token = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return token;
}

std::string CutField(std::string& text) {
  return CutToken('\t', text);
}

std::optional<int32_t> TryParseInt(std::string_view text) {
  // The 64-bit minimum lies outside the 32-bit range, so as the default it
  // stands for "no number" without hiding any value that fits.
  constexpr int64_t kNoNumber = std::numeric_limits<int64_t>::min();
  int64_t n = ParseInt64(text, kNoNumber);
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(n);
}

int32_t ParseInt(std::string_view text, int32_t def) { return TryParseInt(text).value_or(def); }

namespace {

template <typename Equal>
std::string ReplaceWith(std::string_view text, std::string_view pattern,
                        std::string_view replacement, Equal equal) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Moves byte by byte, with no regard to character boundaries. Replacing "aa" by "b" in "aaa"
    // matches at 0, jumps to 2, where one byte is too short to compare, and gives "ba".
    if (text.size() - i >= pattern.size() && equal(text.substr(i, pattern.size()), pattern)) {
      out += replacement;
      i += pattern.size();
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the whole characters of `needle` stand at `at` in `haystack`,
// single-byte ones compared without ASCII case, double-byte ones exactly.
bool CharactersMatchAt(std::string_view needle, std::string_view haystack, size_t at) {
  size_t i = 0;
  while (i < needle.size()) {
    if (at >= haystack.size()) return false;
    const size_t n = SjisCharLength(needle, i);
    if (SjisCharLength(haystack, at) != n) return false;
    if (n == 1) {
      if (LowerAscii(needle[i]) != LowerAscii(haystack[at])) return false;
    } else if (needle.substr(i, n) != haystack.substr(at, n)) {
      return false;
    }
    i += n;
    at += n;
  }
  return true;
}

}  // namespace

bool ContainsIgnoreCase(std::string_view needle, std::string_view haystack) {
  if (needle.empty() || needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); i += SjisCharLength(haystack, i)) {
    if (CharactersMatchAt(needle, haystack, i)) return true;
  }
  return false;
}

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
  return ReplaceWith(text, pattern, replacement,
                     [](std::string_view a, std::string_view b) { return a == b; });
}

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement) {
  return ReplaceWith(text, pattern, replacement,
                     [](std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); });
}

}  // namespace hearth
