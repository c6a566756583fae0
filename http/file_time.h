#pragma once
// Last-write times of files and folders as the HTTP side uses them (UTC,
// whole seconds) and the time stamp that entity tags are built from.
#include <string>

#include "platform/datetime.h"
#include "platform/file_info.h"

namespace hearth {

// Last-write time of the entry at the path, in UTC; 0 when the path names
// nothing.
DateTime GetFileWriteTime(const std::string& path);
// The same for an entry a folder enumeration already found.
DateTime FindDataWriteTime(const FolderEntry& entry);
// The same for what a stat already found.
DateTime FileWriteTime(const FileInfo& info);
// `time` as "yyyymmddhhnnss" («20070912134509»); when `time` is 0 the
// last-write time of the path is used instead.
std::string FormatFileStamp(const std::string& path, DateTime time);

}  // namespace hearth
