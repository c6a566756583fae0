#include "support/path_utils.h"

#include "http/text_utils.h"
#include "platform/base_dir.h"

namespace hearth {
namespace {

// Name part of a path: the bytes after the last "/".
std::string_view LastName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name starting with "." other than "." and "..".
bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

bool HasExtension(std::string_view name, std::string_view ext) {
  std::string_view last = LastName(name);
  size_t dot = last.rfind('.');
  return dot != std::string_view::npos && EqualsIgnoreCase(last.substr(dot), ext);
}

}  // namespace

std::string AppDir() {
  return BaseDir();
}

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

int64_t GetFileSize64(const std::string& path) {
  FileInfo info = StatPath(path);
  if (info.kind == EntryKind::kNone) return -1;
  return info.kind == EntryKind::kFile ? info.size : 0;
}

bool IsHidden(const std::string& path) {
  std::string_view p = path;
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
  FileInfo info = StatPath(path);
  if (info.kind == EntryKind::kFolder) return PathFolder;
  if (info.kind != EntryKind::kFile) return PathNone;
  // A file's path never ends in "/", and the file exists: its name decides.
  if (IsHiddenName(LastName(path))) return PathNone;
  if (IsShellLinkName(path)) return PathShellLink;
  return PathFile;
}

}  // namespace hearth
