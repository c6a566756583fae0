#include "http/file_time.h"

#include <cstdio>

namespace hearth {

DateTime FileWriteTime(const FileInfo& info) {
  return info.kind == EntryKind::kNone ? DateTime{0} : UnixToDateTime(info.write_time);
}

DateTime GetFileWriteTime(const std::string& path) {
  return FileWriteTime(StatPath(path));
}

DateTime FindDataWriteTime(const FolderEntry& entry) {
  return FileWriteTime(entry.info);
}

std::string FormatFileStamp(const std::string& path, DateTime time) {
  if (time == 0) time = GetFileWriteTime(path);
  CivilTime c = ToCivil(time);
  char buf[96];
  (void)std::snprintf(buf, sizeof buf, "%.4d%.2d%.2d%.2d%.2d%.2d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

}  // namespace hearth
