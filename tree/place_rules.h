#pragma once
// The rules that path resolution, listings, search and FTP share about what
// a place in the public folder is: the access file's name, the targets of
// shell links, and hidden places.
#include <string>
#include <string_view>

#include "tree/own_names.h"

namespace hearth {

// A name that counts as the access file: "hearthauth.txt" in any letter case.
bool IsAccessFileName(std::string_view name);

// True when what `path` really leads to, every symlink followed, is named
// like the access file (a symlink to one, whatever the link is called).
bool LeadsToAccessFile(const std::string& path);

// The target of the shell link at `link_path`, when it is an absolute path;
// empty when the link can't be read or its target is no absolute path (a
// "C:/..." from another machine would otherwise be looked up from the
// daemon's working folder).
std::string ShortcutTarget(const std::string& link_path);

// True when `path` really lies in a hidden place: a name starting with "."
// on the way to it, after every symlink, "." and ".." is resolved. The names
// that make up the public folder `root` itself (which may be a dot-folder
// such as ~/.share) don't count. A path that names nothing is not hidden
// (it is nothing already).
bool LiesInHiddenPlace(const std::string& path, const std::string& root);

// LiesInHiddenPlace for a real path (as RealPath gives it) and the real path
// of the public folder.
bool RealPathLiesInHiddenPlace(const std::string& real, const std::string& real_root);

// The part of `real` below `real_root` (both real paths as RealPath gives
// them), without a leading "/": empty for the root itself. False when `real`
// is not inside `real_root`.
bool RelativeToRoot(const std::string& real, const std::string& real_root, std::string& relative);

}  // namespace hearth
