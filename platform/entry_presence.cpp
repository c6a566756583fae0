/*
 * Turns one lstat into three answers, so that a failed lookup counts as absence only when errno
 * proves it.
 */
#include "platform/entry_presence.h"

#include <sys/stat.h>

#include <cerrno>

namespace hearth {

EntryPresence EntryAt(const std::string& path) {
  struct stat st {};
  if (path.empty()) return EntryPresence::kAbsent;
  if (::lstat(path.c_str(), &st) == 0) return EntryPresence::kPresent;
  return errno == ENOENT || errno == ENOTDIR ? EntryPresence::kAbsent : EntryPresence::kUnknown;
}

}  // namespace hearth
