/*
 * Judges disk entries by the last name in their path and by what StatPath reports. The extension
 * and hidden-name tests work on text alone; IsHidden and the one-argument ClassifyPath also look
 * at the disk, while the other overload relies on the info it is given.
 */
#include "support/path_utils.h"

#include "http/text_utils.h"
#include "platform/base_dir.h"

namespace hearth {
namespace {

bool HasExtension(std::string_view name, std::string_view ext) {
  std::string_view found = ExtensionOf(LastName(name));
  return !found.empty() && EqualsIgnoreCase(found, ext);
}

}  // namespace

void AddBackslash(std::string& path) {
  if (path.empty() || path.back() != '/') path += '/';
}

std::string WithBackslash(std::string path) {
  AddBackslash(path);
  return path;
}

int64_t EntrySize(const FolderEntry& entry) {
  return entry.info.kind == EntryKind::kFile ? entry.info.size : 0;
}

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

bool IsHidden(const std::string& path) {
  std::string_view p = path;
  // With the slash left on, LastName of "a/.b/" would be empty and the entry would never count as
  // hidden.
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (!IsHiddenName(LastName(p))) return false;
  return StatPath(std::string(p)).kind != EntryKind::kNone;
}

bool IsShellLinkName(std::string_view name) {
  return HasExtension(name, ".lnk");
}

bool IsUrlShortcutName(std::string_view name) {
  return HasExtension(name, ".url");
}

PathKind ClassifyPath(const std::string& path) {
  return ClassifyPath(path, StatPath(path));
}

PathKind ClassifyPath(const std::string& path, const FileInfo& info) {
  if (info.kind == EntryKind::kFolder) return PathFolder;
  if (info.kind != EntryKind::kFile) return PathNone;
  // A file's path never ends in "/", and the file exists: its name decides.
  if (IsHiddenName(LastName(path))) return PathNone;
  // Reached only by names that aren't hidden: a file named just ".lnk" is PathNone, although
  // IsShellLinkName accepts it.
  if (IsShellLinkName(path)) return PathShellLink;
  return PathFile;
}

}  // namespace hearth
