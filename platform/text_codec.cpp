#include "platform/text_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace hearth {
namespace {

// ICU's "windows-31j" is CP932 with ICU's own quirk of swapping the control
// bytes 0x1A, 0x1C and 0x7F; single-byte ASCII is therefore handled here and
// the three are put back after decoding. Fallback mappings stay off, so a
// character CP932 lacks (U+301C, U+2212, U+00A5 ...) is refused, never
// mapped one way onto a look-alike (U+00A5 onto "\", say).
constexpr const char* kCp932 = "windows-31j";

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A fresh converter for one call: ICU converters hold state and must not be
// shared between threads. Empty when ICU has no data for CP932.
Converter OpenCp932() {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(kCp932, &status));
  // A character CP932 lacks is an error, not ICU's substitute byte pair.
  if (U_SUCCESS(status)) ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) c.reset();
  return c;
}

constexpr char16_t kReplacement = 0xFFFD;

// ICU takes lengths as int32_t.
constexpr size_t kMaxIcuLength = 0x7FFFFFFF;

// Decoding error handler: writes U+FFFD for a bad sequence and notes it.
void MarkAndReplace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                    UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *status = U_ZERO_ERROR;
  const UChar sub = kReplacement;
  ucnv_cbToUWriteUChars(args, &sub, 1, 0, status);
}

char16_t UndoControlSwap(char16_t u) {
  switch (u) {
    case 0x001C: return 0x001A;
    case 0x007F: return 0x001C;
    case 0x001A: return 0x007F;
    default: return u;
  }
}

// Length of the well-formed UTF-8 sequence at `pos` (code point in `cp`), or
// 0 when the bytes there are ill-formed (Unicode table 3-7).
size_t DecodeUtf8At(std::string_view s, size_t pos, char32_t& cp) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  if (at(pos + 1) < lo || at(pos + 1) > hi) return 0;
  char32_t v = b0 & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    const unsigned char b = at(pos + i);
    if (i > 1 && (b < 0x80 || b > 0xBF)) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  cp = v;
  return len;
}

// The CP932 bytes of one non-ASCII code point; false when CP932 lacks it.
bool EncodeCp932(UConverter* cnv, char32_t cp, std::string& out) {
  if (cnv == nullptr) return false;
  UChar units[2];
  int32_t n = 0;
  if (cp < 0x10000) {
    units[n++] = static_cast<UChar>(cp);
  } else {
    units[n++] = static_cast<UChar>(0xD7C0 + (cp >> 10));
    units[n++] = static_cast<UChar>(0xDC00 | (cp & 0x3FF));
  }
  char bytes[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = ucnv_fromUChars(cnv, bytes, sizeof bytes, units, n, &status);
  if (U_FAILURE(status) || len <= 0) return false;
  out.append(bytes, static_cast<size_t>(len));
  return true;
}

}  // namespace

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

