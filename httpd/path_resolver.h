#pragma once
// From a request path to a place in the public folder, and the access file
// that governs it.
#include <optional>
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "tree/hearth_settings.h"
#include "platform/change_stamp.h"
#include "tree/path_info.h"

namespace hearth {

// Resolves `uri` below settings.RootDir; special resources
// "/hearth.spfile.*" map into exe_dir + "spfiles/". A shell link whose target
// lies in a dot-folder is nothing, as is a file whose real name (after every
// symlink) is the access file's. A place that a link led to inside the public
// folder also gets its own governing access file (OtherRealPlace).
TOakPathInfo ResolvePath(const std::string& exe_dir, const THearthSettings& settings,
                         const TOakURI& uri);
// A decoded segment that must be dropped: "..", or holding "/", "\" (whole
// characters) or a NUL byte.
bool IsBadSegment(std::string_view decoded_segment);
// The access file of a folder (ends with "/"): the entry of the exact
// lower-case name "hearthauth.txt" whatever it is (a folder, FIFO or dangling
// symlink of that name is found too, so that the check denies), else the
// first other letter-case variant in byte order. Empty when there is none.
// When the folder can't be searched or read, the folder itself: the check
// denies that too. The exact name costs one lstat; the variants come from the
// process-wide name cache, so a folder is read only when it changed.
std::string FindAccessFile(const std::string& folder);
// FindAccessFile with the change stamp of a stat of `folder` that the caller
// has just made (nothing: it named nothing), so the folder isn't stat'ed
// again.
std::string FindAccessFile(const std::string& folder, const std::optional<ChangeStamp>& stamp);
// For a folder that a link led to: sets `governing` to the access file that
// governs the real place of `folder` inside the public folder `root`
// (walked from the real public folder down the real path, with the meaning
// of FindAccessFile's result), or empty when none does. False when the
// folder really lies outside the public folder or names nothing.
bool RealPlaceAccessFileOf(const std::string& root, const std::string& folder,
                           std::string& governing);

}  // namespace hearth
