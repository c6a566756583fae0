#include "httpd/form_names.h"

#include <cstdint>
#include <optional>

#include "platform/text_codec.h"

namespace hearth {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// Digits of the longest reference of a code point up to U+10FFFF.
constexpr size_t kMaxDecimalDigits = 7;
constexpr size_t kMaxHexDigits = 6;

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the reference that starts at `pos` ("&#"), with `length`
// set to its bytes; nothing when no usable reference starts there.
std::optional<char32_t> ReferenceAt(std::string_view text, size_t pos, size_t& length) {
  size_t i = pos + 2;
  int base = 10;
  size_t max_digits = kMaxDecimalDigits;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    max_digits = kMaxHexDigits;
    ++i;
  }
  const size_t first_digit = i;
  uint32_t cp = 0;
  while (i < text.size() && i - first_digit < max_digits) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) break;
    cp = cp * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    ++i;
  }
  if (i == first_digit || i >= text.size() || text[i] != ';') return std::nullopt;
  if (cp == 0 || cp > kMaxCodePoint || (cp >= kFirstSurrogate && cp <= kLastSurrogate)) {
    return std::nullopt;
  }
  length = i + 1 - pos;
  return static_cast<char32_t>(cp);
}

void AppendRun(std::string& out, std::string_view run, bool utf8) {
  if (run.empty()) return;
  if (!utf8) {
    TextConversion reading = SjisToUtf8(run);
    if (reading.lossless) {
      out += reading.text;
      return;
    }
  }
  out += run;
}

}  // namespace

std::string FormNameToDiskName(std::string_view form_name) {
  // "&" is never the second byte of a Shift_JIS character, nor part of a
  // UTF-8 sequence, so the references are found byte by byte.
  const bool utf8 = IsUtf8Name(form_name);
  std::string out;
  size_t run_start = 0;
  for (size_t i = 0; i + 1 < form_name.size(); ++i) {
    if (form_name[i] != '&' || form_name[i + 1] != '#') continue;
    size_t length = 0;
    const std::optional<char32_t> cp = ReferenceAt(form_name, i, length);
    if (!cp) continue;
    AppendRun(out, form_name.substr(run_start, i - run_start), utf8);
    AppendUtf8(out, *cp);
    i += length - 1;
    run_start = i + 1;
  }
  AppendRun(out, form_name.substr(run_start), utf8);
  return out;
}

}  // namespace hearth
