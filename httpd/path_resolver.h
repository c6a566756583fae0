#pragma once
// From a request path to a place in the public folder, and the access file
// that governs it.
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "httpd/hearth_settings.h"
#include "httpd/path_info.h"

namespace hearth {

// Resolves `uri` below settings.RootDir; special resources
// "/hearth.spfile.*" map into exe_dir + "spfiles/".
TOakPathInfo ResolvePath(const std::string& exe_dir, const THearthSettings& settings,
                         const TOakURI& uri);
// A decoded segment that must be dropped: "..", or holding "/", "\" (whole
// characters) or a NUL byte.
bool IsBadSegment(std::string_view decoded_segment);
// The access file of a folder (ends with "/"): any letter-case variant of
// "hearthauth.txt" that is a regular file; with several, the exact lower-case
// name, else the first in byte order. Empty when there is none.
std::string FindAccessFile(const std::string& folder);

}  // namespace hearth
