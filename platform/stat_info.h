#pragma once
// Inside the platform layer only: a FileInfo and a ChangeStamp from what stat
// returned.
#include <sys/stat.h>

#include "platform/change_stamp.h"
#include "platform/file_info.h"

namespace hearth {

FileInfo FileInfoOf(const struct stat& st);
ChangeStamp StampOfStat(const struct stat& st);

}  // namespace hearth
