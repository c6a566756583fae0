#include "httpd/upload_name.h"

#include <array>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "support/path_utils.h"
#include "tree/place_rules.h"

namespace hearth {
namespace {

// Extensions the server gives a meaning of its own. (An upload under a
// start page's name would replace its folder's listing.)
constexpr std::array<std::string_view, 4> kReservedExtensions = {
    ".lnk", kChatExtension, kBoardExtension, kTempFileExtension};
constexpr std::string_view kStartPageMark = "0";
constexpr std::string_view kExtensionMark = "_";

constexpr std::string_view kFilenameParameter = "filename";

bool IsControlByte(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Trimmed of bytes 0x00-0x20, as parameter lists are.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view UploadNamePart(std::string_view filename) {
  size_t cut = 0;
  for (size_t i = 0; i < filename.size();) {
    const size_t n = SjisCharLength(filename, i);
    if (n == 1 && (filename[i] == '\\' || filename[i] == '/' || filename[i] == ':')) cut = i + 1;
    i += n;
  }
  return filename.substr(cut);
}

bool IsUsableUploadName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (IsControlByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsFilenameParameterWhole(std::string_view disposition) {
  while (!disposition.empty()) {
    const size_t semicolon = disposition.find(';');
    const std::string_view piece = TrimBlanks(disposition.substr(0, semicolon));
    disposition = semicolon == std::string_view::npos ? std::string_view()
                                                      : disposition.substr(semicolon + 1);
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(piece.substr(0, equals), kFilenameParameter)) continue;
    // The first one counts, as in the parameter lookup.
    const std::string_view value = piece.substr(equals + 1);
    if (value.empty() || value.front() != '"') return true;
    return value.size() >= 2 && value.back() == '"';
  }
  return true;
}

std::string TUploadName::WithNumber(int number) const {
  std::string name = Base;
  if (number >= 0) name += std::to_string(number);
  name += Extension;
  return name;
}

TUploadName RenameUpload(std::string_view name) {
  TUploadName out;
  out.Extension = std::string(ExtensionOf(name));
  out.Base = std::string(name.substr(0, name.size() - out.Extension.size()));
  for (std::string_view page : kStartPageNames) {
    if (EqualsIgnoreCase(name, page)) out.Base += kStartPageMark;
  }
  for (std::string_view extension : kReservedExtensions) {
    if (EqualsIgnoreCase(out.Extension, extension)) out.Extension += kExtensionMark;
  }
  if (IsAccessFileName(out.Base + out.Extension)) out.Extension += kExtensionMark;
  return out;
}

}  // namespace hearth
