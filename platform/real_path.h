#pragma once
// Where a path really leads: every symlink, "." and ".." resolved.
#include <string>

namespace hearth {

// The absolute path of what `path` names with every symlink followed; empty
// when it names nothing (a dangling link, a missing name) or can't be
// resolved. A folder's real path has no trailing "/".
std::string RealPath(const std::string& path);

}  // namespace hearth
