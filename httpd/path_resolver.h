#pragma once
// From a request path to a place in the public folder, and the access file
// that governs it.
#include <string>

#include "http/oak_uri.h"
#include "tree/hearth_settings.h"
#include "tree/path_info.h"
#include "tree/place.h"

namespace hearth {

// Resolves `uri` below settings.RootDir through ConfinePlace; special
// resources "/hearth.spfile.*" map into exe_dir + "spfiles/". A refused place
// (a dot-place, the access file, by name or where a link really leads) is
// nothing. A place that a link led to inside the public folder also gets its
// own governing access file (OtherRealPlace).
TOakPathInfo ResolvePath(const std::string& exe_dir, const THearthSettings& settings,
                         const TOakURI& uri);
}  // namespace hearth
