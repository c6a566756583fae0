/*
 * Byte-text helpers for the HTTP code: number parsing, trimming, line splitting and comparison
 * without regard to ASCII case. They share no state. TrimControls returns a view into the caller's
 * text, which must outlive it, while ListFileLines returns copies.
 */
#include "http/text_utils.h"

#include <limits>

namespace hearth {

namespace {
constexpr char kEndOfFileMark = '\x1A';

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // The base decides here: "a" is 10, which is a digit in base 16 but gives -1 in base 10.
  return v < base ? v : -1;
}
}  // namespace

int64_t ParseInt64(std::string_view text, int64_t def) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  // «$1F», «x1F» and «0x1F» all read as 31; a sign may stand before the prefix.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing left after the blanks, sign or prefix, as in «-» or «0x», is no number.
  if (i == text.size()) return def;
  // Accumulate the magnitude unsigned; the negative side reaches one further.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) return def;
    // Tested before multiplying, so `value` can't overflow. At 922337203685477580 a further 7
    // still fits the positive limit, but an 8 gives `def`.
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return def;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!negative) return static_cast<int64_t>(value);
  // This magnitude has no positive int64_t to negate, so the minimum is returned directly.
  if (value == uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(value);
}

// The casts matter where char is signed: bytes from 0x80 up would be negative there and be trimmed
// as controls.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::vector<std::string> ListFileLines(std::string_view text) {
  text = text.substr(0, text.find(kEndOfFileMark));
  std::vector<std::string> lines;
  // An empty line between two LFs is kept, but a final LF starts no further line: "a", LF, LF,
  // "b", LF gives "a", "" and "b".
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string& line = lines.emplace_back();
    for (char c : text.substr(0, lf)) {
      if (c != '\r') line += c;
    }
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return lines;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal sizes also make indexing `b` by the length of `a` valid.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace hearth
