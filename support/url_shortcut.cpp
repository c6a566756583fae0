#include "support/url_shortcut.h"

#include <cstddef>

#include "support/file_head.h"

namespace hearth {
namespace {

constexpr size_t kMaxUrlLines = 10;
constexpr size_t kMaxUrlBytes = 65535;
// A shortcut file is a few hundred bytes; reading stops here so a huge file
// named ".url" costs a folder listing nothing.
constexpr size_t kMaxShortcutFileBytes = 1 << 20;
constexpr char kEndOfText = '\x1A';
constexpr std::string_view kUrlKey = "URL=";

}  // namespace

std::string UrlFromShortcutText(std::string_view text) {
  size_t eof = text.find(kEndOfText);
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  for (size_t line = 0; line < kMaxUrlLines && !text.empty(); ++line) {
    size_t lf = text.find('\n');
    std::string_view current = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && !current.empty() && current.back() == '\r')
      current.remove_suffix(1);
    if (current.substr(0, kUrlKey.size()) == kUrlKey) {
      return std::string(current.substr(kUrlKey.size(), kMaxUrlBytes));
    }
  }
  return std::string();
}

std::string ReadUrlShortcut(const std::string& path) {
  std::string bytes;
  if (!ReadFileHead(path, kMaxShortcutFileBytes, bytes)) return std::string();
  return UrlFromShortcutText(bytes);
}

}  // namespace hearth
