#include "support/shell_link.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/text_codec.h"
#include "support/file_head.h"

namespace hearth {
namespace {

// A link file is a few kilobytes; anything past this is not read.
constexpr size_t kMaxLinkFileBytes = 1 << 20;

// Shell link header.
constexpr size_t kHeaderSize = 0x4C;
constexpr size_t kLinkFlagsOffset = 0x14;
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kHasLinkTargetIdList = 0x00000001;
constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kForceNoLinkInfo = 0x00000100;

// Link info.
constexpr uint32_t kLinkInfoMinHeader = 0x1C;
constexpr uint32_t kLinkInfoUnicodeHeader = 0x24;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x00000001;
constexpr size_t kLinkInfoFlagsAt = 0x08;
constexpr size_t kLocalBasePathAt = 0x10;
constexpr size_t kCommonPathSuffixAt = 0x18;
constexpr size_t kLocalBasePathUnicodeAt = 0x1C;
constexpr size_t kCommonPathSuffixUnicodeAt = 0x20;

// Bounded little-endian reads: every read checks the range first.
bool ReadU16(std::string_view b, size_t at, uint32_t& v) {
  if (at > b.size() || b.size() - at < 2) return false;
  v = static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
      static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
  return true;
}

bool ReadU32(std::string_view b, size_t at, uint32_t& v) {
  uint32_t lo = 0, hi = 0;
  if (!ReadU16(b, at, lo) || !ReadU16(b, at + 2, hi)) return false;
  v = lo | hi << 16;
  return true;
}

// NUL-terminated 8-bit string at `at`, which must end inside `b`.
bool ReadAnsiString(std::string_view b, size_t at, std::string_view& out) {
  if (at >= b.size()) return false;
  size_t nul = b.find('\0', at);
  if (nul == std::string_view::npos) return false;
  out = b.substr(at, nul - at);
  return true;
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// NUL-terminated UTF-16LE string at `at`, converted to UTF-8. False when it
// runs past `b` or holds an unpaired surrogate.
bool ReadUnicodeString(std::string_view b, size_t at, std::string& out) {
  out.clear();
  for (;; at += 2) {
    uint32_t unit = 0;
    if (!ReadU16(b, at, unit)) return false;
    if (unit == 0) return true;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      at += 2;
      if (!ReadU16(b, at, low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(unit, out);
  }
}

// One path piece of the link info: the Unicode form when its offset is
// given, else the ANSI form. An offset of 0 means the piece is absent.
bool ReadPathPiece(std::string_view info, uint32_t header_size, uint32_t ansi_at,
                   uint32_t unicode_at, std::string& out) {
  out.clear();
  if (unicode_at != 0) {
    if (unicode_at < header_size) return false;
    return ReadUnicodeString(info, unicode_at, out);
  }
  if (ansi_at == 0) return true;
  if (ansi_at < header_size) return false;
  // ANSI strings are in the system code page, CP932; bytes that are no
  // CP932 text name no path we could find.
  std::string_view ansi;
  if (!ReadAnsiString(info, ansi_at, ansi)) return false;
  TextConversion utf8 = SjisToUtf8(ansi);
  if (!utf8.lossless) return false;
  out = std::move(utf8.text);
  return true;
}

}  // namespace

std::string ShellLinkTarget(std::string_view bytes) {
  uint32_t header_size = 0, flags = 0;
  if (!ReadU32(bytes, 0, header_size) || header_size != kHeaderSize || bytes.size() < kHeaderSize)
    return {};
  if (bytes.substr(4, sizeof kLinkClsid) !=
      std::string_view(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid))
    return {};
  if (!ReadU32(bytes, kLinkFlagsOffset, flags)) return {};
  if (!(flags & kHasLinkInfo) || (flags & kForceNoLinkInfo)) return {};

  size_t at = kHeaderSize;
  if (flags & kHasLinkTargetIdList) {
    uint32_t id_list_size = 0;
    if (!ReadU16(bytes, at, id_list_size)) return {};
    at += 2 + static_cast<size_t>(id_list_size);
  }

  uint32_t info_size = 0, info_header = 0, info_flags = 0;
  if (!ReadU32(bytes, at, info_size) || info_size < kLinkInfoMinHeader ||
      bytes.size() - at < info_size)
    return {};
  std::string_view info = bytes.substr(at, info_size);
  if (!ReadU32(info, 4, info_header) || info_header < kLinkInfoMinHeader || info_header > info_size)
    return {};
  if (!ReadU32(info, kLinkInfoFlagsAt, info_flags) || !(info_flags & kVolumeIdAndLocalBasePath))
    return {};

  uint32_t base_at = 0, suffix_at = 0, base_unicode_at = 0, suffix_unicode_at = 0;
  if (!ReadU32(info, kLocalBasePathAt, base_at) || !ReadU32(info, kCommonPathSuffixAt, suffix_at))
    return {};
  if (info_header >= kLinkInfoUnicodeHeader &&
      (!ReadU32(info, kLocalBasePathUnicodeAt, base_unicode_at) ||
       !ReadU32(info, kCommonPathSuffixUnicodeAt, suffix_unicode_at)))
    return {};

  std::string base, suffix;
  if (!ReadPathPiece(info, info_header, base_at, base_unicode_at, base) || base.empty()) return {};
  if (!ReadPathPiece(info, info_header, suffix_at, suffix_unicode_at, suffix)) return {};

  // The suffix continues the base path; give it a separator when neither
  // side has one.
  std::string target = base;
  if (!suffix.empty() && target.back() != '\\' && suffix.front() != '\\') target += '\\';
  target += suffix;
  // Converted to UTF-8 first, so a 0x5C here is always a real backslash and
  // never the second byte of a CP932 character.
  for (char& c : target) {
    if (c == '\\') c = '/';
  }
  return target;
}

std::string ReadShellLink(const std::string& path) {
  std::string bytes;
  if (!ReadFileHead(path, kMaxLinkFileBytes, bytes)) return {};
  return ShellLinkTarget(bytes);
}

}  // namespace hearth
