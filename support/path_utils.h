#pragma once
// Paths on disk: the separator, sizes, hidden names, shortcut names, and what
// a path in the public folder is. Paths are file-system strings ("/" between
// names, the bytes as the disk holds them).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_info.h"

namespace hearth {

// The bytes after the last "/" of a path; the whole path without one.
inline std::string_view LastName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name's extension from its last ".", the dot included; empty without one.
inline std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Appends "/" unless the path already ends in one; an empty path becomes "/".
// A byte 0x2F is never part of a multi-byte character in UTF-8 or
// Shift_JIS, so the last byte alone decides.
void AddBackslash(std::string& path);
std::string WithBackslash(std::string path);

// A path from a settings file: an absolute one as it stands, any other below
// `base` (which ends with "/").
inline std::string PathBelowBase(const std::string& base, const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : base + path;
}

// Size of a folder entry: the file's size, 0 for folders and anything else.
int64_t EntrySize(const FolderEntry& entry);

// A name that starts with "." other than "." and "..": a hidden name.
bool IsHiddenName(std::string_view name);
// True when an entry exists at `path` (one trailing "/" ignored) and its name
// starts with "."; the names "." and ".." are not hidden.
bool IsHidden(const std::string& path);

// The extension (from the last "." after the last "/", dot included) is
// ".lnk" / ".url", ignoring ASCII case.
bool IsShellLinkName(std::string_view name);
bool IsUrlShortcutName(std::string_view name);

// What a path in the public folder is; the numbers are stored as path kinds.
enum PathKind : uint8_t {
  PathNone = 0,
  PathFile = 1,
  PathFolder = 2,
  PathShellLink = 4,
};

// Folder (hidden ones included); nothing; a hidden file counts as nothing;
// a ".lnk" file is a shell link; any other regular file is a file. FIFOs,
// sockets and devices are nothing.
PathKind ClassifyPath(const std::string& path);
// The same for what a look at `path` found (`info` from StatPath or a stat
// made already), without looking again.
PathKind ClassifyPath(const std::string& path, const FileInfo& info);

}  // namespace hearth
