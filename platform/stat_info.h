#pragma once
// Inside the platform layer only: a FileInfo from what stat returned.
#include <sys/stat.h>

#include "platform/file_info.h"

namespace hearth {

FileInfo FileInfoOf(const struct stat& st);

}  // namespace hearth
