#pragma once
// The upload form of a folder, with the done line of a stored file.
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "tree/hearth_settings.h"

namespace hearth {

// The whole upload page for `uri`; `stored_name` (a disk name) heads it with
// the done line, none when empty.
std::string BuildUploadPage(const THearthSettings& settings, const TOakURI& uri,
                            std::string_view stored_name);

}  // namespace hearth
