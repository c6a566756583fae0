#include "httpd/page_names.h"

#include <array>

#include "http/html_escape.h"
#include "http/oak_uri.h"
#include "http/text_utils.h"
#include "platform/text_codec.h"

namespace hearth {
namespace {

constexpr std::array<std::string_view, 3> kScriptSchemes = {"javascript:", "data:", "vbscript:"};

// Longest scheme above; a longer prefix is never needed to decide.
constexpr size_t kLongestScheme = 11;

bool IsControlOrBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Shift_JIS text with its control bytes as "\xHH". No byte below 0x20 and no
// 0x7F is ever the second byte of a double-byte character, so bytes decide.
std::string ShowControlBytes(const std::string& sjis) {
  std::string out;
  out.reserve(sjis.size());
  for (char c : sjis) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= kFirstPrintable && b != kDelete) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

// True when a name is its own caption: printable ASCII that needs no
// escape. A listing's names mostly are, and skip the conversion.
bool IsPlainCaption(std::string_view disk_name) {
  for (char c : disk_name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= kFirstPrintable || b >= kDelete || c == '&' || c == '<' || c == '>' || c == '"') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DiskNameHtml(std::string_view disk_name) {
  return DiskNameToPage(disk_name, [](const std::string& s) { return HtmlEscape(s); });
}

std::string DiskNameCaption(std::string_view disk_name) {
  std::string caption;
  AppendDiskNameCaption(caption, disk_name);
  return caption;
}

void AppendDiskNameCaption(std::string& out, std::string_view disk_name) {
  if (IsPlainCaption(disk_name)) {
    out += disk_name;
    return;
  }
  out += DiskNameToPage(disk_name,
                        [](const std::string& s) { return ShowControlBytes(HtmlEscape(s)); });
}

std::string DiskNameLink(std::string_view disk_name, NameWire wire) {
  return UrlEncode(DiskNameToWire(disk_name, wire));
}

std::string AttributeEscape(std::string_view text) { return HtmlAttributeEscape(text); }

bool IsScriptUrl(std::string_view url) {
  size_t begin = 0;
  while (begin < url.size() && IsControlOrBlank(url[begin])) ++begin;
  // The start of the URL as a browser's parser sees it: TAB, CR and LF are
  // removed anywhere, so "java\tscript:" is still a script URL.
  std::string head;
  for (size_t i = begin; i < url.size() && head.size() < kLongestScheme; ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\r' || c == '\n') continue;
    head += c;
  }
  for (std::string_view scheme : kScriptSchemes) {
    if (head.size() >= scheme.size() && EqualsIgnoreCase(std::string_view(head).substr(0, scheme.size()), scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace hearth
