#pragma once
// The names in a folder without looking at the entries themselves: much
// cheaper than ListFolder (which stats every entry) where only a name is
// sought, as in finding a file name in any letter case.
#include <functional>
#include <string>
#include <string_view>

namespace hearth {

// Calls `visit` with each name in `folder` ("." and ".." left out), in the
// order the file system gives them. False when the folder can't be opened or
// read to its end.
bool VisitFolderNames(const std::string& folder,
                      const std::function<void(std::string_view name)>& visit);

}  // namespace hearth
