/*
 * Turns a browser's file name into the name stored on disk. UploadNamePart cuts off the client
 * path, IsUsableUploadName judges the disk name made from what is left, and RenameUpload splits
 * and alters it so that it gets no special meaning in its folder. WithNumber then builds each
 * candidate from the split parts.
 */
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

// The unsigned parameter matters: as signed chars, Shift_JIS bytes from 0x80 up would be negative
// and count as below 0x20.
bool IsControlByte(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

std::string_view UploadNamePart(std::string_view filename) {
  size_t cut = 0;
  for (size_t i = 0; i < filename.size();) {
    const size_t n = SjisCharLength(filename, i);
    // For "C:\a\b.txt" the cut moves to 2, 3 and 5, leaving "b.txt"; a name that ends in a
    // separator leaves an empty view, which IsUsableUploadName refuses.
    if (n == 1 && (filename[i] == '\\' || filename[i] == '/' || filename[i] == ':')) cut = i + 1;
    i += n;
  }
  return filename.substr(cut);
}

bool IsUsableUploadName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || IsControlByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Base "a" and Extension ".txt" give "a.txt" for -1 and "a0.txt" for 0.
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
  // Tested on the joined name after the other renamings, since those may have changed both parts.
  if (IsAccessFileName(out.Base + out.Extension)) out.Extension += kExtensionMark;
  return out;
}

}  // namespace hearth
