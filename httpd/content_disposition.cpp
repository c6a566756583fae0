#include "httpd/content_disposition.h"

#include "platform/text_codec.h"

namespace hearth {
namespace {

constexpr std::string_view kAttrCharMarks = "!#$&+-.^_`|~";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kUtf8ExtPrefix = "inline; filename*=UTF-8''";

// A byte that may not stand in a quoted header value: control bytes end or
// split the field, a double quote ends the quoted string early. No byte of a
// Shift_JIS double-byte character is one of them.
bool IsUnsafeInQuotedValue(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '"';
}

bool IsAttrChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kAttrCharMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool HasHighByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return true;
  }
  return false;
}

std::string WithoutUnsafeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsUnsafeInQuotedValue(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// The name's UTF-8 form; empty when none is known.
std::string Utf8Form(std::string_view wire_name, std::string_view disk_name) {
  if (!disk_name.empty()) {
    return IsValidUtf8(disk_name) ? std::string(disk_name) : std::string();
  }
  TextConversion utf8 = SjisToUtf8(wire_name);
  return utf8.lossless ? std::move(utf8.text) : std::string();
}

}  // namespace

std::string EncodeExtValue(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (IsAttrChar(b)) {
      out += c;
    } else {
      out += '%';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0x0F];
    }
  }
  return out;
}

std::string FormatContentDisposition(std::string_view wire_name, std::string_view disk_name) {
  std::string value;
  const std::string utf8 =
      HasHighByte(wire_name) ? WithoutUnsafeBytes(Utf8Form(wire_name, disk_name)) : std::string();
  if (utf8.empty()) {
    value = "inline; filename=\"";
  } else {
    value = kUtf8ExtPrefix;
    value += EncodeExtValue(utf8);
    value += "; filename=\"";
  }
  value += WithoutUnsafeBytes(wire_name);
  value += '"';
  return value;
}

}  // namespace hearth