TextConversion SjisToUtf8(std::string_view sjis) {
  TextConversion result;
  if (IsAscii(sjis)) {
    result.text = std::string(sjis);
    return result;
  }
  Converter cnv = OpenCp932();
  if (!cnv || sjis.size() >= kMaxIcuLength) {
    // No CP932 data (or more than ICU takes at once): only ASCII survives.
    for (char c : sjis) {
      if (static_cast<unsigned char>(c) < 0x80) {
        result.text += c;
      } else {
        AppendUtf8(result.text, kReplacement);
      }
    }
    result.lossless = false;
    return result;
  }
  bool bad = false;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv.get(), MarkAndReplace, &bad, nullptr, nullptr, &status);
  // Every CP932 character and every replaced byte takes at most one UTF-16
  // unit (CP932 maps only into the BMP).
  std::u16string units(sjis.size() + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(cnv.get(), units.data(), static_cast<int32_t>(units.size()),
                                  sjis.data(), static_cast<int32_t>(sjis.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    result.text.clear();
    AppendUtf8(result.text, kReplacement);
    result.lossless = false;
    return result;
  }
  result.text.reserve(static_cast<size_t>(n) * 3);
  for (int32_t i = 0; i < n; ++i) {
    AppendUtf8(result.text, UndoControlSwap(units[static_cast<size_t>(i)]));
  }
  result.lossless = !bad;
  return result;
}

bool IsValidUtf8(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t n = DecodeUtf8At(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::vector<NamePiece> SplitDiskName(std::string_view disk_name) {
  std::vector<NamePiece> pieces;
  auto text_run = [&]() -> std::string& {
    if (pieces.empty() || pieces.back().kind != NamePiece::Kind::kText) pieces.emplace_back();
    return pieces.back().sjis;
  };
  Converter cnv;
  for (size_t i = 0; i < disk_name.size();) {
    const unsigned char b = static_cast<unsigned char>(disk_name[i]);
    if (b < 0x80) {
      text_run() += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = DecodeUtf8At(disk_name, i, cp);
    if (n == 0) {
      NamePiece bad;
      bad.kind = NamePiece::Kind::kInvalidByte;
      bad.byte = b;
      pieces.push_back(std::move(bad));
      ++i;
      continue;
    }
    if (!cnv) cnv = OpenCp932();
    std::string bytes;
    if (EncodeCp932(cnv.get(), cp, bytes)) {
      text_run() += bytes;
    } else {
      NamePiece missing;
      missing.kind = NamePiece::Kind::kUnmappable;
      missing.code_point = cp;
      pieces.push_back(std::move(missing));
    }
    i += n;
  }
  return pieces;
}

TextConversion Utf8ToSjis(std::string_view utf8) {
  TextConversion result;
  if (IsAscii(utf8)) {
    result.text = std::string(utf8);
    return result;
  }
  for (const NamePiece& piece : SplitDiskName(utf8)) {
    if (piece.kind == NamePiece::Kind::kText) {
      result.text += piece.sjis;
    } else {
      result.text += kSjisStandIn;
      result.lossless = false;
    }
  }
  return result;
}

std::string DiskNameToPage(std::string_view disk_name,
                           const std::function<std::string(const std::string&)>& escape) {
  std::string page;
  for (const NamePiece& piece : SplitDiskName(disk_name)) {
    switch (piece.kind) {
      case NamePiece::Kind::kText:
        page += escape(piece.sjis);
        break;
      case NamePiece::Kind::kUnmappable:
        page += "&#" + std::to_string(static_cast<uint32_t>(piece.code_point)) + ";";
        break;
      case NamePiece::Kind::kInvalidByte:
        page += kInvalidBytePageText;
        break;
    }
  }
  return page;
}

std::string DiskNameToWire(std::string_view disk_name, NameWire wire) {
  if (wire == NameWire::kUtf8) return std::string(disk_name);
  TextConversion sjis = Utf8ToSjis(disk_name);
  return sjis.lossless ? std::move(sjis.text) : std::string(disk_name);
}

bool IsUtf8Name(std::string_view wire_name) {
  return !IsAscii(wire_name) && IsValidUtf8(wire_name);
}

std::vector<std::string> DiskNameReadings(std::string_view wire_name, NameWire wire) {
  std::vector<std::string> readings;
  const bool bytes_first = wire == NameWire::kUtf8 && IsUtf8Name(wire_name);
  if (bytes_first) readings.emplace_back(wire_name);
  TextConversion utf8 = SjisToUtf8(wire_name);
  if (utf8.lossless && utf8.text != wire_name) readings.push_back(std::move(utf8.text));
  if (!bytes_first) readings.emplace_back(wire_name);
  if (bytes_first) {
    // A client that reads the disk's Shift_JIS names in UTF-8 sends them back
    // so: their Shift_JIS bytes are the last reading.
    TextConversion sjis = Utf8ToSjis(wire_name);
    if (sjis.lossless && sjis.text != wire_name &&
        std::find(readings.begin(), readings.end(), sjis.text) == readings.end()) {
      readings.push_back(std::move(sjis.text));
    }
  }
  return readings;
}

std::string NewDiskName(std::string_view wire_name) {
  if (IsUtf8Name(wire_name)) return std::string(wire_name);
  return DiskNameReadings(wire_name).front();
}

std::string SettingToPath(std::string_view value) {
  if (IsValidUtf8(value)) return std::string(value);
  TextConversion utf8 = SjisToUtf8(value);
  return utf8.lossless ? std::move(utf8.text) : std::string(value);
}

}  // namespace hearth
